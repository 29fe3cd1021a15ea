import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DRAG_DROP_EVENT, DRAG_ENTER_EVENT } from "../bridge";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { convertButton, dropOnWindow, renderApp } from "../test/helpers";
import type { FolderInfo } from "../types";
import BatchPanel from "./BatchPanel";

function folder(parent: string, relativePath: string, imageCount: number): FolderInfo {
  const path = relativePath === "." ? parent : `${parent}/${relativePath}`;
  return { path, relativePath, name: path.split("/").pop()!, imageCount };
}

/** Folder trees as the back end scans them; any other path is no folder. */
const TREES: Record<string, FolderInfo[]> = {
  "/p": [folder("/p", ".", 2), folder("/p", "a", 3), folder("/p", "b", 1)],
  "/q": [folder("/q", "x", 5)],
  "/empty": [],
};

function withFolders(fake: FakeBridge): FakeBridge {
  return fake
    .handle("is_directory", ({ path }) => String(path) in TREES)
    .handle("scan_folders_recursive", ({ parentPath }) => {
      const tree = TREES[String(parentPath)];
      if (!tree) throw "無効なフォルダです";
      return tree;
    });
}

async function renderBatch(settings: Record<string, unknown> = { outputPath: "/out" }) {
  const fake = withFolders(await renderApp(settings));
  await userEvent.click(screen.getByRole("button", { name: "一括バッチ" }));
  return fake;
}

const zone = () => document.querySelector(".batch-drop-zone")!;
const title = () => document.querySelector(".batch-folder-list-title")!.textContent;
const rows = () =>
  Array.from(document.querySelectorAll(".batch-folder-item")).map(
    (r) => `${r.classList.contains("selected") ? "[x]" : "[ ]"} ${r.querySelector(".batch-folder-path")!.textContent}`,
  );
const row = (text: string) => screen.getByText(text, { selector: ".batch-folder-path" });
const action = (name: string) =>
  within(document.querySelector(".batch-folder-list-actions") as HTMLElement).getByRole("button", { name });
const WARNING = "フォルダをドロップしてください（ファイルは不可）";

describe("dropping on the window in batch mode", () => {
  test.each<[string, string[], { asked: string[]; zone: string; title: string; rows: string[]; warning: boolean }]>([
    [
      "several folders: only the first is scanned, all of its folders ticked",
      ["/p", "/q"],
      {
        asked: ["/p"],
        zone: "/p",
        title: "処理対象: 3/3フォルダ (6枚)",
        rows: ["[x] .", "[x] a", "[x] b"],
        warning: false,
      },
    ],
    [
      "a file first: the warning, although a folder follows",
      ["/p/photo.png", "/p"],
      {
        asked: ["/p/photo.png"],
        zone: "親フォルダをドラッグ＆ドロップ または クリックして選択",
        title: "処理対象: 0/0フォルダ (0枚)",
        rows: [],
        warning: true,
      },
    ],
    [
      "a tree without images: its path, an empty list",
      ["/empty"],
      { asked: ["/empty"], zone: "/empty", title: "処理対象: 0/0フォルダ (0枚)", rows: [], warning: false },
    ],
  ])("%s", async (_, dropped, want) => {
    const fake = await renderBatch();
    await dropOnWindow(fake, dropped);
    expect(fake.callsOf("is_directory")).toEqual(want.asked.map((path) => ({ path })));
    expect(document.querySelector(".batch-drop-zone-text")).toHaveTextContent(want.zone);
    expect(title()).toBe(want.title);
    expect(rows()).toEqual(want.rows);
    expect(screen.queryByText(WARNING) !== null).toBe(want.warning);
    expect(zone().classList.contains("error")).toBe(want.warning);
    if (want.rows.length === 0) expect(screen.getByText("親フォルダを選択してください")).toBeInTheDocument();
    if (want.zone === "/empty") expect(action("更新")).toBeEnabled();
  });

  test("a drop while file mode is active changes nothing here, but clears the highlight", async () => {
    const fake = await renderBatch();
    act(() => fake.emit(DRAG_ENTER_EVENT, { paths: ["/p"] }));
    expect(zone()).toHaveClass("active");
    await userEvent.click(screen.getByRole("button", { name: "ファイル選択" }));
    act(() => fake.emit(DRAG_ENTER_EVENT, { paths: ["/p"] }));
    await dropOnWindow(fake, ["/p"]);
    expect(zone()).not.toHaveClass("active");
    expect(fake.callsOf("is_directory")).toEqual([]);
    expect(title()).toBe("処理対象: 0/0フォルダ (0枚)");
  });

  test("every warning has its own timer, which clears the warning whatever happened since", async () => {
    const fake = await renderBatch();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const drop = (paths: string[]) =>
      act(async () => {
        fake.emit(DRAG_DROP_EVENT, { paths });
        await vi.advanceTimersByTimeAsync(0);
      });
    const later = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

    await drop(["/notes.txt"]);
    expect(screen.getByText(WARNING)).toHaveClass("batch-drop-zone-warning");
    await later(2000);
    await drop(["/missing"]);
    await drop(["/p"]);
    expect(title()).toBe("処理対象: 3/3フォルダ (6枚)");
    await later(999);
    expect(zone()).toHaveClass("error");
    await later(1);
    expect(screen.queryByText(WARNING)).toBeNull();
    expect(zone()).not.toHaveClass("error");
    await later(2000);
    expect(screen.queryByText(WARNING)).toBeNull();
  });
});

describe("the folder list", () => {
  test("ticks: a re-ticked folder runs last, すべて選択 restores list order, the sum counts ticked folders", async () => {
    const fake = await renderBatch();
    fake.handle("start_batch_conversion", () => ({ success: 0, failed: 0, skipped: 0, failureLogs: [] }));
    await dropOnWindow(fake, ["/p"]);

    await userEvent.click(row("."));
    expect(rows()).toEqual(["[ ] .", "[x] a", "[x] b"]);
    expect(document.querySelector(".batch-checkbox")).not.toHaveClass("checked");
    expect(document.querySelector(".batch-checkbox")).toHaveTextContent(/^$/);
    expect(title()).toBe("処理対象: 2/3フォルダ (4枚)");
    expect(convertButton()).toHaveTextContent("一括変換 (2フォルダ)");
    await userEvent.click(row("."));
    expect(document.querySelector(".batch-checkbox")).toHaveClass("checked");
    expect(document.querySelector(".batch-checkbox")).toHaveTextContent("✓");

    const runFolders = async () => {
      await userEvent.click(convertButton());
      await userEvent.click(await screen.findByRole("button", { name: "閉じる" }));
      return fake.callsOf("start_batch_conversion").at(-1)!.folders;
    };
    expect(await runFolders()).toEqual(["/p/a", "/p/b", "/p"]);

    await userEvent.click(action("すべて選択"));
    expect(await runFolders()).toEqual(["/p", "/p/a", "/p/b"]);
    expect(fake.callsOf("start_batch_conversion").at(-1)).toEqual({
      parentFolder: "/p",
      folders: ["/p", "/p/a", "/p/b"],
      outputPath: "/out",
      paletteSize: 16,
      scaleFactor: 4,
      filenameTemplate: "{original}_{colors}",
      gridSize: null,
      paletteId: null,
      scaleOnly: false,
    });

    await userEvent.click(action("すべて解除"));
    expect(title()).toBe("処理対象: 0/3フォルダ (0枚)");
    expect(convertButton()).toBeDisabled();

    await userEvent.click(action("更新"));
    expect(rows()).toEqual(["[x] .", "[x] a", "[x] b"]);

    await userEvent.click(action("クリア"));
    expect(title()).toBe("処理対象: 0/0フォルダ (0枚)");
    expect(document.querySelector(".batch-drop-zone-text")).toHaveTextContent("親フォルダをドラッグ＆ドロップ");
    for (const name of ["すべて選択", "すべて解除", "更新", "クリア"]) expect(action(name)).toBeDisabled();
  });

  test("during a run the buttons and rows are still, and a dropped folder replaces the list but not the job", async () => {
    const fake = await renderBatch();
    fake.hold("start_batch_conversion");
    await dropOnWindow(fake, ["/p"]);
    await userEvent.click(row("b"));
    fireEvent.click(convertButton());
    await waitFor(() => expect(fake.isWaiting("start_batch_conversion")).toBe(true));
    expect(screen.getByRole("dialog").querySelector(".progress-text")).toHaveTextContent("0 / 0(0%)");

    for (const name of ["すべて選択", "すべて解除", "更新", "クリア"]) expect(action(name)).toBeDisabled();
    fireEvent.click(row("a"));
    expect(rows()).toEqual(["[x] .", "[x] a", "[ ] b"]);

    await dropOnWindow(fake, ["/q"]);
    expect(document.querySelector(".batch-drop-zone-text")).toHaveTextContent("/q");
    expect(rows()).toEqual(["[x] x"]);
    expect(fake.callsOf("start_batch_conversion")).toHaveLength(1);
    expect(fake.callsOf("start_batch_conversion")[0]).toMatchObject({ parentFolder: "/p", folders: ["/p", "/p/a"] });

    await act(async () =>
      fake.answer("start_batch_conversion", { success: 5, failed: 0, skipped: 0, failureLogs: [] }),
    );
    expect(convertButton()).toHaveTextContent("一括変換 (1フォルダ)");
    expect(action("更新")).toBeEnabled();
  });
});

describe("scanning", () => {
  test("overlapping scans: each answer is applied as it arrives, the first to end clears the scanning state", async () => {
    const fake = await renderBatch();
    const pending: Record<string, (list: FolderInfo[]) => void> = {};
    fake.handle(
      "scan_folders_recursive",
      ({ parentPath }) => new Promise((resolve) => (pending[String(parentPath)] = resolve)),
    );
    await dropOnWindow(fake, ["/p"]);
    expect(action("...")).toBeDisabled();
    await dropOnWindow(fake, ["/q"]);

    await act(async () => pending["/q"](TREES["/q"]));
    expect(rows()).toEqual(["[x] x"]);
    expect(action("更新")).toBeEnabled();

    await act(async () => pending["/p"](TREES["/p"]));
    expect(document.querySelector(".batch-drop-zone-text")).toHaveTextContent("/p");
    expect(rows()).toEqual(["[x] .", "[x] a", "[x] b"]);

    // A scan of the listed parent folder disables 更新 until it ends.
    await userEvent.click(action("更新"));
    expect(action("...")).toBeDisabled();
    await act(async () => pending["/p"](TREES["/p"]));
    expect(action("更新")).toBeEnabled();
  });

  test("a rejected scan changes nothing and is written to the console", async () => {
    const fake = await renderBatch();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await dropOnWindow(fake, ["/p"]);
    await userEvent.click(row("a"));
    fake.handle("scan_folders_recursive", () => {
      throw "無効なフォルダです";
    });
    await userEvent.click(action("更新"));
    expect(log).toHaveBeenCalledWith("フォルダスキャン失敗:", "無効なフォルダです");
    expect(rows()).toEqual(["[x] .", "[ ] a", "[x] b"]);
    expect(action("更新")).toBeEnabled();
  });

  test("a click on the zone asks for one folder; a cancel changes nothing, a failure goes to the console", async () => {
    const fake = await renderBatch();
    const answers: unknown[] = ["/p", null];
    fake.handle("plugin:dialog|open", () => {
      if (answers.length === 0) throw "dialog failed";
      return answers.shift();
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});

    await userEvent.click(zone());
    expect(fake.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: false } }]);
    await waitFor(() => expect(rows()).toEqual(["[x] .", "[x] a", "[x] b"]));
    await userEvent.click(zone());
    await userEvent.click(zone());
    expect(log).toHaveBeenCalledWith("フォルダ選択エラー:", "dialog failed");
    expect(fake.callsOf("scan_folders_recursive")).toEqual([{ parentPath: "/p" }]);
    expect(rows()).toEqual(["[x] .", "[x] a", "[x] b"]);
  });
});

test("without window subscriptions the panel still works through its dialog", async () => {
  const log = vi.spyOn(console, "error").mockImplementation(() => {});
  const fake = withFolders(installFakeBridge()).handle("plugin:dialog|open", () => "/q");
  fake.refuseListen.add(DRAG_DROP_EVENT);
  const onParentFolderChange = vi.fn();
  const onSelectedFoldersChange = vi.fn();
  render(
    <BatchPanel
      parentFolder=""
      folders={[]}
      selectedFolders={new Set()}
      isProcessing={false}
      onParentFolderChange={onParentFolderChange}
      onFoldersChange={() => {}}
      onSelectedFoldersChange={onSelectedFoldersChange}
    />,
  );
  await waitFor(() => expect(log).toHaveBeenCalledWith("Failed to set up drag-drop listener:", expect.anything()));
  await userEvent.click(zone());
  await waitFor(() => expect(onParentFolderChange).toHaveBeenCalledWith("/q"));
  expect([...onSelectedFoldersChange.mock.calls[0][0]]).toEqual(["/q/x"]);
});
