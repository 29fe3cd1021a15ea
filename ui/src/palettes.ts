// The palette list shown by the palette selector and the palette manager, and the id rule both use.

import { getBuiltinPalettes } from "./commands";
import { fileNameOf } from "./paths";
import type { AppSettings, Palette, Rgb, UserPalette } from "./types";

/** The list ids of user palettes begin with this, those of built-in palettes with `BUILTIN_PREFIX`. */
export const USER_PREFIX = "user:";
export const BUILTIN_PREFIX = "builtin:";

/** Position of a palette that `paletteOrder` does not name: after every listed one. */
const UNLISTED_POSITION = Number.MAX_SAFE_INTEGER;

/** Asks the back end for the built-in palettes; a rejection is written to the console and gives null. */
export function loadBuiltinPalettes(): Promise<Palette[] | null> {
  return getBuiltinPalettes().then(
    (list) => (Array.isArray(list) ? list : []),
    (e) => {
      console.error("内蔵パレットの読み込みに失敗:", e);
      return null;
    },
  );
}

/** The id with every leading "user:" removed. */
export function stripUserPrefix(id: string): string {
  let rest = id;
  while (rest.startsWith(USER_PREFIX)) rest = rest.slice(USER_PREFIX.length);
  return rest;
}

/** The list id of a stored user palette: one "user:" before its bare id. */
export function userPaletteEntryId(id: string): string {
  return USER_PREFIX + stripUserPrefix(id);
}

/** Whether two ids name the same user palette. */
export function sameUserPalette(a: string, b: string): boolean {
  return stripUserPrefix(a) === stripUserPrefix(b);
}

/**
 * The built-in palettes followed by the user palettes, sorted by their places in `paletteOrder`
 * (an id listed twice takes its later place); palettes it does not name keep this order after all
 * listed ones.
 */
export function buildPaletteList(builtins: Palette[], userPalettes: UserPalette[], paletteOrder: string[]): Palette[] {
  const users: Palette[] = userPalettes.map((p) => ({
    id: userPaletteEntryId(p.id),
    name: p.name,
    colors: p.colors,
    isBuiltin: false,
  }));
  const listed: Palette[] = builtins.map((p) =>
    p.id.startsWith(BUILTIN_PREFIX) ? p : { ...p, id: BUILTIN_PREFIX + p.id },
  );
  const list = [...listed, ...users];
  if (paletteOrder.length === 0) return list;

  const position = new Map<string, number>();
  paletteOrder.forEach((id, at) => position.set(id, at));
  const at = (p: Palette) => position.get(p.id) ?? UNLISTED_POSITION;
  // Array.prototype.sort is stable, so equal places keep the order above.
  return list.sort((a, b) => at(a) - at(b));
}

/** The name of a palette imported from a file: the file name without a final ".pal" in any case. */
export function paletteFileStem(path: string): string {
  const file = fileNameOf(path);
  return file.toLowerCase().endsWith(".pal") ? file.slice(0, -4) : file;
}

/** The name of a palette dropped on the window: as `paletteFileStem`, "Imported" for a path without a file name. */
export function paletteNameFromPath(path: string): string {
  return fileNameOf(path) === "" ? "Imported" : paletteFileStem(path);
}

/**
 * The colour count a conversion would use: the selected palette's size, else `paletteSize`. A user
 * palette is found by the text after one "user:", a built-in one by its key with or without "builtin:".
 */
export function effectiveColorCount(settings: AppSettings, builtinPalettes: Palette[]): number {
  const id = settings.selectedPaletteId;
  if (id) {
    if (id.startsWith(USER_PREFIX)) {
      const key = id.slice(USER_PREFIX.length);
      const found = settings.userPalettes.find((p) => p.id === key);
      if (found) return found.colors.length;
    } else if (id.startsWith(BUILTIN_PREFIX)) {
      const key = id.slice(BUILTIN_PREFIX.length);
      const found = builtinPalettes.find((p) => p.id === key || p.id === BUILTIN_PREFIX + key);
      if (found) return found.colors.length;
    }
  }
  return settings.paletteSize;
}

/** The CSS colour of a swatch, e.g. "rgb(255, 170, 0)". */
export function swatchColor([r, g, b]: Rgb): string {
  return `rgb(${r}, ${g}, ${b})`;
}
