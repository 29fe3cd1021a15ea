import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import App from "../App";
import { BACKEND_DEFAULTS, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { settle } from "../test/helpers";
import type { AppSettings, Palette, UserPalette } from "../types";

const bgb: Palette = {
  id: "builtin:bgb",
  name: "BGB",
  colors: [
    [8, 24, 32],
    [52, 104, 86],
  ],
  isBuiltin: true,
};
const u1: UserPalette = { id: "u1", name: "One", colors: [[1, 1, 1]] };
const u2: UserPalette = { id: "u2", name: "Two", colors: [[2, 2, 2]] };
const FILTERS = [{ name: "パレットファイル", extensions: ["pal"] }];

// ---- The manager inside the page: every action and the settings update it makes ----

async function renderPage(settings: Partial<AppSettings> = {}, dialogAnswers: unknown[] = []) {
  const fake = installFakeBridge(settings as Record<string, unknown>)
    .handle("get_builtin_palettes", () => [bgb])
    .handle("plugin:dialog|open", () => dialogAnswers.shift() ?? null)
    .handle("plugin:dialog|save", () => dialogAnswers.shift() ?? null);
  render(<App />);
  await screen.findByText(/^変換 \(/);
  await userEvent.click(screen.getByRole("button", { name: "パレット管理" }));
  await screen.findByRole("dialog", { name: "パレット管理" });
  await act(settle);
  return fake;
}

const saves = (fake: FakeBridge) => fake.callsOf("save_settings").map((a) => a.settings as AppSettings);
const manager = () => screen.getByRole("dialog", { name: "パレット管理" });
const itemNames = () => [...document.querySelectorAll(".palette-manager-item-name")].map((e) => e.textContent);
const item = (name: string) =>
  [...document.querySelectorAll<HTMLElement>(".palette-manager-item")].find(
    (e) => e.querySelector(".palette-manager-item-name")?.textContent === name,
  )!;
const clickAction = (name: string, action: string) =>
  userEvent.click(within(item(name)).getByRole("button", { name: action }));
const errorLine = () => document.querySelector(".palette-manager-error")?.textContent ?? null;
const importButton = () => screen.getByRole("button", { name: ".palファイルをインポート" });

describe("import", () => {
  test("asks for one palette file, adds its palette at the head of the list and saves once", async () => {
    const fake = await renderPage({ userPalettes: [u1], selectedPaletteId: "user:u1" }, ["/pals/Sunset.PAL"]);
    fake.handle("import_palette", ({ name }) => ({ id: "new", name, colors: [[9, 9, 9]] }));
    await userEvent.click(importButton());
    expect(fake.callsOf("plugin:dialog|open")).toEqual([{ options: { multiple: false, filters: FILTERS } }]);
    expect(fake.callsOf("import_palette")).toEqual([{ path: "/pals/Sunset.PAL", name: "Sunset" }]);
    const [saved] = saves(fake);
    expect(saves(fake)).toHaveLength(1);
    expect(saved.userPalettes).toEqual([u1, { id: "new", name: "Sunset", colors: [[9, 9, 9]] }]);
    expect(saved.paletteOrder).toEqual(["user:new"]);
    expect(saved.selectedPaletteId).toBe("user:u1");
    expect(itemNames()).toEqual(["Sunset", "BGB", "One"]);
  });

  test.each([
    ["C:\\pals\\Retro.pal", "Retro"],
    ["/pals/.pal", "新しいパレット"],
  ])("%s is imported as %s", async (path, name) => {
    const fake = await renderPage({}, [path]);
    fake.hold("import_palette");
    await userEvent.click(importButton());
    expect(fake.callsOf("import_palette")).toEqual([{ path, name }]);
  });

  test("a cancelled dialog calls nothing", async () => {
    const fake = await renderPage({}, [null]);
    await userEvent.click(importButton());
    expect(fake.callsOf("import_palette")).toHaveLength(0);
    expect(saves(fake)).toHaveLength(0);
  });

  test("two imports that overlap both keep their palettes", async () => {
    const fake = await renderPage({ userPalettes: [u1], paletteOrder: ["user:u1"] }, ["/p/a.pal", "/p/b.pal"]);
    fake.hold("import_palette");
    await userEvent.click(importButton());
    await userEvent.click(importButton());
    expect(fake.callsOf("import_palette")).toHaveLength(2);
    // Both answers arrive before the page renders again.
    await act(async () => {
      fake.answer("import_palette", { id: "a", name: "a", colors: [] });
      fake.answer("import_palette", { id: "b", name: "b", colors: [] });
      await settle();
    });
    const all = saves(fake);
    expect(all).toHaveLength(2);
    expect(all[1].userPalettes.map((p) => p.id)).toEqual(["u1", "a", "b"]);
    expect(all[1].paletteOrder).toEqual(["user:b", "user:a", "user:u1"]);
  });
});

test("the error line shows a rejection, outlives closing and clears when the next action begins", async () => {
  const fake = await renderPage({}, ["/p/bad.pal", null]);
  fake.handle("import_palette", () => {
    throw "パレット形式エラー: JASC-PALヘッダーがありません";
  });
  await userEvent.click(importButton());
  expect(errorLine()).toBe("パレット形式エラー: JASC-PALヘッダーがありません");
  expect(saves(fake)).toHaveLength(0);

  await userEvent.click(within(manager()).getByRole("button", { name: "×" }));
  expect(screen.queryByRole("dialog", { name: "パレット管理" })).toBeNull();
  const asked = fake.callsOf("get_builtin_palettes").length;
  await userEvent.click(screen.getByRole("button", { name: "パレット管理" }));
  expect(errorLine()).toBe("パレット形式エラー: JASC-PALヘッダーがありません");
  // Each opening asks for the built-in palettes again.
  expect(fake.callsOf("get_builtin_palettes")).toHaveLength(asked + 1);

  // The next import clears it as it begins, even though its dialog is then cancelled.
  await userEvent.click(importButton());
  expect(errorLine()).toBeNull();
});

test.each([
  ["an export", () => clickAction("BGB", "保存")],
  [
    "a create",
    async () => {
      await userEvent.click(screen.getByRole("button", { name: "+ 新規作成" }));
      await userEvent.click(screen.getByRole("button", { name: "作成" }));
    },
  ],
])("the error line clears when %s begins", async (_, begin) => {
  const fake = await renderPage({}, ["/p/bad.pal"]);
  fake.handle("import_palette", () => {
    throw "パレット形式エラー";
  });
  fake.hold("create_palette");
  await userEvent.click(importButton());
  expect(errorLine()).toBe("パレット形式エラー");
  // The save dialog of the export is cancelled; the create waits for the back end.
  await begin();
  expect(errorLine()).toBeNull();
});

describe("new palettes", () => {
  test("create opens the new-palette dialog and adds the palette last in the list, first in the order", async () => {
    const fake = await renderPage({ userPalettes: [u1], paletteOrder: ["user:u1", "builtin:bgb"] });
    fake.handle("create_palette", ({ name, colors }) => ({ id: "c", name, colors }));
    await userEvent.click(screen.getByRole("button", { name: "+ 新規作成" }));
    const dialog = screen.getByRole("dialog", { name: "新規パレット作成" });
    expect(within(dialog).getByLabelText("タイトル:")).toHaveValue("新しいパレット");
    expect(dialog.querySelector<HTMLInputElement>(".palette-edit-color-input")!.value).toBe("#ffffff");

    await userEvent.click(within(dialog).getByRole("button", { name: "作成" }));
    expect(fake.callsOf("create_palette")).toEqual([{ name: "新しいパレット", colors: [[255, 255, 255]] }]);
    expect(saves(fake)).toHaveLength(1);
    expect(saves(fake)[0].userPalettes.map((p) => p.id)).toEqual(["u1", "c"]);
    expect(saves(fake)[0].paletteOrder).toEqual(["user:c", "user:u1", "builtin:bgb"]);
    expect(screen.queryByRole("dialog", { name: "新規パレット作成" })).toBeNull();
  });

  test("a rejected create shows the error and leaves the dialog open with its entries", async () => {
    const fake = await renderPage();
    fake.handle("create_palette", () => {
      throw "作成できません";
    });
    await userEvent.click(screen.getByRole("button", { name: "+ 新規作成" }));
    const dialog = screen.getByRole("dialog", { name: "新規パレット作成" });
    await userEvent.type(within(dialog).getByLabelText("タイトル:"), "!");
    await userEvent.click(within(dialog).getByRole("button", { name: "作成" }));
    expect(errorLine()).toBe("作成できません");
    expect(within(dialog).getByLabelText("タイトル:")).toHaveValue("新しいパレット!");
    expect(saves(fake)).toHaveLength(0);
  });

  test("編集 on a built-in palette saves a copy and leaves the built-in one", async () => {
    const fake = await renderPage();
    fake.handle("create_palette", ({ name, colors }) => ({ id: "copy", name, colors }));
    await clickAction("BGB", "編集");
    const dialog = screen.getByRole("dialog", { name: "新規パレット作成" });
    expect(within(dialog).getByLabelText("タイトル:")).toHaveValue("BGB (カスタム)");
    await userEvent.click(within(dialog).getByRole("button", { name: "コピーして保存" }));
    expect(fake.callsOf("create_palette")).toEqual([{ name: "BGB (カスタム)", colors: bgb.colors }]);
    expect(saves(fake)).toHaveLength(1);
    expect(itemNames()).toEqual(["BGB (カスタム)", "BGB"]);
  });
});

test.each([
  ["作成", () => userEvent.click(screen.getByRole("button", { name: "+ 新規作成" }))],
  ["コピーして保存", () => clickAction("BGB", "編集")],
])("%s clicked twice while the back end makes the palette adds one palette", async (label, open) => {
  const fake = await renderPage();
  fake.hold("create_palette");
  await open();
  const save = screen.getByRole("button", { name: label });
  await userEvent.click(save);
  await userEvent.click(save);
  expect(fake.callsOf("create_palette")).toHaveLength(1);
  await act(async () => fake.answer("create_palette", { id: "c", name: "C", colors: [[1, 2, 3]] }));
  expect(saves(fake)).toHaveLength(1);
  expect(saves(fake)[0].userPalettes.map((p) => p.id)).toEqual(["c"]);
  expect(screen.queryByRole("dialog", { name: "新規パレット作成" })).toBeNull();
});

test("editing a user palette changes only its name and colours, in one save and without a command", async () => {
  const before: Partial<AppSettings> = {
    userPalettes: [u1, u2],
    paletteOrder: ["user:u2"],
    selectedPaletteId: "user:u1",
  };
  const fake = await renderPage(before);
  const callsBefore = fake.calls.length;
  await clickAction("Two", "編集");
  const dialog = screen.getByRole("dialog", { name: "パレット編集" });
  await userEvent.clear(within(dialog).getByLabelText("タイトル:"));
  await userEvent.type(within(dialog).getByLabelText("タイトル:"), "Renamed");
  await userEvent.click(within(dialog).getByTitle("色を追加"));
  await userEvent.click(within(dialog).getByRole("button", { name: "保存" }));
  expect(fake.calls.slice(callsBefore).map((c) => c.cmd)).toEqual(["save_settings"]);
  expect(saves(fake)).toEqual([
    {
      ...BACKEND_DEFAULTS,
      ...before,
      userPalettes: [
        u1,
        {
          id: "u2",
          name: "Renamed",
          colors: [
            [2, 2, 2],
            [255, 255, 255],
          ],
        },
      ],
    },
  ]);
});

test.each([
  ["編集 changes every stored palette of that id, with or without its prefix", "編集"],
  ["削除 removes every stored palette of that id, with or without its prefix", "削除"],
])("%s", async (_, action) => {
  const prefixed: UserPalette = { id: "user:u1", name: "One again", colors: [[3, 3, 3]] };
  const fake = await renderPage({
    userPalettes: [u1, prefixed, u2],
    paletteOrder: ["user:u2", "user:u1", "user:user:u1", "builtin:bgb"],
  });
  await clickAction("One", action);
  if (action === "編集") {
    const dialog = screen.getByRole("dialog", { name: "パレット編集" });
    await userEvent.type(within(dialog).getByLabelText("タイトル:"), "!");
    await userEvent.click(within(dialog).getByRole("button", { name: "保存" }));
    expect(saves(fake)[0].userPalettes).toEqual([
      { ...u1, name: "One!" },
      { ...prefixed, name: "One!", colors: u1.colors },
      u2,
    ]);
  } else {
    await userEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "削除" }));
    expect(saves(fake)[0]).toMatchObject({ userPalettes: [u2], paletteOrder: ["user:u2", "builtin:bgb"] });
  }
  expect(saves(fake)).toHaveLength(1);
});

describe("export", () => {
  test("offers the palette's name as the file name and writes its colours", async () => {
    const fake = await renderPage({}, ["/out/BGB.pal"]);
    fake.handle("export_palette", () => null);
    await clickAction("BGB", "保存");
    expect(fake.callsOf("plugin:dialog|save")).toEqual([{ options: { defaultPath: "BGB.pal", filters: FILTERS } }]);
    expect(fake.callsOf("export_palette")).toEqual([{ path: "/out/BGB.pal", colors: bgb.colors }]);
    expect(saves(fake)).toHaveLength(0);
  });

  test("a cancelled dialog writes nothing; a failed write shows on the error line", async () => {
    const fake = await renderPage({}, [null, "/nowhere/BGB.pal"]);
    fake.handle("export_palette", () => {
      throw "ファイル読み込みエラー: No such file or directory (os error 2)";
    });
    await clickAction("BGB", "保存");
    expect(fake.callsOf("export_palette")).toHaveLength(0);
    await clickAction("BGB", "保存");
    expect(errorLine()).toBe("ファイル読み込みエラー: No such file or directory (os error 2)");
  });
});

describe("delete", () => {
  test.each([
    ["the selected palette clears the selection", "user:u1", null],
    ["the selected palette named with a doubled prefix clears it too", "user:user:u1", null],
    ["another palette leaves the selection", "user:u2", "user:u2"],
  ])("deleting %s", async (_, selected, after) => {
    const fake = await renderPage({
      userPalettes: [u1, u2],
      paletteOrder: ["user:u2", "user:u1", "builtin:bgb"],
      selectedPaletteId: selected,
    });
    await clickAction("One", "削除");
    expect(screen.getByText("「One」を削除しますか？")).toHaveClass("palette-delete-message");
    await userEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "削除" }));
    expect(saves(fake)).toHaveLength(1);
    expect(saves(fake)[0]).toMatchObject({
      userPalettes: [u2],
      paletteOrder: ["user:u2", "builtin:bgb"],
      selectedPaletteId: after,
    });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  test("cancelling by the button or by the backdrop changes nothing", async () => {
    const fake = await renderPage({ userPalettes: [u1] });
    await clickAction("One", "削除");
    await userEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "キャンセル" }));
    await clickAction("One", "削除");
    await userEvent.click(document.querySelector(".palette-delete-overlay")!);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(saves(fake)).toHaveLength(0);
    expect(manager()).toBeInTheDocument();
  });
});

test("a click on the backdrop closes the manager, one inside it does not", async () => {
  await renderPage();
  await userEvent.click(manager());
  expect(manager()).toBeInTheDocument();
  await userEvent.click(document.querySelector(".dialog-overlay")!);
  expect(screen.queryByRole("dialog", { name: "パレット管理" })).toBeNull();
});
