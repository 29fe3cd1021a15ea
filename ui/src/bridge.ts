// The page's only door to the framework. The framework injects `window.__bridge` before the page's
// script runs; everything else in the page goes through the functions below.

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface InjectedBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __bridge?: InjectedBridge;
    __tessaryReady?: boolean;
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

export const DRAG_ENTER_EVENT = "tessary://drag-enter";
export const DRAG_OVER_EVENT = "tessary://drag-over";
export const DRAG_LEAVE_EVENT = "tessary://drag-leave";
export const DRAG_DROP_EVENT = "tessary://drag-drop";

function bridge(): InjectedBridge | null {
  return typeof window !== "undefined" && window.__bridge ? window.__bridge : null;
}

const NO_BRIDGE = "Bridge not available";

/** Calls a command; rejects with the rejection value of the call (a text for every known failure). */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  try {
    return b.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Subscribes to an event; answers the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  try {
    return b.listen(event, handler as (e: BridgeEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Native open dialog: null when cancelled, one path, or a list of paths when `multiple` is set. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** Native save dialog: null when cancelled, else the chosen path. */
export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

export interface DropPayload {
  paths: string[];
  position?: { x: number; y: number };
}

export function onDragEnter(handler: () => void): Promise<() => void> {
  return listen(DRAG_ENTER_EVENT, () => handler());
}

export function onDragLeave(handler: () => void): Promise<() => void> {
  return listen(DRAG_LEAVE_EVENT, () => handler());
}

/** Files dropped on the window; the handler gets the dropped paths (an empty list when none came). */
export function onDragDrop(handler: (paths: string[]) => void): Promise<() => void> {
  return listen<DropPayload | null>(DRAG_DROP_EVENT, (e) => {
    const paths = e.payload && Array.isArray(e.payload.paths) ? e.payload.paths : [];
    handler(paths.filter((p): p is string => typeof p === "string"));
  });
}

/** The text of a rejection, as shown to the user or written to the console. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e === undefined) return "undefined";
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
