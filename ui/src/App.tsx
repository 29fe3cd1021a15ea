import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke, listen } from "./bridge";
import BatchPanel from "./components/BatchPanel";
import ConversionDialog from "./components/ConversionDialog";
import DropZone from "./components/DropZone";
import { HelpButton, ThemeToggle } from "./components/HeaderButtons";
import HelpDialog from "./components/HelpDialog";
import ImageList from "./components/ImageList";
import PaletteManagerDialog from "./components/PaletteManagerDialog";
import PaletteSelector from "./components/PaletteSelector";
import SettingsPanel from "./components/SettingsPanel";
import {
  effectiveColorCount,
  loadBuiltinPalettes,
  paletteNameFromPath,
  stripUserPrefix,
  USER_PREFIX,
} from "./palettes";
import { isTemplateUsable } from "./template";
import type { ConversionProgress, ConversionResult, FolderInfo, ImageInfo, Mode, Palette, UserPalette } from "./types";
import { useSettings } from "./useSettings";

export default function App() {
  const { settings, updateSettings, isLoading, currentSettings } = useSettings();

  const [mode, setMode] = useState<Mode>("files");
  const [images, setImages] = useState<ImageInfo[]>([]);
  const [parentFolder, setParentFolder] = useState("");
  const [folders, setFolders] = useState<FolderInfo[]>([]);
  const [selectedFolders, setSelectedFolders] = useState<Set<string>>(() => new Set());
  const [isProcessing, setIsProcessing] = useState(false);
  const [progress, setProgress] = useState<ConversionProgress | null>(null);
  const [result, setResult] = useState<ConversionResult | null>(null);
  const [isComplete, setIsComplete] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [isPaused, setIsPaused] = useState(false);
  const [isHelpOpen, setIsHelpOpen] = useState(false);
  const [isPaletteManagerOpen, setIsPaletteManagerOpen] = useState(false);
  const [builtinPalettes, setBuiltinPalettes] = useState<Palette[]>([]);

  const running = useRef(false);

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", settings.theme);
  }, [settings.theme]);

  const paletteRequest = useRef(false);
  useEffect(() => {
    if (paletteRequest.current) return;
    paletteRequest.current = true;
    void loadBuiltinPalettes().then((list) => list && setBuiltinPalettes(list));
  }, []);

  const addImages = useCallback((added: ImageInfo[]) => {
    setImages((list) => {
      const listed = new Set(list.map((img) => img.path));
      return [...list, ...added.filter((img) => !listed.has(img.path))];
    });
  }, []);
  // Removes the clicked record alone: two files of the same name and size share an id.
  const removeImage = useCallback((image: ImageInfo) => {
    setImages((list) => list.filter((img) => img !== image));
  }, []);
  const clearImages = useCallback(() => setImages([]), []);

  const colorCount = effectiveColorCount(settings, builtinPalettes);
  const templateUsable = isTemplateUsable(settings.filenameTemplate);
  const canConvert =
    (mode === "files" ? images.length > 0 : selectedFolders.size > 0) &&
    settings.outputPath !== "" &&
    !isProcessing &&
    templateUsable;

  const startConversion = async () => {
    const s = currentSettings();
    if (mode === "files" && (images.length === 0 || s.outputPath === "")) return;
    if (mode === "batch" && (selectedFolders.size === 0 || s.outputPath === "")) return;

    const options = {
      outputPath: s.outputPath,
      paletteSize: s.paletteSize,
      scaleFactor: s.scaleFactor,
      filenameTemplate: s.filenameTemplate,
      gridSize: s.gridSize,
      paletteId: s.selectedPaletteId ?? null,
      scaleOnly: s.scaleOnly,
    };
    const command =
      mode === "files"
        ? { name: "convert_images", args: { imagePaths: images.map((img) => img.path), ...options } }
        : {
            name: "start_batch_conversion",
            args: { parentFolder, folders: [...selectedFolders], ...options },
          };

    running.current = true;
    setIsProcessing(true);
    setProgress({ current: 0, total: mode === "files" ? images.length : 0, currentFile: "" });
    setResult(null);
    setIsComplete(false);
    setError(null);
    setIsPaused(false);

    let stop: (() => void) | null = null;
    try {
      stop = await listen<ConversionProgress>("conversion-progress", (e) => setProgress(e.payload));
      const answer = await invoke<ConversionResult>(command.name, command.args);
      setResult(answer);
      setIsComplete(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      stop?.();
      running.current = false;
      setIsProcessing(false);
      setIsPaused(false);
    }
  };

  const togglePause = () => {
    if (isPaused) {
      invoke("resume_conversion", {})
        .then(() => setIsPaused(false))
        .catch((e) => console.error("再開に失敗:", e));
    } else {
      invoke("pause_conversion", {})
        .then(() => {
          if (running.current) setIsPaused(true);
        })
        .catch((e) => console.error("一時停止に失敗:", e));
    }
  };

  const requestCancel = () => {
    invoke("cancel_conversion", {}).catch((e) => console.error("キャンセルに失敗:", e));
  };

  const closeDialog = () => {
    setProgress(null);
    setResult(null);
    setIsComplete(false);
    setError(null);
  };

  const openOutputFolder = async () => {
    try {
      await invoke("open_folder", { path: currentSettings().outputPath });
    } catch (e) {
      console.error("フォルダを開けませんでした:", e);
    }
    closeDialog();
  };

  const toggleTheme = () => {
    updateSettings({ theme: currentSettings().theme === "dark" ? "light" : "dark" });
  };

  const importDroppedPalette = async (path: string): Promise<boolean> => {
    try {
      const palette = await invoke<UserPalette>("import_palette", { path, name: paletteNameFromPath(path) });
      const held = currentSettings();
      const id = USER_PREFIX + palette.id;
      updateSettings({
        userPalettes: [...held.userPalettes, palette],
        selectedPaletteId: id,
        paletteOrder: [id, ...held.paletteOrder],
      });
      return true;
    } catch (e) {
      console.error("パレットのインポートに失敗:", e);
      return false;
    }
  };

  // Whether the new list leaves out the selected user palette; ids compare without their "user:" prefixes.
  const deletesSelected = (palettes: UserPalette[]) => {
    const held = currentSettings();
    if (held.selectedPaletteId === null) return false;
    const selected = stripUserPrefix(held.selectedPaletteId);
    return (
      held.userPalettes.some((p) => stripUserPrefix(p.id) === selected) &&
      !palettes.some((p) => stripUserPrefix(p.id) === selected)
    );
  };

  if (isLoading) {
    return (
      <div className="app" style={{ alignItems: "center", justifyContent: "center" }}>
        読み込み中...
      </div>
    );
  }

  const convertLabel = isProcessing
    ? "変換中..."
    : mode === "files"
      ? `変換 (${images.length}枚)`
      : `一括変換 (${selectedFolders.size}フォルダ)`;

  return (
    <div className="app">
      <div className="header-area">
        <div className="tab-container">
          {(
            [
              ["files", "ファイル選択"],
              ["batch", "一括バッチ"],
            ] as const
          ).map(([m, label]) => (
            <button
              key={m}
              type="button"
              className={mode === m ? "tab-button active" : "tab-button"}
              disabled={isProcessing}
              onClick={() => setMode(m)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="header-buttons">
          <HelpButton onClick={() => setIsHelpOpen(true)} />
          <ThemeToggle theme={settings.theme} onToggle={toggleTheme} />
        </div>
      </div>

      <div className="row-top">
        <div className="tab-content" style={{ display: mode === "files" ? "contents" : "none" }}>
          <DropZone onFilesAdded={addImages} onPaletteImport={importDroppedPalette} isActive={mode === "files"} />
          <ImageList images={images} onDeleteImage={removeImage} onClearAll={clearImages} />
        </div>
        <div className="tab-content" style={{ display: mode === "batch" ? "contents" : "none" }}>
          <BatchPanel
            parentFolder={parentFolder}
            folders={folders}
            selectedFolders={selectedFolders}
            isProcessing={isProcessing}
            isActive={mode === "batch"}
            onParentFolderChange={setParentFolder}
            onFoldersChange={setFolders}
            onSelectedFoldersChange={setSelectedFolders}
          />
        </div>
      </div>

      <div className="row-palette">
        <PaletteSelector
          selectedPaletteId={settings.selectedPaletteId}
          userPalettes={settings.userPalettes}
          paletteOrder={settings.paletteOrder}
          onPaletteSelect={(id) => updateSettings({ selectedPaletteId: id })}
          onOpenManager={() => setIsPaletteManagerOpen(true)}
        />
      </div>

      <div className="row-settings">
        <SettingsPanel settings={settings} onSettingsChange={updateSettings} effectiveColorCount={colorCount} />
      </div>

      <div className="row-bottom">
        <button type="button" className="convert-button" disabled={!canConvert} onClick={startConversion}>
          {convertLabel}
        </button>
      </div>

      <ConversionDialog
        progress={progress}
        result={result}
        isComplete={isComplete}
        error={error}
        isPaused={isPaused}
        onOpenFolder={openOutputFolder}
        onPauseResume={togglePause}
        onCancel={requestCancel}
        onClose={closeDialog}
      />
      <HelpDialog isOpen={isHelpOpen} onClose={() => setIsHelpOpen(false)} />
      <PaletteManagerDialog
        isOpen={isPaletteManagerOpen}
        userPalettes={settings.userPalettes}
        paletteOrder={settings.paletteOrder}
        currentPalettes={currentSettings}
        onClose={() => setIsPaletteManagerOpen(false)}
        onPalettesChange={(list) =>
          updateSettings(
            deletesSelected(list) ? { userPalettes: list, selectedPaletteId: null } : { userPalettes: list },
          )
        }
        onOrderChange={(order) => updateSettings({ paletteOrder: order })}
        onBatchUpdate={(list, order) =>
          updateSettings(
            deletesSelected(list)
              ? { userPalettes: list, paletteOrder: order, selectedPaletteId: null }
              : { userPalettes: list, paletteOrder: order },
          )
        }
      />
    </div>
  );
}
