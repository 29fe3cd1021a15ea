import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./bridge";
import { loadSettings, saveSettings } from "./commands";
import { sameUserPalette, stripUserPrefix } from "./palettes";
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
 * later, so that the user's last word stands without dropping what another writer stored. Plain
 * values are replaced in order. A change of a palette list is replayed as what it did to the page's
 * own list (`pageStart` and the changes before it): palettes it added or changed are put into the
 * stored list (a changed one in place of its stored version), palettes it removed are removed, and
 * stored palettes the page never saw stay. Likewise the order becomes the page's order followed by the
 * stored entries it does not name, less the entries the page took out of its order.
 */
export function replayChanges(
  base: AppSettings,
  changes: Partial<AppSettings>[],
  pageStart: AppSettings = DEFAULT_SETTINGS,
): AppSettings {
  let record = base;
  let page = pageStart;
  for (const change of changes) {
    const next: AppSettings = { ...record, ...change };
    if (change.userPalettes) {
      const after = change.userPalettes;
      const kept = new Set(after.map((p) => stripUserPrefix(p.id)));
      const removed = new Set(page.userPalettes.map((p) => stripUserPrefix(p.id)).filter((id) => !kept.has(id)));
      const list: UserPalette[] = record.userPalettes.filter((p) => !removed.has(stripUserPrefix(p.id)));
      for (const p of after) {
        const at = list.findIndex((q) => sameUserPalette(q.id, p.id));
        if (at >= 0) list[at] = p;
        else list.push(p);
      }
      next.userPalettes = list;
    }
    if (change.paletteOrder) {
      const named = new Set(change.paletteOrder);
      const dropped = new Set(page.paletteOrder.filter((id) => !named.has(id)));
      next.paletteOrder = [
        ...change.paletteOrder,
        ...record.paletteOrder.filter((id) => !named.has(id) && !dropped.has(id)),
      ];
    }
    record = next;
    page = { ...page, ...change };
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
  // The page's record before the first held change.
  const heldFrom = useRef<AppSettings>(DEFAULT_SETTINGS);

  const save = useCallback((record: AppSettings) => {
    saveSettings(record).catch((e) => {
      console.error("設定の保存に失敗:", e);
    });
  }, []);

  const adopt = useCallback((record: AppSettings) => {
    latest.current = record;
    setSettings(record);
  }, []);

  const load = useCallback(
    (onDone?: () => void) => {
      loadPending.current = true;
      loadSettings()
        .then((answer) => {
          if (!isRecord(answer)) throw new Error(`unexpected reply ${errorText(answer)}`);
          const stored = fromStored(answer);
          const held = heldChanges.current;
          heldChanges.current = [];
          loaded.current = true;
          if (held.length === 0) {
            adopt(stored);
          } else {
            const record = replayChanges(stored, held, heldFrom.current);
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
      if (!loaded.current && heldChanges.current.length === 0) heldFrom.current = latest.current;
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
