import { previewFileName, validateTemplate } from "./template";

const BLANK = "テンプレートを入力してください";
const CHARS = '使用できない文字が含まれています: < > : " / \\ | ? *';
const RESERVED = "Windowsの予約語は使用できません";

test.each<[string, string | null]>([
  ["", BLANK],
  ["\u3000\u3000", BLANK],
  [" \n\u00a0", BLANK],
  ["{original}:{colors}", CHARS],
  ["{original}?", CHARS],
  ["a\tb", CHARS],
  ["{original}{foo}", null],
  ["CON", RESERVED],
  ["con", RESERVED],
  ["Lpt9", RESERVED],
  ["{CON}", null],
  ["COM0", null],
  ["CON_{colors}", null],
  ["{original}_{colors}", null],
])("validateTemplate(%j)", (template, message) => {
  expect(validateTemplate(template)).toBe(message);
});

test.each<[string, number | null, string]>([
  ["{original}_{colors}_{scale}_{grid}", null, "image_16_4x_autopx.png"],
  ["{original}_{colors}_{scale}_{grid}", 8, "image_16_4x_8px.png"],
  ["{original}{foo}", null, "image{foo}.png"],
  ["$&{colors}$1", null, "$&16$1.png"],
])("previewFileName(%j, grid %j)", (template, grid, name) => {
  expect(previewFileName(template, 16, 4, grid)).toBe(name);
});
