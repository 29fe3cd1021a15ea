import { useEffect, useEffectEvent, useRef, useState, type PointerEvent } from "react";
import type { Palette } from "../types";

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
 * Reordering the palette list by dragging an item's handle: the pointer handlers for the handles,
 * the drag and the index whose place the dragged item would take, and the scrolling of the content
 * area while the pointer is near its top or bottom edge. A release sends the list's ids in their new
 * order to `onReorder`; a manager that closes, or unmounts, during a drag ends it without a change.
 */
export function usePaletteDrag(isOpen: boolean, palettes: Palette[], onReorder: (ids: string[]) => void) {
  const [drag, setDrag] = useState<DragState>(NOT_DRAGGING);
  const [dropIndex, setDropIndex] = useState<number | null>(null);

  // The drag as the pointer handlers see it between renders.
  const dragNow = useRef<DragState>(NOT_DRAGGING);
  const dropNow = useRef<number | null>(null);
  const dragPointer = useRef<number | null>(null);
  const itemElements = useRef(new Map<number, HTMLElement>());
  const content = useRef<HTMLDivElement>(null);
  const scrollFrame = useRef<number | null>(null);
  // While the auto-scroll runs: the time it last scrolled to, and the part of a pixel not scrolled yet.
  const scrollClock = useRef<{ last: number; carry: number } | null>(null);

  /** Keeps the element of the item at `index` for measuring, or forgets it when `el` is null. */
  const setItemElement = (index: number, el: HTMLElement | null) => {
    if (el) itemElements.current.set(index, el);
    else itemElements.current.delete(index);
  };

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
    onReorder(ids);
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

  return {
    drag,
    dropIndex,
    content,
    setItemElement,
    onHandlePointerDown,
    onHandlePointerMove,
    onHandlePointerUp,
    onHandlePointerAbort,
  };
}
