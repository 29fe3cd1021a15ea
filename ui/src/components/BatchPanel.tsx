import { Fragment, useState } from "react";
import { openDialog } from "../bridge";
import { isDirectory, scanFoldersRecursive } from "../commands";
import { NOTICE_DURATION_MS } from "../constants";
import type { FolderInfo } from "../types";
import { useNoticeTimers, useWindowDrop } from "../windowDrop";
import { FolderIcon } from "./icons";

export interface BatchPanelProps {
  parentFolder: string;
  folders: FolderInfo[];
  /** Folder paths ticked for a run; a run takes them in the order they were ticked. */
  selectedFolders: Set<string>;
  isProcessing: boolean;
  isActive?: boolean;
  onParentFolderChange: (folder: string) => void;
  onFoldersChange: (folders: FolderInfo[]) => void;
  onSelectedFoldersChange: (selected: Set<string>) => void;
}

const FOLDER_WARNING = "フォルダをドロップしてください（ファイルは不可）";

/** Batch mode's area: the zone that takes a parent folder, and the list of its folders to tick. */
export default function BatchPanel({
  parentFolder,
  folders,
  selectedFolders,
  isProcessing,
  isActive = true,
  onParentFolderChange,
  onFoldersChange,
  onSelectedFoldersChange,
}: BatchPanelProps) {
  const [isScanning, setIsScanning] = useState(false);
  const [showFolderWarning, setShowFolderWarning] = useState(false);
  const startTimer = useNoticeTimers();

  // Overlapping scans each apply their own answer when it arrives; the first to end clears the flag.
  const scanFolder = async (path: string) => {
    setIsScanning(true);
    try {
      const found = await scanFoldersRecursive(path);
      const list = Array.isArray(found) ? found : [];
      onParentFolderChange(path);
      onFoldersChange(list);
      onSelectedFoldersChange(new Set(list.map((f) => f.path)));
    } catch (e) {
      console.error("フォルダスキャン失敗:", e);
    } finally {
      setIsScanning(false);
    }
  };

  // Only the first dropped path counts; the others are ignored.
  const takeDropped = async (paths: string[]) => {
    const first = paths[0];
    let isFolder: boolean;
    try {
      isFolder = (await isDirectory(first)) === true;
    } catch (e) {
      console.error("フォルダの確認に失敗:", e);
      return;
    }
    if (isFolder) {
      await scanFolder(first);
    } else {
      setShowFolderWarning(true);
      startTimer(() => setShowFolderWarning(false), NOTICE_DURATION_MS);
    }
  };

  const [isDragOver] = useWindowDrop(
    isActive,
    (paths) => void takeDropped(paths),
    "Failed to set up drag-drop listener:",
  );

  const pickFolder = async () => {
    try {
      const picked = await openDialog({ directory: true, multiple: false });
      if (typeof picked === "string") await scanFolder(picked);
    } catch (e) {
      console.error("フォルダ選択エラー:", e);
    }
  };

  const toggleFolder = (path: string) => {
    if (isProcessing) return;
    const next = new Set(selectedFolders);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    onSelectedFoldersChange(next);
  };

  const clearAll = () => {
    onParentFolderChange("");
    onFoldersChange([]);
    onSelectedFoldersChange(new Set());
  };

  const noList = folders.length === 0 || isProcessing;
  const actions: { key: string; label: string; disabled: boolean; onClick: () => void; className?: string }[] = [
    {
      key: "all",
      label: "すべて選択",
      disabled: noList,
      onClick: () => onSelectedFoldersChange(new Set(folders.map((f) => f.path))),
    },
    { key: "none", label: "すべて解除", disabled: noList, onClick: () => onSelectedFoldersChange(new Set()) },
    {
      key: "rescan",
      label: isScanning ? "..." : "更新",
      disabled: parentFolder === "" || isScanning || isProcessing,
      onClick: () => void scanFolder(parentFolder),
    },
    { key: "clear", label: "クリア", disabled: noList, onClick: clearAll, className: "batch-clear-button" },
  ];

  const imageSum = folders.filter((f) => selectedFolders.has(f.path)).reduce((sum, f) => sum + f.imageCount, 0);

  let zoneClass = "batch-drop-zone";
  if (isDragOver) zoneClass += " active";
  if (showFolderWarning) zoneClass += " error";

  return (
    <div className="batch-panel">
      <div className={zoneClass} onClick={pickFolder}>
        <div className="batch-drop-zone-content">
          <FolderIcon />
          <p className="batch-drop-zone-text">
            {parentFolder || "親フォルダをドラッグ＆ドロップ または クリックして選択"}
          </p>
          {showFolderWarning && <p className="batch-drop-zone-warning">{FOLDER_WARNING}</p>}
        </div>
      </div>
      <div className="batch-folder-list">
        <div className="batch-folder-list-header">
          <span className="batch-folder-list-title">
            処理対象: {selectedFolders.size}/{folders.length}フォルダ ({imageSum}枚)
          </span>
          <div className="batch-folder-list-actions">
            {actions.map((a, i) => (
              <Fragment key={a.key}>
                {i > 0 && <span className="batch-separator">|</span>}
                <button type="button" className={a.className} disabled={a.disabled} onClick={a.onClick}>
                  {a.label}
                </button>
              </Fragment>
            ))}
          </div>
        </div>
        <div className="batch-folder-list-content">
          {folders.length === 0 ? (
            <div className="batch-folder-list-empty">親フォルダを選択してください</div>
          ) : (
            folders.map((f) => {
              const selected = selectedFolders.has(f.path);
              return (
                <div
                  key={f.path}
                  className={selected ? "batch-folder-item selected" : "batch-folder-item"}
                  onClick={() => toggleFolder(f.path)}
                >
                  <span className={selected ? "batch-checkbox checked" : "batch-checkbox"}>{selected ? "✓" : ""}</span>
                  <span className="batch-folder-path">{f.relativePath}</span>
                  <span className="batch-folder-count">{f.imageCount}枚</span>
                </div>
              );
            })
          )}
        </div>
      </div>
    </div>
  );
}
