import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { convertButton, dropOnWindow, renderApp } from "./test/helpers";

// The run is driven as the user drives it: from the page's convert button and the conversion dialog.

const ready = { outputPath: "/out" };

describe("a conversion run", () => {
  async function startRun(settings: Record<string, unknown> = {}) {
    const fake = await renderApp({ ...ready, ...settings });
    fake.hold("convert_images");
    await dropOnWindow(fake, ["/in/a.png", "/in/b.png"]);
    await userEvent.click(convertButton());
    await waitFor(() => expect(fake.isWaiting("convert_images")).toBe(true));
    return fake;
  }

  test("subscribes first, calls the command with the settings, follows progress and shows the result", async () => {
    const fake = await startRun({
      paletteSize: 24,
      scaleFactor: 3,
      gridSize: 8,
      selectedPaletteId: "builtin:gameboy",
    });
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("変換中")).toBeInTheDocument();
    expect(dialog.querySelector(".progress-text")).toHaveTextContent("0 / 2(0%)");
    expect(convertButton()).toHaveTextContent("変換中...");
    expect(convertButton()).toBeDisabled();
    expect(screen.getByRole("button", { name: "ファイル選択" })).toBeDisabled();

    expect(fake.listenerCount("conversion-progress")).toBe(1);
    expect(fake.callsOf("convert_images")).toEqual([
      {
        imagePaths: ["/in/a.png", "/in/b.png"],
        outputPath: "/out",
        paletteSize: 24,
        scaleFactor: 3,
        filenameTemplate: "{original}_{colors}",
        gridSize: 8,
        paletteId: "builtin:gameboy",
        scaleOnly: false,
      },
    ]);

    await act(async () => fake.emit("conversion-progress", { current: 1, total: 2, currentFile: "b.png" }));
    expect(dialog.querySelector(".progress-text")).toHaveTextContent("1 / 2(50%)");
    expect(within(dialog).getByText("b.png")).toHaveClass("progress-file");

    await act(async () =>
      fake.answer("convert_images", {
        success: 1,
        failed: 1,
        skipped: 0,
        failureLogs: [{ fileName: "b.png", reason: "画像エラー: broken" }],
      }),
    );
    expect(within(dialog).getByText("変換完了")).toBeInTheDocument();
    expect(within(dialog).getByText("画像エラー: broken")).toHaveClass("failure-log-reason");
    expect(fake.listenerCount("conversion-progress")).toBe(0);
    expect(convertButton()).toBeEnabled();

    await userEvent.click(within(dialog).getByRole("button", { name: "閉じる" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("pause and resume follow the answers; a refused pause changes nothing", async () => {
    const fake = await startRun();
    fake.handle("pause_conversion", () => null).handle("resume_conversion", () => null);
    const dialog = screen.getByRole("dialog");

    await userEvent.click(within(dialog).getByRole("button", { name: "一時停止" }));
    expect(fake.callsOf("pause_conversion")).toHaveLength(1);
    expect(within(dialog).getByText("一時停止中")).toBeInTheDocument();
    expect(dialog.querySelector(".progress-bar")).toHaveClass("paused");

    await userEvent.click(within(dialog).getByRole("button", { name: "再開" }));
    expect(fake.callsOf("resume_conversion")).toHaveLength(1);
    expect(within(dialog).getByText("変換中")).toBeInTheDocument();

    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handle("pause_conversion", () => {
      throw "refused";
    });
    await userEvent.click(within(dialog).getByRole("button", { name: "一時停止" }));
    expect(within(dialog).getByText("変換中")).toBeInTheDocument();
  });

  test("after a cancel the progress stays until the job answers with the skipped images", async () => {
    const fake = await startRun();
    fake.handle("cancel_conversion", () => null);
    const dialog = screen.getByRole("dialog");
    await userEvent.click(within(dialog).getByRole("button", { name: "キャンセル" }));
    expect(fake.callsOf("cancel_conversion")).toHaveLength(1);
    expect(within(dialog).getByText("変換中")).toBeInTheDocument();

    await act(async () => fake.answer("convert_images", { success: 1, failed: 0, skipped: 1, failureLogs: [] }));
    expect(within(dialog).getByText("変換完了")).toBeInTheDocument();
    expect(within(dialog).getByText("スキップ")).toBeInTheDocument();
    expect(dialog.querySelector(".failure-logs")).toBeNull();
  });

  test("a rejected run shows the error face with the rejection's text", async () => {
    const fake = await startRun();
    await act(async () => fake.reject("convert_images", "出力フォルダを作成できません: denied"));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("変換エラー")).toBeInTheDocument();
    expect(within(dialog).getByText("出力フォルダを作成できません: denied")).toBeInTheDocument();
    expect(fake.listenerCount("conversion-progress")).toBe(0);
  });

  test("opening the output folder closes the dialog even when it fails", async () => {
    const fake = await startRun();
    fake.handle("open_folder", () => {
      throw "no such folder";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => fake.answer("convert_images", { success: 2, failed: 0, skipped: 0, failureLogs: [] }));
    await userEvent.click(screen.getByRole("button", { name: "フォルダを開く" }));
    expect(fake.callsOf("open_folder")).toEqual([{ path: "/out" }]);
    expect(log).toHaveBeenCalledWith("フォルダを開けませんでした:", "no such folder");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
