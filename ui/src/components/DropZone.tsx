import { useState, type DragEvent } from "react";
import { errorText, openDialog } from "../bridge";
import { expandPaths, getImageInfo } from "../commands";
import { NOTICE_DURATION_MS } from "../constants";
import { fileNameOf } from "../paths";
import type { ImageInfo } from "../types";
import { useLatest } from "../useLatest";
import { useNoticeTimers, useWindowDrop } from "../windowDrop";
import { DropZoneIcon } from "./icons";

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg"];

interface Props {
  onFilesAdded: (images: ImageInfo[]) => void;
  onPaletteImport?: (path: string) => Promise<boolean>;
  isActive?: boolean;
}

export default function DropZone({ onFilesAdded, onPaletteImport, isActive = true }: Props) {
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [successMessage, setSuccessMessage] = useState<string | null>(null);

  // The window listeners are registered once; they read the props through this.
  const latest = useLatest({ onFilesAdded, onPaletteImport });
  const startTimer = useNoticeTimers();

  const handlePaths = async (paths: string[]) => {
    setErrorMessage(null);
    setSuccessMessage(null);
    const palettePaths = paths.filter((p) => p.toLowerCase().endsWith(".pal"));
    const imagePaths = paths.filter((p) => !p.toLowerCase().endsWith(".pal"));

    const importPalette = latest.current.onPaletteImport;
    if (palettePaths.length > 0 && importPalette) {
      for (const path of palettePaths) {
        const ok = await importPalette(path);
        if (ok) {
          // A path without a file name is shown whole.
          setSuccessMessage(`パレット "${fileNameOf(path) || path}" をインポートしました`);
          startTimer(() => setSuccessMessage(null), NOTICE_DURATION_MS);
        } else {
          setErrorMessage("パレットファイルの読み込みに失敗しました");
        }
      }
    }

    if (imagePaths.length === 0) return;
    try {
      const expanded = await expandPaths(imagePaths);
      if (!Array.isArray(expanded) || expanded.length === 0) {
        if (palettePaths.length === 0) {
          setErrorMessage("対応している画像ファイルが見つかりませんでした (PNG, JPGのみ対応)");
        }
        return;
      }
      const infos = await getImageInfo(expanded);
      latest.current.onFilesAdded(Array.isArray(infos) ? infos : []);
    } catch (e) {
      setErrorMessage(`画像の読み込みに失敗しました: ${errorText(e)}`);
    }
  };

  const [isDragOver, setIsDragOver] = useWindowDrop(
    isActive,
    (paths) => void handlePaths(paths),
    "Failed to set up file drop listener:",
  );

  const suppress = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
  };

  const onDrop = (e: DragEvent) => {
    suppress(e);
    setIsDragOver(false);
    const paths: string[] = [];
    for (const item of Array.from(e.dataTransfer?.items ?? [])) {
      if (item.kind !== "file") continue;
      const file = item.getAsFile() as (File & { path?: unknown }) | null;
      if (file && typeof file.path === "string" && file.path !== "") paths.push(file.path);
    }
    if (paths.length > 0) void handlePaths(paths);
  };

  const onClick = async () => {
    try {
      const picked = await openDialog({
        multiple: true,
        directory: false,
        filters: [{ name: "画像ファイル", extensions: IMAGE_EXTENSIONS }],
      });
      // A path picked twice in one dialog is one file: it is listed once.
      const paths =
        picked === null || picked === undefined ? [] : [...new Set(Array.isArray(picked) ? picked : [picked])];
      if (paths.length > 0) await handlePaths(paths);
    } catch (e) {
      console.error("ファイル選択エラー:", e);
    }
  };

  let className = "drop-zone";
  if (isDragOver) className += " active";
  if (errorMessage !== null) className += " error";

  return (
    <div
      className={className}
      onClick={onClick}
      onDragEnter={(e) => {
        suppress(e);
        setIsDragOver(true);
      }}
      onDragLeave={(e) => {
        suppress(e);
        setIsDragOver(false);
      }}
      onDragOver={suppress}
      onDrop={onDrop}
    >
      <DropZoneIcon />
      <p className="drop-zone-text">
        画像をドラッグ＆ドロップ
        <br />
        または クリックして選択
      </p>
      {successMessage !== null && <p className="drop-zone-success">{successMessage}</p>}
      {errorMessage !== null && <p className="drop-zone-error">{errorMessage}</p>}
    </div>
  );
}
