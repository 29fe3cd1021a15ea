import type { FolderInfo } from "../types";
import { FolderIcon } from "./icons";

export interface BatchPanelProps {
  parentFolder: string;
  folders: FolderInfo[];
  selectedFolders: Set<string>;
  isProcessing: boolean;
  isActive?: boolean;
  onParentFolderChange: (folder: string) => void;
  onFoldersChange: (folders: FolderInfo[]) => void;
  onSelectedFoldersChange: (selected: Set<string>) => void;
}

/** Batch mode's area: zone and folder list. Folder picking and scanning are still to come. */
export default function BatchPanel({ parentFolder, folders, selectedFolders }: BatchPanelProps) {
  const images = folders
    .filter((f) => selectedFolders.has(f.path))
    .reduce((sum, f) => sum + f.imageCount, 0);
  return (
    <div className="batch-panel">
      <div className="batch-drop-zone">
        <div className="batch-drop-zone-content">
          <FolderIcon />
          <p className="batch-drop-zone-text">
            {parentFolder || "親フォルダをドラッグ＆ドロップ または クリックして選択"}
          </p>
        </div>
      </div>
      <div className="batch-folder-list">
        <div className="batch-folder-list-header">
          <span className="batch-folder-list-title">
            処理対象: {selectedFolders.size}/{folders.length}フォルダ ({images}枚)
          </span>
        </div>
        <div className="batch-folder-list-content">
          {folders.length === 0 ? (
            <div className="batch-folder-list-empty">親フォルダを選択してください</div>
          ) : (
            folders.map((f) => (
              <div
                key={f.path}
                className={selectedFolders.has(f.path) ? "batch-folder-item selected" : "batch-folder-item"}
              >
                <span className={selectedFolders.has(f.path) ? "batch-checkbox checked" : "batch-checkbox"}>
                  {selectedFolders.has(f.path) ? "✓" : ""}
                </span>
                <span className="batch-folder-path">{f.relativePath}</span>
                <span className="batch-folder-count">{f.imageCount}枚</span>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
