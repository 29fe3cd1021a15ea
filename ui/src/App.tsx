import { useCallback, useEffect, useState } from "react";
import BatchPanel from "./components/BatchPanel";
import ConversionDialog from "./components/ConversionDialog";
import DropZone from "./components/DropZone";
import { HelpButton, ThemeToggle } from "./components/HeaderButtons";
import HelpDialog from "./components/HelpDialog";
import ImageList from "./components/ImageList";
import PaletteManagerDialog from "./components/PaletteManagerDialog";
import PaletteSelector from "./components/PaletteSelector";
import SettingsPanel from "./components/SettingsPanel";
import { importPalette } from "./commands";
import { effectiveColorCount, paletteNameFromPath, sameUserPalette, USER_PREFIX } from "./palettes";
import { isTemplateUsable } from "./template";
import type { AppSettings, FolderInfo, ImageInfo, Mode, UserPalette } from "./types";
import { useBuiltinPalettes } from "./useBuiltinPalettes";
import { useConversionRun } from "./useConversionRun";
import { useSettings } from "./useSettings";

export default function App() {
  const { settings, updateSettings, isLoading, currentSettings } = useSettings();
  const run = useConversionRun(currentSettings);
  const { isProcessing } = run;

  const [mode, setMode] = useState<Mode>("files");
  const [images, setImages] = useState<ImageInfo[]>([]);
  const [parentFolder, setParentFolder] = useState("");
  const [folders, setFolders] = useState<FolderInfo[]>([]);
  const [selectedFolders, setSelectedFolders] = useState<Set<string>>(() => new Set());
  const [isHelpOpen, setIsHelpOpen] = useState(false);
  const [isPaletteManagerOpen, setIsPaletteManagerOpen] = useState(false);
  const builtinPalettes = useBuiltinPalettes();

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", settings.theme);
  }, [settings.theme]);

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

  const startConversion = () =>
    run.startConversion(
      mode === "files"
        ? { mode, imagePaths: images.map((img) => img.path) }
        : { mode, parentFolder, folders: [...selectedFolders] },
    );

  const toggleTheme = () => {
    updateSettings({ theme: currentSettings().theme === "dark" ? "light" : "dark" });
  };

  const importDroppedPalette = async (path: string): Promise<boolean> => {
    try {
      const palette = await importPalette(path, paletteNameFromPath(path));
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

  // A new user palette list; when it leaves out the selected user palette, the same update clears the
  // selection. Ids compare without their "user:" prefixes.
  const updateUserPalettes = (palettes: UserPalette[], order?: string[]) => {
    const held = currentSettings();
    const change: Partial<AppSettings> =
      order === undefined ? { userPalettes: palettes } : { userPalettes: palettes, paletteOrder: order };
    const selected = held.selectedPaletteId;
    if (selected !== null) {
      const holds = (list: UserPalette[]) => list.some((p) => sameUserPalette(p.id, selected));
      if (holds(held.userPalettes) && !holds(palettes)) change.selectedPaletteId = null;
    }
    updateSettings(change);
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
        progress={run.progress}
        result={run.result}
        isComplete={run.isComplete}
        error={run.error}
        isPaused={run.isPaused}
        onOpenFolder={run.openOutputFolder}
        onPauseResume={run.togglePause}
        onCancel={run.requestCancel}
        onClose={run.closeDialog}
      />
      <HelpDialog isOpen={isHelpOpen} onClose={() => setIsHelpOpen(false)} />
      <PaletteManagerDialog
        isOpen={isPaletteManagerOpen}
        userPalettes={settings.userPalettes}
        paletteOrder={settings.paletteOrder}
        currentPalettes={currentSettings}
        onClose={() => setIsPaletteManagerOpen(false)}
        onPalettesChange={(list) => updateUserPalettes(list)}
        onOrderChange={(order) => updateSettings({ paletteOrder: order })}
        onBatchUpdate={updateUserPalettes}
      />
    </div>
  );
}
