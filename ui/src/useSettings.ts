import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke } from "./bridge";
import type { AppSettings, UserPalette } from "./types";

/** The page's own record, used until (and unless) the back end answers `load_settings`. */
export const DEFAULT_SETTINGS: AppSettings = {
  paletteSize: 16,
  outputPath: "",
  filenameTemplate: "{original}_{colors}",
  scaleFactor: 1,
  theme: "light",
  gridSize: null,
  selectedPaletteId: null,
  userPalettes: [],
  paletteOrder: [],
  scaleOnly: false,
};

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function fromStored(answer: Record<string, unknown>): AppSettings {
  return { ...DEFAULT_SETTINGS, ...(answer as Partial<AppSettings>) };
}

/**
 * Applies changes that were made while the stored record could not be read onto the record read
 * later. Plain values are replaced in order. The palette lists are combined instead, so that nothing
 * already stored is lost: palettes are matched by id (a changed one replaces its stored version, a new
 * one is appended) and the order puts the entries given first, followed by the stored ones not named.
 */
export function replayChanges(base: AppSettings, changes: Partial<AppSettings>[]): AppSettings {
  let record = base;
  for (const change of changes) {
    const next: AppSettings = { ...record, ...change };
    if (change.userPalettes) {
      const list: UserPalette[] = [...record.userPalettes];
      for (const p of change.userPalettes) {
        const at = list.findIndex((q) => q.id === p.id);
        if (at >= 0) list[at] = p;
        else list.push(p);
      }
      next.userPalettes = list;
    }
    if (change.paletteOrder) {
      const given = change.paletteOrder;
      next.paletteOrder = [...given, ...record.paletteOrder.filter((id) => !given.includes(id))];
    }
    record = next;
  }
  return record;
}

export interface SettingsHook {
  settings: AppSettings;
  updateSettings: (partial: Partial<AppSettings>) => void;
  isLoading: boolean;
  /** The latest merged record, also before the page has re-rendered with it. */
  currentSettings: () => AppSettings;
}

/**
 * The page's copy of the settings. Every change is merged into the latest record and the whole record
 * is saved at once, in the order of the changes.
 *
 * When `load_settings` is rejected the stored record is unknown, and saving the page's defaults would
 * replace it whole (user palettes included). Saving is therefore held back until a load succeeds: each
 * change made meanwhile is kept and asks for the load again; once it answers, the kept changes are
 * applied onto the stored record and the result is saved.
 */
export function useSettings(): SettingsHook {
  const [settings, setSettings] = useState<AppSettings>(DEFAULT_SETTINGS);
  const [isLoading, setIsLoading] = useState(true);
  const latest = useRef<AppSettings>(DEFAULT_SETTINGS);
  const started = useRef(false);
  const loaded = useRef(false);
  const loadPending = useRef(false);
  const heldChanges = useRef<Partial<AppSettings>[]>([]);

  const save = useCallback((record: AppSettings) => {
    invoke("save_settings", { settings: record }).catch((e) => {
      console.error("設定の保存に失敗:", e);
    });
  }, []);

  const adopt = useCallback(
    (record: AppSettings) => {
      latest.current = record;
      setSettings(record);
    },
    [],
  );

  const load = useCallback(
    (onDone?: () => void) => {
      loadPending.current = true;
      invoke("load_settings", {})
        .then((answer) => {
          if (!isRecord(answer)) throw new Error(`unexpected reply ${errorText(answer)}`);
          const stored = fromStored(answer);
          const held = heldChanges.current;
          heldChanges.current = [];
          loaded.current = true;
          if (held.length === 0) {
            adopt(stored);
          } else {
            const record = replayChanges(stored, held);
            adopt(record);
            save(record);
          }
        })
        .catch((e) => {
          console.error("設定の読み込みに失敗:", e);
        })
        .finally(() => {
          loadPending.current = false;
          onDone?.();
        });
    },
    [adopt, save],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    load(() => setIsLoading(false));
  }, [load]);

  const updateSettings = useCallback(
    (partial: Partial<AppSettings>) => {
      const merged: AppSettings = { ...latest.current, ...partial };
      latest.current = merged;
      setSettings(merged);
      if (loaded.current) {
        save(merged);
        return;
      }
      heldChanges.current.push(partial);
      if (!loadPending.current) {
        console.warn("設定の保存を保留:", "設定がまだ読み込まれていません");
        load();
      }
    },
    [load, save],
  );

  const currentSettings = useCallback(() => latest.current, []);

  return { settings, updateSettings, isLoading, currentSettings };
}
