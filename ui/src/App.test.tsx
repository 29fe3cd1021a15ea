import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { convertButton, dropOnWindow, renderApp, withImageCommands } from "./test/helpers";

const ready = { outputPath: "/out" };

describe("convert button", () => {
  test.each([
    ["an empty output folder", { outputPath: "" }],
    ["a blank template", { ...ready, filenameTemplate: "  " }],
    ["a ':' outside the placeholders", { ...ready, filenameTemplate: "{original}:{colors}" }],
  ])("stays disabled with %s", async (_, settings) => {
    const fake = await renderApp(settings);
    await dropOnWindow(fake, ["/in/a.png"]);
    expect(convertButton()).toHaveTextContent("変換 (1枚)");
    expect(convertButton()).toBeDisabled();
  });

  test("is enabled for a reserved device name while the panel reports it", async () => {
    const fake = await renderApp({ ...ready, filenameTemplate: "CON" });
    await dropOnWindow(fake, ["/in/a.png"]);
    expect(screen.getByText("Windowsの予約語は使用できません")).toBeInTheDocument();
    expect(convertButton()).toBeEnabled();
  });

  test("counts images in file mode and ticked folders in batch mode", async () => {
    await renderApp(ready);
    expect(convertButton()).toHaveTextContent("変換 (0枚)");
    expect(convertButton()).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "一括バッチ" }));
    expect(convertButton()).toHaveTextContent("一括変換 (0フォルダ)");
    expect(convertButton()).toBeDisabled();
    expect(screen.getByRole("button", { name: "一括バッチ" })).toHaveClass("tab-button", "active");
  });
});

describe("image list", () => {
  const shown = () => screen.getAllByRole("img").map((i) => i.getAttribute("alt"));

  test("keeps duplicates of one drop, skips paths already listed, a click removes only its tile", async () => {
    const fake = await renderApp(ready);
    await dropOnWindow(fake, ["/in/a.png", "/in/a.png", "/in/b.png"]);
    expect(screen.getByText("画像一覧 (3件)")).toBeInTheDocument();

    await dropOnWindow(fake, ["/in/b.png", "/in/c.png"]);
    expect(shown()).toEqual(["a.png", "a.png", "b.png", "c.png"]);

    const tiles = document.querySelectorAll(".image-thumbnail");
    expect(tiles[1].getAttribute("title")).toBe("a.png\nクリックで削除");
    await userEvent.click(tiles[1]);
    expect(shown()).toEqual(["a.png", "b.png", "c.png"]);

    await userEvent.click(screen.getByRole("button", { name: "全クリア" }));
    expect(screen.getByText("画像を追加してください")).toBeInTheDocument();
  });

  test("two files of the same name and size: a click removes the clicked one, the other keeps its picture", async () => {
    const fake = await renderApp(ready);
    withImageCommands(fake, { "/one/tile.png": 277, "/two/tile.png": 277 });
    await dropOnWindow(fake, ["/one/tile.png", "/two/tile.png"]);
    const pictures = () => screen.getAllByRole("img").map((i) => atob(i.getAttribute("src")!.split(",")[1]));
    await waitFor(() => expect(pictures()).toEqual(["/one/tile.png", "/two/tile.png"]));

    await userEvent.click(document.querySelectorAll(".image-thumbnail")[0]);
    expect(pictures()).toEqual(["/two/tile.png"]);
    await userEvent.click(convertButton());
    expect(fake.callsOf("convert_images")[0].imagePaths).toEqual(["/two/tile.png"]);
  });

  test("a path picked twice in one dialog is listed once", async () => {
    const fake = await renderApp(ready);
    fake.handle("plugin:dialog|open", () => ["/in/a.png", "/in/b.png", "/in/a.png"]);
    await userEvent.click(document.querySelector(".drop-zone")!);
    await waitFor(() => expect(shown()).toEqual(["a.png", "b.png"]));
  });

  test("a drop while batch mode is active adds nothing here", async () => {
    const fake = await renderApp(ready);
    await userEvent.click(screen.getByRole("button", { name: "一括バッチ" }));
    await dropOnWindow(fake, ["/in/a.png"]);
    expect(fake.callsOf("expand_paths")).toHaveLength(0);
    expect(screen.getByText("画像一覧 (0件)")).toBeInTheDocument();
  });
});

describe("dropped palette files", () => {
  test("two files dropped together are both kept; the last one is selected and first", async () => {
    const existing = { id: "e", name: "E", colors: [[0, 0, 0]] };
    const fake = await renderApp({ ...ready, userPalettes: [existing], paletteOrder: ["user:e"] });
    fake.hold("import_palette");
    await dropOnWindow(fake, ["/p/one.pal", "/p/two.pal"]);
    expect(fake.callsOf("import_palette")).toEqual([{ path: "/p/one.pal", name: "one" }]);
    await act(async () => fake.answer("import_palette", { id: "1", name: "one", colors: [[1, 1, 1]] }));
    expect(fake.callsOf("import_palette")[1]).toEqual({ path: "/p/two.pal", name: "two" });
    await act(async () => fake.answer("import_palette", { id: "2", name: "two", colors: [[2, 2, 2]] }));

    const last = fake.callsOf("save_settings").at(-1)!.settings as Record<string, unknown>;
    expect((last.userPalettes as { id: string }[]).map((p) => p.id)).toEqual(["e", "1", "2"]);
    expect(last.selectedPaletteId).toBe("user:2");
    expect(last.paletteOrder).toEqual(["user:2", "user:1", "user:e"]);
    expect(screen.getByText('パレット "two.pal" をインポートしました')).toBeInTheDocument();
  });
});

test.each([
  ["dark", "ライトモードに切り替え", "light"],
  ["light", "ダークモードに切り替え", "dark"],
  ["an unknown theme", "ダークモードに切り替え", "dark"],
])("the theme toggle on %s shows %s and saves %s", async (theme, tooltip, saved) => {
  const fake = await renderApp({ theme: theme === "an unknown theme" ? "sepia" : theme });
  const toggle = screen.getByTitle(tooltip);
  // Of the two icons only the sun has a circle; the moon is one path.
  expect(toggle.querySelector("circle") !== null).toBe(theme === "dark");
  fireEvent.click(toggle);
  expect((fake.callsOf("save_settings")[0].settings as { theme: string }).theme).toBe(saved);
  expect(document.documentElement.dataset.theme).toBe(saved);
  expect(screen.getByTitle(saved === "dark" ? "ライトモードに切り替え" : "ダークモードに切り替え")).toBeInTheDocument();
});

test("a palette's size is previewed but the run still passes paletteSize", async () => {
  const palette = {
    id: "u1",
    name: "Mine",
    colors: [
      [0, 0, 0],
      [1, 1, 1],
      [2, 2, 2],
    ],
  };
  const fake = await renderApp({ ...ready, userPalettes: [palette], selectedPaletteId: "user:u1" });
  fake.handle("convert_images", () => ({ success: 1, failed: 0, skipped: 0, failureLogs: [] }));
  expect(screen.getByText("image_3.png")).toBeInTheDocument();
  expect(screen.getByText("（パレット使用時は無効）")).toBeInTheDocument();
  await dropOnWindow(fake, ["/in/a.png"]);
  await userEvent.click(convertButton());
  expect(fake.callsOf("convert_images")[0]).toMatchObject({ paletteSize: 16, paletteId: "user:u1" });
});
