import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeBridge } from "../test/fakeBridge";
import { settle } from "../test/helpers";
import type { Palette, Rgb, UserPalette } from "../types";
import PaletteSelector, { type PaletteSelectorProps } from "./PaletteSelector";

const colors = (n: number): Rgb[] => Array.from({ length: n }, (_, i) => [i, 170, 255 - i]);
const bgb: Palette = { id: "builtin:bgb", name: "BGB", colors: colors(4), isBuiltin: true };
const mine: UserPalette = { id: "u1", name: "Mine", colors: colors(3) };

async function renderSelector(props: Partial<PaletteSelectorProps> = {}, builtins: Palette[] = [bgb]) {
  const fake = installFakeBridge().handle("get_builtin_palettes", () => builtins);
  const onPaletteSelect = vi.fn();
  const all: PaletteSelectorProps = {
    selectedPaletteId: null,
    userPalettes: [mine],
    paletteOrder: [],
    onPaletteSelect,
    onOpenManager: vi.fn(),
    ...props,
  };
  const view = render(<PaletteSelector {...all} />);
  await act(settle);
  return { fake, onPaletteSelect, view, all };
}

const openList = () => userEvent.click(screen.getByRole("button", { name: /カラーパレット/ }));
const rowNames = () => [...document.querySelectorAll(".palette-item-name")].map((e) => e.textContent);
const checkedRow = () =>
  document.querySelector<HTMLInputElement>(".palette-item input:checked")?.closest(".palette-item");

test("asks for the built-in palettes once and lists them with the user palettes, no-palette row first", async () => {
  const { fake, view, all } = await renderSelector({ paletteOrder: ["user:u1"] });
  view.rerender(<PaletteSelector {...all} userPalettes={[mine, { ...mine, id: "u2", name: "Two" }]} />);
  await openList();
  await openList();
  await openList();
  expect(fake.callsOf("get_builtin_palettes")).toHaveLength(1);
  expect(rowNames()).toEqual(["パレットなし（自動生成）", "Mine", "BGB", "Two"]);
  expect(screen.getByText("「色数」設定の数だけ色を生成")).toHaveClass("palette-item-description");
  expect(screen.getByText("(4色)")).toHaveClass("palette-item-count");
});

test("a new paletteOrder, as the manager saves it after a reorder, reorders the open list", async () => {
  const { view, all } = await renderSelector({ paletteOrder: ["user:u1"] });
  await openList();
  expect(rowNames()).toEqual(["パレットなし（自動生成）", "Mine", "BGB"]);
  view.rerender(<PaletteSelector {...all} paletteOrder={["builtin:bgb", "user:u1"]} />);
  expect(rowNames()).toEqual(["パレットなし（自動生成）", "BGB", "Mine"]);
});

test("a rejected list of built-in palettes leaves the user palettes alone", async () => {
  const log = vi.spyOn(console, "error").mockImplementation(() => {});
  installFakeBridge().handle("get_builtin_palettes", () => {
    throw "no palettes";
  });
  render(
    <PaletteSelector
      selectedPaletteId={null}
      userPalettes={[mine]}
      paletteOrder={[]}
      onPaletteSelect={vi.fn()}
      onOpenManager={vi.fn()}
    />,
  );
  await act(settle);
  expect(log).toHaveBeenCalledWith("内蔵パレットの読み込みに失敗:", "no palettes");
  await openList();
  expect(rowNames()).toEqual(["パレットなし（自動生成）", "Mine"]);
});

describe("swatch limits", () => {
  test.each([
    [8, 8, null],
    [9, 8, "+1"],
  ])("closed, a palette of %i colours shows %i swatches and %s", async (n, shown, more) => {
    await renderSelector({ userPalettes: [{ ...mine, colors: colors(n) }], selectedPaletteId: "user:u1" });
    expect(document.querySelectorAll(".palette-color-swatch-mini")).toHaveLength(shown);
    expect(document.querySelector(".palette-current-more")?.textContent ?? null).toBe(more);
  });

  test.each([
    [32, 32, null],
    [33, 32, "+1"],
  ])("open, a palette of %i colours shows %i swatches and %s", async (n, shown, more) => {
    await renderSelector({ userPalettes: [{ ...mine, colors: colors(n) }] }, []);
    await openList();
    expect(document.querySelectorAll(".palette-color-swatch")).toHaveLength(shown);
    expect(document.querySelector(".palette-colors-more")?.textContent ?? null).toBe(more);
  });

  test("swatches are painted as rgb(R, G, B)", async () => {
    await renderSelector({ userPalettes: [{ ...mine, colors: [[255, 170, 0]] }], selectedPaletteId: "user:u1" });
    expect(document.querySelector(".palette-color-swatch-mini")).toHaveAttribute(
      "style",
      "background-color: rgb(255, 170, 0);",
    );
  });
});

describe("the chosen palette", () => {
  test("none: the no-palette row is checked and the summary says so", async () => {
    await renderSelector();
    expect(screen.getByText("パレットなし（自動生成）")).toHaveClass("palette-current-name");
    await openList();
    expect(checkedRow()).toHaveTextContent("パレットなし（自動生成）");
    expect(document.querySelector(".palette-selector-current")).toBeNull();
  });

  test("an id naming no palette is shown as none and checks no row, and is left alone", async () => {
    const { onPaletteSelect } = await renderSelector({ selectedPaletteId: "user:deleted" });
    expect(screen.getByText("パレットなし（自動生成）")).toHaveClass("palette-current-name");
    await openList();
    expect(checkedRow()).toBeUndefined();
    expect(onPaletteSelect).not.toHaveBeenCalled();
  });

  test("a stored id with a doubled prefix is checked by its one-prefix entry id", async () => {
    await renderSelector({ userPalettes: [{ ...mine, id: "user:user:u1" }], selectedPaletteId: "user:u1" });
    expect(screen.getByText("Mine")).toHaveClass("palette-current-name");
    await openList();
    expect(checkedRow()).toHaveTextContent("Mine");
  });

  test("choosing an unchecked row reports its id and keeps the list open; the checked row does nothing", async () => {
    const { onPaletteSelect } = await renderSelector({ selectedPaletteId: "builtin:bgb" });
    await openList();
    expect(checkedRow()).toHaveClass("selected");
    await userEvent.click(screen.getByText("BGB"));
    expect(onPaletteSelect).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText("Mine"));
    await userEvent.click(screen.getByText("パレットなし（自動生成）"));
    expect(onPaletteSelect.mock.calls).toEqual([["user:u1"], [null]]);
    expect(document.querySelector(".palette-list")).not.toBeNull();
    expect(document.querySelector(".palette-selector")).toHaveClass("expanded");
  });
});
