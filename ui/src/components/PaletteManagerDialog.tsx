import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, openDialog, saveDialog, type DialogFilter } from "../bridge";
import { createPalette, exportPalette, importPalette } from "../commands";
import { uniqueKeys } from "../listKeys";
import {
  buildPaletteList,
  loadBuiltinPalettes,
  paletteFileStem,
  sameUserPalette,
  stripUserPrefix,
  userPaletteEntryId,
} from "../palettes";
import type { Palette, Rgb, UserPalette } from "../types";
import { useLatest } from "../useLatest";
import CancelConfirmButtons from "./CancelConfirmButtons";
import PaletteEditDialog from "./PaletteEditDialog";
import SwatchStrip from "./SwatchStrip";
import { usePaletteDrag } from "./usePaletteDrag";

export interface PaletteLists {
  userPalettes: UserPalette[];
  paletteOrder: string[];
}

export interface PaletteManagerDialogProps {
  isOpen: boolean;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  onClose: () => void;
  onPalettesChange: (palettes: UserPalette[]) => void;
  onOrderChange: (order: string[]) => void;
  onBatchUpdate?: (palettes: UserPalette[], order: string[]) => void;
  /**
   * The page's latest palettes, also when a change has not been rendered yet. Answers that arrive
   * close together (two imports, or an import and a palette file dropped on the window) are then
   * each added to what the one before left, so none of them is lost. Without it the props are used.
   */
  currentPalettes?: () => PaletteLists;
}

export const NEW_PALETTE_NAME = "新しいパレット";
export const PALETTE_FILE_FILTER: DialogFilter = { name: "パレットファイル", extensions: ["pal"] };
const COPY_SUFFIX = " (カスタム)";
const WHITE: Rgb = [255, 255, 255];

/**
 * The palette manager: creates, imports, copies, edits, exports and deletes palettes and reorders the
 * whole list by dragging. Every change is a settings update through the callbacks; the back end only
 * mints new palettes, writes palette files and lists the built-in ones.
 */
export default function PaletteManagerDialog(props: PaletteManagerDialogProps) {
  const { isOpen, userPalettes, paletteOrder, onClose } = props;

  const [builtinPalettes, setBuiltinPalettes] = useState<Palette[]>([]);
  const [editingPalette, setEditingPalette] = useState<UserPalette | null>(null);
  const [isCreating, setIsCreating] = useState(false);
  const [copySource, setCopySource] = useState<Palette | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<UserPalette | null>(null);
  const [managerError, setManagerError] = useState<string | null>(null);

  // Answers of commands and dialogs arrive after renders: they read the props through this.
  const latestProps = useLatest(props);
  const read = (): PaletteLists => {
    const p = latestProps.current;
    return p.currentPalettes ? p.currentPalettes() : { userPalettes: p.userPalettes, paletteOrder: p.paletteOrder };
  };

  // Counts the openings of the edit dialog, so that a late answer closes only the one it belongs to.
  const editSession = useRef(0);
  // A create_palette call of a save is pending.
  const isSavingNew = useRef(false);

  useEffect(() => {
    if (!isOpen) return;
    // A rejection keeps the palettes of the previous opening.
    void loadBuiltinPalettes().then((list) => list && setBuiltinPalettes(list));
  }, [isOpen]);

  const palettes = useMemo(
    () => buildPaletteList(builtinPalettes, userPalettes, paletteOrder),
    [builtinPalettes, userPalettes, paletteOrder],
  );

  const {
    drag,
    dropIndex,
    content,
    setItemElement,
    onHandlePointerDown,
    onHandlePointerMove,
    onHandlePointerUp,
    onHandlePointerAbort,
  } = usePaletteDrag(isOpen, palettes, (order) => latestProps.current.onOrderChange(order));

  // ---- Palette updates ----

  const sendPalettesAndOrder = (list: UserPalette[], order: string[]) => {
    const p = latestProps.current;
    if (p.onBatchUpdate) {
      p.onBatchUpdate(list, order);
    } else {
      p.onPalettesChange(list);
      p.onOrderChange(order);
    }
  };

  /** Adds a palette the back end has just made; it heads the list and is not selected. */
  const appendUserPalette = (palette: UserPalette) => {
    const { userPalettes: list, paletteOrder: order } = read();
    const id = userPaletteEntryId(palette.id);
    sendPalettesAndOrder([...list, palette], order.includes(id) ? order : [id, ...order]);
  };

  const storedPaletteFor = (entry: Palette) => read().userPalettes.find((p) => sameUserPalette(p.id, entry.id));

  const importPaletteFile = async () => {
    setManagerError(null);
    try {
      const picked = await openDialog({ multiple: false, filters: [PALETTE_FILE_FILTER] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (typeof path !== "string" || path === "") return;
      const name = paletteFileStem(path) || NEW_PALETTE_NAME;
      appendUserPalette(await importPalette(path, name));
    } catch (e) {
      setManagerError(errorText(e));
    }
  };

  const openEditDialog = (open: () => void) => {
    editSession.current += 1;
    open();
  };

  /**
   * The save of a new palette or of a built-in palette's copy; the dialog stays open when it fails.
   * A save clicked again while the back end is still making the palette is ignored, so a double
   * click adds one palette.
   */
  const saveNewPalette = async (name: string, colors: Rgb[], close: () => void) => {
    if (isSavingNew.current) return;
    isSavingNew.current = true;
    const session = editSession.current;
    setManagerError(null);
    try {
      appendUserPalette(await createPalette(name, colors));
      if (editSession.current === session) close();
    } catch (e) {
      setManagerError(errorText(e));
    } finally {
      isSavingNew.current = false;
    }
  };

  const saveEditedPalette = (id: string, name: string, colors: Rgb[]) => {
    const list = read().userPalettes.map((p) => (sameUserPalette(p.id, id) ? { ...p, name, colors } : p));
    latestProps.current.onPalettesChange(list);
    setEditingPalette(null);
  };

  const exportPaletteFile = async (entry: Palette) => {
    setManagerError(null);
    try {
      const path = await saveDialog({ defaultPath: `${entry.name}.pal`, filters: [PALETTE_FILE_FILTER] });
      if (typeof path !== "string" || path === "") return;
      await exportPalette(path, entry.colors);
    } catch (e) {
      setManagerError(errorText(e));
    }
  };

  const confirmDelete = () => {
    if (!deleteTarget) return;
    const id = stripUserPrefix(deleteTarget.id);
    const { userPalettes: list, paletteOrder: order } = read();
    sendPalettesAndOrder(
      list.filter((p) => stripUserPrefix(p.id) !== id),
      order.filter((o) => stripUserPrefix(o) !== id),
    );
    setDeleteTarget(null);
  };

  if (!isOpen) return null;

  const keys = uniqueKeys(palettes.map((p) => p.id));
  const editDialog = isCreating ? (
    <PaletteEditDialog
      palette={{ id: "", name: NEW_PALETTE_NAME, colors: [WHITE] }}
      isNew
      onSave={(_, name, colors) => saveNewPalette(name, colors, () => setIsCreating(false))}
      onCancel={() => setIsCreating(false)}
    />
  ) : copySource ? (
    <PaletteEditDialog
      palette={{ id: copySource.id, name: copySource.name + COPY_SUFFIX, colors: copySource.colors }}
      isNew
      saveButtonLabel="コピーして保存"
      onSave={(_, name, colors) => saveNewPalette(name, colors, () => setCopySource(null))}
      onCancel={() => setCopySource(null)}
    />
  ) : editingPalette ? (
    <PaletteEditDialog palette={editingPalette} onSave={saveEditedPalette} onCancel={() => setEditingPalette(null)} />
  ) : null;

  return (
    <div
      className="dialog-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="dialog palette-manager-dialog" role="dialog" aria-modal="true" aria-label="パレット管理">
        <div className="palette-manager-header">
          <h3 className="dialog-title">パレット管理</h3>
          <button type="button" className="dialog-close-button" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="palette-manager-content" ref={content}>
          <div className="palette-manager-import">
            <button
              type="button"
              className="palette-create-button"
              onClick={() => openEditDialog(() => setIsCreating(true))}
            >
              + 新規作成
            </button>
            <button type="button" className="palette-import-button" onClick={importPaletteFile}>
              .palファイルをインポート
            </button>
          </div>
          {managerError !== null && <div className="palette-manager-error">{managerError}</div>}
          <div className="palette-manager-list">
            {palettes.map((entry, index) => {
              const isDragged = drag.isDragging && drag.draggedIndex === index;
              const classes = ["palette-manager-item", "palette-manager-item-draggable"];
              if (isDragged) classes.push("dragging");
              if (dropIndex === index) classes.push("drag-over");
              return (
                <div
                  key={keys[index]}
                  ref={(el) => setItemElement(index, el)}
                  className={classes.join(" ")}
                  style={
                    isDragged
                      ? { transform: `translateY(${drag.currentY - drag.startY}px)`, position: "relative", zIndex: 10 }
                      : undefined
                  }
                >
                  <div className="palette-manager-item-row1">
                    <span
                      className="palette-manager-drag-handle"
                      style={{ touchAction: "none" }}
                      onPointerDown={(e) => onHandlePointerDown(e, index)}
                      onPointerMove={onHandlePointerMove}
                      onPointerUp={onHandlePointerUp}
                      onPointerCancel={onHandlePointerAbort}
                      onLostPointerCapture={onHandlePointerAbort}
                    >
                      ⠿
                    </span>
                    <span className="palette-manager-item-name">{entry.name}</span>
                    <span className="palette-manager-item-count">({entry.colors.length}色)</span>
                    <div className="palette-manager-item-actions">
                      {entry.isBuiltin && <span className="palette-manager-item-badge">内蔵</span>}
                      <button
                        type="button"
                        className="palette-action-button-small"
                        onClick={() => {
                          if (entry.isBuiltin) {
                            openEditDialog(() => setCopySource(entry));
                          } else {
                            const stored = storedPaletteFor(entry);
                            if (stored) openEditDialog(() => setEditingPalette(stored));
                          }
                        }}
                      >
                        編集
                      </button>
                      <button
                        type="button"
                        className="palette-action-button-small"
                        onClick={() => exportPaletteFile(entry)}
                      >
                        保存
                      </button>
                      {!entry.isBuiltin && (
                        <button
                          type="button"
                          className="palette-action-button-small palette-action-delete"
                          onClick={() => {
                            const stored = storedPaletteFor(entry);
                            if (stored) setDeleteTarget(stored);
                          }}
                        >
                          削除
                        </button>
                      )}
                    </div>
                  </div>
                  <div className="palette-manager-item-row2">
                    <SwatchStrip
                      colors={entry.colors}
                      className="palette-colors"
                      swatchClassName="palette-color-swatch"
                    />
                  </div>
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {editDialog}
      {deleteTarget && (
        <PaletteDeleteDialog
          name={deleteTarget.name}
          onConfirm={confirmDelete}
          onCancel={() => setDeleteTarget(null)}
        />
      )}
    </div>
  );
}

function PaletteDeleteDialog({
  name,
  onConfirm,
  onCancel,
}: {
  name: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <div
      className="dialog-overlay palette-delete-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div className="dialog palette-delete-dialog" role="alertdialog" aria-modal="true">
        <div className="palette-delete-content">
          <p className="palette-delete-message">「{name}」を削除しますか？</p>
          <p className="palette-delete-note">この操作は取り消せません。</p>
        </div>
        <CancelConfirmButtons confirmLabel="削除" confirmKind="danger" onConfirm={onConfirm} onCancel={onCancel} />
      </div>
    </div>
  );
}
