import { useEffect, useEffectEvent, useMemo, useRef, useState, type PointerEvent } from "react";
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

/** Height of the bands at the top and bottom of the content area in which a drag scrolls it. */
export const AUTO_SCROLL_EDGE_PX = 50;
/** Largest scroll step per animation frame. */
export const AUTO_SCROLL_MAX_STEP_PX = 10;
/**
 * The frame that the scroll steps are given for: a step per frame is a step per 1/60 s of elapsed
 * time, so the list scrolls as fast in a web view that draws a few frames a second as in one that
 * draws sixty.
 */
export const AUTO_SCROLL_FRAME_MS = 1000 / 60;
/** The longest time that one frame's scroll makes up for, so that a stalled frame does not jump the list. */
export const AUTO_SCROLL_MAX_ELAPSED_MS = 200;
export const NEW_PALETTE_NAME = "新しいパレット";
export const PALETTE_FILE_FILTER: DialogFilter = { name: "パレットファイル", extensions: ["pal"] };
const COPY_SUFFIX = " (カスタム)";
const WHITE: Rgb = [255, 255, 255];

interface DragState {
  isDragging: boolean;
  draggedIndex: number | null;
  /** The pointer's vertical position in the viewport at the press and at the last move. */
  startY: number;
  currentY: number;
}

const NOT_DRAGGING: DragState = { isDragging: false, draggedIndex: null, startY: 0, currentY: 0 };

/**
 * The index whose place the dragged item takes: the first other item when the pointer is above its
 * middle, else the last other item whose middle is at or above the pointer. Items without a box are
 * passed over.
 */
export function findDropIndex(boxes: (DOMRect | null)[], draggedIndex: number, pointerY: number): number | null {
  let candidate: number | null = null;
  for (let i = 0; i < boxes.length; i++) {
    const box = boxes[i];
    if (i === draggedIndex || !box) continue;
    const middle = box.top + box.height / 2;
    if (pointerY < middle) {
      if (candidate === null) return i;
    } else {
      candidate = i;
    }
  }
  return candidate;
}

/** The scroll step per frame for a pointer at `pointerY` over an area from `top` to `bottom`; 0 outside the bands. */
export function autoScrollStep(top: number, bottom: number, pointerY: number): number {
  if (pointerY < top + AUTO_SCROLL_EDGE_PX) {
    const depth = top + AUTO_SCROLL_EDGE_PX - pointerY;
    return -Math.min(AUTO_SCROLL_MAX_STEP_PX, (depth / AUTO_SCROLL_EDGE_PX) * AUTO_SCROLL_MAX_STEP_PX);
  }
  if (pointerY > bottom - AUTO_SCROLL_EDGE_PX) {
    const depth = pointerY - (bottom - AUTO_SCROLL_EDGE_PX);
    return Math.min(AUTO_SCROLL_MAX_STEP_PX, (depth / AUTO_SCROLL_EDGE_PX) * AUTO_SCROLL_MAX_STEP_PX);
  }
  return 0;
}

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
  const [drag, setDrag] = useState<DragState>(NOT_DRAGGING);
  const [dropIndex, setDropIndex] = useState<number | null>(null);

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

  // The drag as the pointer handlers see it between renders.
  const dragNow = useRef<DragState>(NOT_DRAGGING);
  const dropNow = useRef<number | null>(null);
  const dragPointer = useRef<number | null>(null);
  const itemElements = useRef(new Map<number, HTMLElement>());
  const content = useRef<HTMLDivElement>(null);
  const scrollFrame = useRef<number | null>(null);
  // While the auto-scroll runs: the time it last scrolled to, and the part of a pixel not scrolled yet.
  const scrollClock = useRef<{ last: number; carry: number } | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    // A rejection keeps the palettes of the previous opening.
    void loadBuiltinPalettes().then((list) => list && setBuiltinPalettes(list));
  }, [isOpen]);

  const palettes = useMemo(
    () => buildPaletteList(builtinPalettes, userPalettes, paletteOrder),
    [builtinPalettes, userPalettes, paletteOrder],
  );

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

  // ---- Reordering by dragging ----

  const cancelScrollFrame = () => {
    if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = null;
  };

  const stopAutoScroll = () => {
    if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = null;
    scrollClock.current = null;
  };

  /**
   * Scrolls by `step` pixels per 1/60 s on every animation frame until stopped. A new step while it
   * runs (the pointer moved within a band) goes on from the time of the last frame.
   */
  const startAutoScroll = (step: number) => {
    cancelScrollFrame();
    scrollClock.current ??= { last: performance.now(), carry: 0 };
    const tick = (now: number) => {
      const clock = scrollClock.current;
      if (!clock) return;
      const elapsed = Math.min(Math.max(now - clock.last, 0), AUTO_SCROLL_MAX_ELAPSED_MS);
      clock.last = Math.max(clock.last, now);
      // The scroll position takes whole pixels; the rest is kept for the next frame.
      clock.carry += (step * elapsed) / AUTO_SCROLL_FRAME_MS;
      const whole = Math.round(clock.carry);
      clock.carry -= whole;
      if (whole !== 0 && content.current) content.current.scrollTop += whole;
      scrollFrame.current = requestAnimationFrame(tick);
    };
    scrollFrame.current = requestAnimationFrame(tick);
  };

  const setDragState = (state: DragState, drop: number | null) => {
    dragNow.current = state;
    dropNow.current = drop;
    setDrag(state);
    setDropIndex(drop);
  };

  const endDrag = (handle: Element | null) => {
    stopAutoScroll();
    const pointer = dragPointer.current;
    dragPointer.current = null;
    setDragState(NOT_DRAGGING, null);
    if (handle && pointer !== null && handle.hasPointerCapture(pointer)) handle.releasePointerCapture(pointer);
  };

  const ownsPointer = (e: PointerEvent) => dragNow.current.isDragging && e.pointerId === dragPointer.current;

  const onHandlePointerDown = (e: PointerEvent<HTMLElement>, index: number) => {
    if (e.button !== 0 || dragNow.current.isDragging) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    dragPointer.current = e.pointerId;
    setDragState({ isDragging: true, draggedIndex: index, startY: e.clientY, currentY: e.clientY }, null);
  };

  const onHandlePointerMove = (e: PointerEvent<HTMLElement>) => {
    if (!ownsPointer(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const y = e.clientY;
    const area = content.current?.getBoundingClientRect();
    const step = area ? autoScrollStep(area.top, area.bottom, y) : 0;
    if (step !== 0) startAutoScroll(step);
    else stopAutoScroll();

    const dragged = dragNow.current.draggedIndex ?? -1;
    const boxes = palettes.map((_, i) => itemElements.current.get(i)?.getBoundingClientRect() ?? null);
    setDragState({ ...dragNow.current, currentY: y }, findDropIndex(boxes, dragged, y));
  };

  const onHandlePointerUp = (e: PointerEvent<HTMLElement>) => {
    if (!ownsPointer(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const from = dragNow.current.draggedIndex;
    const to = dropNow.current;
    endDrag(e.currentTarget);
    if (from === null || to === null) return;
    const ids = palettes.map((p) => p.id);
    if (from >= ids.length || to >= ids.length) return;
    const [moved] = ids.splice(from, 1);
    ids.splice(to, 0, moved);
    latestProps.current.onOrderChange(ids);
  };

  // A pointer that is cancelled, or whose capture is lost, without a release ends the drag unchanged.
  const onHandlePointerAbort = (e: PointerEvent<HTMLElement>) => {
    if (!ownsPointer(e)) return;
    endDrag(e.currentTarget);
  };

  // A manager closed in the middle of a drag starts the next opening without it.
  const endDragOnClose = useEffectEvent(() => {
    if (dragNow.current.isDragging) endDrag(null);
  });
  useEffect(() => {
    if (!isOpen) endDragOnClose();
  }, [isOpen]);
  useEffect(() => stopAutoScroll, []);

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
                  ref={(el) => {
                    if (el) itemElements.current.set(index, el);
                    else itemElements.current.delete(index);
                  }}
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
