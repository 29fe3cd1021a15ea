import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { installFakeBridge } from "../test/fakeBridge";
import type { AppSettings } from "../types";
import { DEFAULT_SETTINGS } from "../useSettings";
import SettingsPanel from "./SettingsPanel";

const BLANK = "テンプレートを入力してください";

/** The panel over a settings copy that merges changes, as the page does. */
function renderPanel(initial: Partial<AppSettings> = {}) {
  const changes: Partial<AppSettings>[] = [];
  function Harness() {
    const [settings, setSettings] = useState<AppSettings>({ ...DEFAULT_SETTINGS, scaleFactor: 4, ...initial });
    return (
      <SettingsPanel
        settings={settings}
        effectiveColorCount={settings.paletteSize}
        onSettingsChange={(p) => {
          changes.push(p);
          setSettings((s) => ({ ...s, ...p }));
        }}
      />
    );
  }
  render(<Harness />);
  return changes;
}

const colorField = () => screen.getByLabelText("色数") as HTMLInputElement;
const up = () => screen.getByRole("button", { name: "色数を増やす" });
const down = () => screen.getByRole("button", { name: "色数を減らす" });

describe("template field", () => {
  test("an invalid template is shown as an error, has no preview and is still saved", async () => {
    const changes = renderPanel();
    const field = screen.getByPlaceholderText("{original}_{colors}");
    fireEvent.change(field, { target: { value: "\u3000" } });
    expect(changes).toEqual([{ filenameTemplate: "\u3000" }]);
    expect(field).toHaveClass("setting-input-error");
    expect(screen.getByText(BLANK)).toHaveClass("template-error-message");
    expect(screen.queryByText("プレビュー:")).toBeNull();
  });

  test("リセット is shown only while the template differs from the default", async () => {
    const changes = renderPanel({ filenameTemplate: "{original}_{colors} " });
    await userEvent.click(screen.getByRole("button", { name: "リセット" }));
    expect(changes).toEqual([{ filenameTemplate: "{original}_{colors}" }]);
    expect(screen.queryByRole("button", { name: "リセット" })).toBeNull();
    expect(screen.getByText("image_16.png")).toBeInTheDocument();
  });

  test("the preview carries the whole name as its tooltip, which a long name needs once it is cut", () => {
    const template = "{original}_{colors}_" + "x".repeat(80);
    renderPanel({ filenameTemplate: template });
    const name = `image_16_${"x".repeat(80)}.png`;
    expect(screen.getByText(name)).toHaveAttribute("title", name);
  });
});

describe("colour count", () => {
  test("typing accepts ASCII digits only and commits clamped numbers", async () => {
    const changes = renderPanel();
    const field = colorField();
    await userEvent.clear(field);
    await userEvent.type(field, "a１2");
    expect(field.value).toBe("2");
    expect(changes).toEqual([]);

    await userEvent.clear(field);
    await userEvent.type(field, "0{Enter}");
    expect(changes).toEqual([{ paletteSize: 1 }]);
    expect(field.value).toBe("1");
    expect(field).not.toHaveFocus();

    await userEvent.clear(field);
    await userEvent.type(field, "300");
    await userEvent.tab();
    expect(changes.at(-1)).toEqual({ paletteSize: 256 });

    await userEvent.clear(field);
    await userEvent.type(field, "007{Enter}");
    expect(changes.at(-1)).toEqual({ paletteSize: 7 });
    expect(field.value).toBe("7");
  });

  test("an emptied field restores the stored count and sends nothing", async () => {
    const changes = renderPanel({ paletteSize: 12 });
    await userEvent.clear(colorField());
    await userEvent.tab();
    expect(colorField().value).toBe("12");
    expect(changes).toEqual([]);
  });

  test("holding + steps at once, at 480 ms, then every 80 ms, and stops at 256", async () => {
    const changes = renderPanel({ paletteSize: 250 });
    vi.useFakeTimers();
    fireEvent.mouseDown(up());
    expect(changes).toEqual([{ paletteSize: 251 }]);
    act(() => vi.advanceTimersByTime(479));
    expect(changes).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(changes.at(-1)).toEqual({ paletteSize: 252 });
    act(() => vi.advanceTimersByTime(80 * 4));
    expect(changes.map((c) => c.paletteSize)).toEqual([251, 252, 253, 254, 255, 256]);
    expect(up()).toBeDisabled();
    act(() => vi.advanceTimersByTime(1000));
    expect(changes).toHaveLength(6);
    expect(colorField().value).toBe("256");
  });

  test("releasing or leaving the button ends the repeat", () => {
    const changes = renderPanel({ paletteSize: 10 });
    vi.useFakeTimers();
    fireEvent.mouseDown(down());
    fireEvent.mouseUp(down());
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.mouseDown(down());
    act(() => vi.advanceTimersByTime(480));
    fireEvent.mouseLeave(down());
    act(() => vi.advanceTimersByTime(1000));
    expect(changes.map((c) => c.paletteSize)).toEqual([9, 8, 7]);
  });

  test.each<[string, Partial<AppSettings>, boolean[]]>([
    ["a selected palette", { selectedPaletteId: "builtin:pico_8" }, [true, true, true]],
    ["scale-only mode", { scaleOnly: true }, [true, true, true]],
    ["the lower bound", { paletteSize: 1 }, [true, false, false]],
    ["the upper bound", { paletteSize: 256 }, [false, false, true]],
    ["a free count", { paletteSize: 16 }, [false, false, false]],
  ])("disabled controls with %s", (_, settings, [downOff, fieldOff, upOff]) => {
    renderPanel(settings);
    expect([down().hasAttribute("disabled"), colorField().disabled, up().hasAttribute("disabled")]).toEqual([
      downOff,
      fieldOff,
      upOff,
    ]);
    const group = colorField().closest(".setting-group")!;
    expect(group.classList.contains("setting-group-disabled")).toBe(fieldOff);
  });
});

test("grid, scale and scale-only send their values", async () => {
  const changes = renderPanel({ gridSize: 8 });
  const [grid, scale] = screen.getAllByRole("combobox");
  expect(grid.querySelectorAll("option")).toHaveLength(15);
  await userEvent.selectOptions(grid, "自動検出");
  await userEvent.selectOptions(grid, "16px");
  await userEvent.selectOptions(scale, "16x");
  await userEvent.click(screen.getByRole("checkbox", { name: "拡大のみ" }));
  expect(changes).toEqual([{ gridSize: null }, { gridSize: 16 }, { scaleFactor: 16 }, { scaleOnly: true }]);
  expect(grid).toBeDisabled();
});

test.each<[string, Partial<AppSettings>, number, string, string, Partial<AppSettings>]>([
  ["grid size", { gridSize: 13 }, 0, "13px", "自動検出", { gridSize: null }],
  ["scale factor", { scaleFactor: 20 }, 1, "20x", "2x", { scaleFactor: 2 }],
])("a stored %s that is not listed is shown until another is chosen", async (_, settings, at, shown, pick, change) => {
  const changes = renderPanel(settings);
  const select = screen.getAllByRole("combobox")[at] as HTMLSelectElement;
  const stored = select.selectedOptions[0];
  expect(stored).toHaveTextContent(shown);
  expect(stored).toBeDisabled();
  expect(stored.hidden).toBe(true);
  await userEvent.selectOptions(select, pick);
  expect(changes).toEqual([change]);
  expect([...select.options].map((o) => o.textContent)).not.toContain(shown);
});

describe("output folder", () => {
  test("a picked folder is sent; a cancelled dialog changes nothing", async () => {
    const fake = installFakeBridge().handle("plugin:dialog|open", () => null);
    const changes = renderPanel({ outputPath: "/old" });
    await userEvent.click(screen.getByRole("button", { name: "選択" }));
    expect(changes).toEqual([]);
    fake.handle("plugin:dialog|open", () => "/new");
    await userEvent.click(screen.getByRole("button", { name: "選択" }));
    expect(changes).toEqual([{ outputPath: "/new" }]);
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({ options: { directory: true, multiple: false } });
    expect(screen.getByDisplayValue("/new")).toHaveAttribute("readonly");
  });

  test("a failing dialog is written to the console", async () => {
    installFakeBridge().handle("plugin:dialog|open", () => {
      throw "no portal";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const changes = renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "選択" }));
    expect(log).toHaveBeenCalledWith("フォルダ選択エラー:", "no portal");
    expect(changes).toEqual([]);
  });
});
