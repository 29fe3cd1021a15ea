// A stand-in for the framework's injected bridge. It records every command call, answers from
// handlers a test installs (a value, a thrown rejection, or a promise), and keeps the calls of
// commands without a handler waiting until the test answers or rejects them. Events are delivered
// with `emit`.

import type { BridgeEvent, InjectedBridge } from "../bridge";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

interface Waiting {
  cmd: string;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export class FakeBridge implements InjectedBridge {
  calls: Call[] = [];
  private handlers = new Map<string, Handler>();
  private waiting: Waiting[] = [];
  private listeners = new Map<string, Set<(e: BridgeEvent) => void>>();
  private nextEventId = 1;
  /** Event names whose subscription is refused. */
  refuseListen = new Set<string>();

  /** Answers every later call of `cmd` with what `handler` returns or throws. */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Removes the handler, so that later calls wait for `answer` or `reject`. */
  hold(cmd: string): this {
    this.handlers.delete(cmd);
    return this;
  }

  invoke(cmd: string, args: object = {}): Promise<unknown> {
    this.calls.push({ cmd, args: structuredClone(args) as Record<string, unknown> });
    const handler = this.handlers.get(cmd);
    if (handler) {
      try {
        return Promise.resolve(handler(args as Record<string, unknown>));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    return new Promise((resolve, reject) => this.waiting.push({ cmd, resolve, reject }));
  }

  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void> {
    if (this.refuseListen.has(event)) return Promise.reject("Command plugin:event|listen not allowed");
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    const id = this.nextEventId++;
    for (const h of [...(this.listeners.get(event) ?? [])]) h({ event, id, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  isWaiting(cmd: string): boolean {
    return this.waiting.some((w) => w.cmd === cmd);
  }

  private take(cmd: string): Waiting {
    const at = this.waiting.findIndex((w) => w.cmd === cmd);
    if (at < 0) throw new Error(`no waiting call of ${cmd}`);
    return this.waiting.splice(at, 1)[0];
  }

  /** Answers the oldest waiting call of `cmd`. */
  answer(cmd: string, value: unknown): void {
    this.take(cmd).resolve(value);
  }

  /** Rejects the oldest waiting call of `cmd`. */
  reject(cmd: string, error: unknown): void {
    this.take(cmd).reject(error);
  }
}

/** The back end's record for a first run without a settings file. */
export const BACKEND_DEFAULTS = {
  paletteSize: 16,
  outputPath: "",
  filenameTemplate: "{original}_{colors}",
  scaleFactor: 4,
  theme: "light",
  gridSize: null,
  selectedPaletteId: null,
  userPalettes: [],
  paletteOrder: [],
  scaleOnly: false,
};

/** Installs a fake with the usual answers of a healthy back end. */
export function installFakeBridge(settings: Record<string, unknown> = {}): FakeBridge {
  const fake = new FakeBridge()
    .handle("load_settings", () => ({ ...BACKEND_DEFAULTS, ...settings }))
    .handle("save_settings", () => null)
    .handle("get_builtin_palettes", () => [])
    .handle("get_thumbnail", ({ path }) => `data:image/png;base64,${btoa(String(path))}`);
  window.__bridge = fake;
  return fake;
}
