// File-name templates: the checks the page makes and the example name it shows.

export const DEFAULT_FILENAME_TEMPLATE = "{original}_{colors}";

const PLACEHOLDERS = ["{original}", "{colors}", "{scale}", "{grid}"];

/** < > : " / \ | ? * and the control characters U+0000 to U+001F. */
// eslint-disable-next-line no-control-regex
const INVALID_FILENAME_CHARS = /[<>:"/\\|?*\u0000-\u001f]/;

export const INVALID_FILENAME_CHARS_TEXT = '< > : " / \\ | ? *';

export const RESERVED_DEVICE_NAMES = [
  "CON",
  "PRN",
  "AUX",
  "NUL",
  ...Array.from({ length: 9 }, (_, i) => `COM${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `LPT${i + 1}`),
];

function replaceAllLiteral(text: string, search: string, replacement: string): string {
  return text.split(search).join(replacement);
}

/** Empty, or white space and line terminators only. */
export function isBlankTemplate(template: string): boolean {
  return template.trim() === "";
}

/** True when the template, outside its placeholders, holds a character forbidden in file names. */
export function hasInvalidFilenameChars(template: string): boolean {
  let rest = template;
  for (const p of PLACEHOLDERS) rest = replaceAllLiteral(rest, p, "");
  return INVALID_FILENAME_CHARS.test(rest);
}

function asciiUpper(text: string): string {
  return text.replace(/[a-z]/g, (c) => c.toUpperCase());
}

/** The message for an unusable template, or null when it is valid. */
export function validateTemplate(template: string): string | null {
  if (isBlankTemplate(template)) return "テンプレートを入力してください";
  if (hasInvalidFilenameChars(template)) {
    return `使用できない文字が含まれています: ${INVALID_FILENAME_CHARS_TEXT}`;
  }
  const named = asciiUpper(template.replace(/\{[^}]+\}/g, "test"));
  if (RESERVED_DEVICE_NAMES.includes(named)) return "Windowsの予約語は使用できません";
  return null;
}

/** The example output name for the settings shown. */
export function previewFileName(
  template: string,
  colorCount: number,
  scaleFactor: number,
  gridSize: number | null,
): string {
  let name = replaceAllLiteral(template, "{original}", "image");
  name = replaceAllLiteral(name, "{colors}", String(colorCount));
  name = replaceAllLiteral(name, "{scale}", `${scaleFactor}x`);
  name = replaceAllLiteral(name, "{grid}", gridSize === null ? "autopx" : `${gridSize}px`);
  return `${name}.png`;
}

/** Whether the template may start a conversion (reserved names are only reported, not refused). */
export function isTemplateUsable(template: string): boolean {
  return !isBlankTemplate(template) && !hasInvalidFilenameChars(template);
}
