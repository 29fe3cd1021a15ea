// Colour routines of the palette edit dialog: the colour input's text form and the sort keys.

import type { Rgb } from "./types";

export type SortKey = "hue" | "brightness" | "saturation" | "red" | "green" | "blue";

/** "#" and two lower-case hexadecimal digits per channel: (255, 170, 0) gives "#ffaa00". */
export function rgbToHex([r, g, b]: Rgb): string {
  return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
}

/** One optional "#" and exactly six hexadecimal digits; any other text gives black. */
export function hexToRgb(text: string): Rgb {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (!m) return [0, 0, 0];
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

export interface Hsl {
  /** 0 up to 360, not included. */
  h: number;
  /** 0 to 100. */
  s: number;
  /** 0 to 100. */
  l: number;
}

export function rgbToHsl(red: number, green: number, blue: number): Hsl {
  const r = red / 255;
  const g = green / 255;
  const b = blue / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return { h: 0, s: 0, l: l * 100 };
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
  else if (max === g) h = ((b - r) / d + 2) / 6;
  else h = ((r - g) / d + 4) / 6;
  return { h: h * 360, s: s * 100, l: l * 100 };
}

/** Brightness of a colour on the 0 to 255 scale. */
export function luma(red: number, green: number, blue: number): number {
  return 0.299 * red + 0.587 * green + 0.114 * blue;
}

// Each key with its direction: hue ascending, every other key descending.
const SORT_KEYS: Record<SortKey, { key: (c: Rgb) => number; ascending: boolean }> = {
  hue: { key: (c) => rgbToHsl(...c).h, ascending: true },
  brightness: { key: (c) => luma(...c), ascending: false },
  saturation: { key: (c) => rgbToHsl(...c).s, ascending: false },
  red: { key: (c) => c[0], ascending: false },
  green: { key: (c) => c[1], ascending: false },
  blue: { key: (c) => c[2], ascending: false },
};

export function isSortKey(value: string): value is SortKey {
  return Object.prototype.hasOwnProperty.call(SORT_KEYS, value);
}

/** A new list of the same colours, sorted stably by the key; equal keys keep their order. */
export function sortColors(colors: Rgb[], sortKey: SortKey): Rgb[] {
  const { key, ascending } = SORT_KEYS[sortKey];
  const keyed = colors.map((color) => ({ color, value: key(color) }));
  keyed.sort((a, b) => (ascending ? a.value - b.value : b.value - a.value));
  return keyed.map((k) => k.color);
}
