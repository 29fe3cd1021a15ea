import { buildPaletteList, effectiveColorCount, paletteNameFromPath, stripUserPrefix } from "./palettes";
import { DEFAULT_SETTINGS } from "./useSettings";
import type { Palette, Rgb, UserPalette } from "./types";

const builtin = (key: string): Palette => ({ id: `builtin:${key}`, name: key, colors: [[1, 2, 3]], isBuiltin: true });
const user = (id: string): UserPalette => ({ id, name: id, colors: [[4, 5, 6]] });

const builtins = [builtin("x"), builtin("y"), builtin("z")];
const users = [user("a"), user("b")];

test.each([
  [
    "an empty order lists the built-in palettes, then the user palettes",
    [],
    ["builtin:x", "builtin:y", "builtin:z", "user:a", "user:b"],
  ],
  [
    "listed ids come first in their order, the rest follow as for an empty order",
    ["user:b", "builtin:y"],
    ["user:b", "builtin:y", "builtin:x", "builtin:z", "user:a"],
  ],
  [
    "an id listed twice takes its later place",
    ["user:a", "builtin:z", "user:a"],
    ["builtin:z", "user:a", "builtin:x", "builtin:y", "user:b"],
  ],
  [
    "ids that name no palette change nothing",
    ["user:gone", "builtin:nope"],
    ["builtin:x", "builtin:y", "builtin:z", "user:a", "user:b"],
  ],
  ["a bare stored id in the order names no entry", ["b"], ["builtin:x", "builtin:y", "builtin:z", "user:a", "user:b"]],
])("%s", (_, order, ids) => {
  expect(buildPaletteList(builtins, users, order).map((p) => p.id)).toEqual(ids);
});

test("entries: built-in ids get their prefix, user ids exactly one", () => {
  const list = buildPaletteList(
    [{ id: "bare", name: "Bare", colors: [], isBuiltin: true }],
    [{ id: "user:user:u1", name: "Mine", colors: [[9, 9, 9]] }],
    [],
  );
  expect(list).toEqual([
    { id: "builtin:bare", name: "Bare", colors: [], isBuiltin: true },
    { id: "user:u1", name: "Mine", colors: [[9, 9, 9]], isBuiltin: false },
  ]);
});

test.each([
  ["user:user:abc", "abc"],
  ["user:", ""],
  ["User:abc", "User:abc"],
  [" user:abc", " user:abc"],
  ["builtin:bgb", "builtin:bgb"],
])("stripUserPrefix(%j) is %j", (id, stripped) => {
  expect(stripUserPrefix(id)).toBe(stripped);
});

test.each([
  ["/p/Retro.pal", "Retro"],
  ["C:\\p\\Dark.PAL", "Dark"],
  ["/p/.pal", ""],
  ["/p/", "Imported"],
  ["/p/name.pal.txt", "name.pal.txt"],
])("%s dropped is imported under the name %j", (path, name) => {
  expect(paletteNameFromPath(path)).toBe(name);
});

describe("effectiveColorCount", () => {
  const greys = (n: number): Rgb[] => Array.from({ length: n }, (_, i) => [i, i, i]);
  const three: UserPalette = { id: "u3", name: "Three", colors: greys(3) };
  const twice: UserPalette = { id: "user:u2", name: "Two", colors: greys(2) };
  const bare: Palette = { id: "bare", name: "Bare", colors: greys(4), isBuiltin: true };
  const settings = { ...DEFAULT_SETTINGS, paletteSize: 16, userPalettes: [three, twice] };

  test.each<[string, string | null, number]>([
    ["no palette", null, 16],
    ["an empty id", "", 16],
    ["a user palette", "user:u3", 3],
    ["the text after one prefix, matched exactly", "user:user:u2", 2],
    ["a user id with its prefix stripped twice", "user:user:u3", 16],
    ["a built-in key without its prefix in the list", "builtin:bare", 4],
    ["a built-in key with its prefix in the list", "builtin:x", 1],
    ["an unknown palette", "builtin:nope", 16],
    ["an id of neither kind", "u3", 16],
  ])("%s", (_, id, count) => {
    expect(effectiveColorCount({ ...settings, selectedPaletteId: id }, [bare, builtin("x")])).toBe(count);
  });
});
