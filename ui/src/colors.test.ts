import { hexToRgb, luma, rgbToHex, rgbToHsl, sortColors } from "./colors";
import type { Rgb } from "./types";

test.each([
  [[255, 170, 0], "#ffaa00"],
  [[1, 2, 3], "#010203"],
])("rgbToHex(%j) is %s", (rgb, hex) => {
  expect(rgbToHex(rgb as Rgb)).toBe(hex);
});

test.each([
  ["#FFAA00", [255, 170, 0]],
  ["ffaa00", [255, 170, 0]],
  ["#fa0", [0, 0, 0]],
  ["##ffaa00", [0, 0, 0]],
  ["#ffaa00 ", [0, 0, 0]],
  ["#ffaa0g", [0, 0, 0]],
  ["", [0, 0, 0]],
])("hexToRgb(%j) is %j", (text, rgb) => {
  expect(hexToRgb(text)).toEqual(rgb);
});

test.each([
  ["red", [255, 0, 0], { h: 0, s: 100, l: 50 }],
  ["blue", [0, 0, 255], { h: 240, s: 100, l: 50 }],
  ["orange", [255, 170, 0], { h: 40, s: 100, l: 50 }],
  ["grey", [128, 128, 128], { h: 0, s: 0, l: 50.196 }],
  ["a light colour (the other saturation branch)", [255, 200, 200], { h: 0, s: 100, l: 89.216 }],
  ["a pink, red highest and green below blue (the hue wraps)", [255, 0, 128], { h: 329.882, s: 100, l: 50 }],
])("rgbToHsl of %s", (_, rgb, hsl) => {
  const got = rgbToHsl(...(rgb as Rgb));
  expect(got.h).toBeCloseTo(hsl.h, 3);
  expect(got.s).toBeCloseTo(hsl.s, 3);
  expect(got.l).toBeCloseTo(hsl.l, 3);
});

const grey: Rgb = [128, 128, 128];
const red: Rgb = [255, 0, 0];
const green: Rgb = [0, 255, 0];
const blue: Rgb = [0, 0, 255];

test("luma weighs the channels", () => {
  expect(luma(...green)).toBeCloseTo(149.685, 9);
  expect(luma(...red)).toBeCloseTo(76.245, 9);
  expect(luma(...blue)).toBeCloseTo(29.07, 9);
});

test.each([
  [
    "hue, ascending; grey and red share hue 0 and keep their order",
    [grey, red, blue, green],
    "hue",
    [grey, red, green, blue],
  ],
  ["brightness, descending", [blue, red, green], "brightness", [green, red, blue]],
  ["red, descending; ties keep their order", [blue, red, green], "red", [red, blue, green]],
  ["saturation, descending", [grey, red], "saturation", [red, grey]],
  ["blue, descending", [red, blue, green], "blue", [blue, red, green]],
] as const)("sortColors by %s", (_, colors, key, sorted) => {
  const input = [...colors];
  expect(sortColors(input, key)).toEqual(sorted);
  expect(input).toEqual(colors);
});
