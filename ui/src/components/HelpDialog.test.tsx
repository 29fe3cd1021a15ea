import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { renderApp } from "../test/helpers";
import HelpDialog from "./HelpDialog";

test("the help holds its seven sections in order, the placeholders and the version line", () => {
  render(<HelpDialog isOpen onClose={() => {}} />);
  const dialog = screen.getByRole("dialog");
  expect(within(dialog).getByRole("heading", { level: 2 })).toHaveTextContent("Tessary の使い方");
  const sections = Array.from(dialog.querySelectorAll(".help-dialog-content > .help-section"));
  expect(sections.map((s) => s.firstElementChild!.tagName + " " + s.firstElementChild!.textContent)).toEqual([
    "H3 概要",
    "H3 ファイル選択モード",
    "H3 一括バッチモード",
    "H3 カラーパレット",
    "H3 設定項目",
    "H3 変換の実行",
    "H3 注意事項",
  ]);
  expect(
    sections.map((s) =>
      Array.from(s.children)
        .slice(1)
        .map((c) => c.tagName.toLowerCase() + (c.className ? `.${c.className}` : "")),
    ),
  ).toEqual([["p"], ["p", "ol"], ["p", "ol", "p.help-note"], ["p", "dl"], ["dl"], ["ol"], ["ul"]]);
  expect(sections.map((s) => s.querySelectorAll(":scope > ol > li, :scope > ul > li").length)).toEqual([
    0, 3, 3, 0, 0, 3, 4,
  ]);
  expect(Array.from(sections[3].querySelectorAll("dt")).map((t) => t.textContent)).toEqual([
    "内蔵パレット",
    "ユーザーパレット",
    "パレット管理",
  ]);

  const settings = sections[4];
  expect(Array.from(settings.querySelectorAll("dt")).map((t) => t.textContent)).toEqual([
    "色数",
    "グリッドサイズ",
    "出力拡大倍率",
    "拡大のみ",
    "ファイル名テンプレート",
    "保存先フォルダ",
  ]);
  const notes = Array.from(settings.querySelectorAll("dd > p.help-note")) as HTMLElement[];
  expect(notes).toHaveLength(3);
  for (const note of notes) expect(note.style.marginTop).toBe("8px");
  const placeholders = Array.from(settings.querySelectorAll("dd ul li"));
  expect(placeholders.map((li) => [li.querySelector("code")!.textContent, li.textContent])).toEqual([
    ["{original}", "{original} - 元のファイル名"],
    ["{colors}", "{colors} - 色数"],
    ["{grid}", "{grid} - グリッドサイズ（手動指定または自動検出）"],
    ["{scale}", "{scale} - 倍率"],
  ]);

  const content = dialog.querySelector(".help-dialog-content")!;
  expect(content.lastElementChild).toHaveClass("help-version");
  expect(content.lastElementChild).toHaveTextContent(/^Tessary v1\.0\.0$/);
});

test("the help opens from the header; only the area around it and × close it", async () => {
  await renderApp();
  const open = async () => {
    await userEvent.click(screen.getByTitle("ヘルプ"));
    return screen.getByRole("dialog");
  };

  let dialog = await open();
  await userEvent.click(within(dialog).getByText("カラーパレット"));
  await userEvent.click(dialog);
  fireEvent.keyDown(dialog, { key: "Escape" });
  expect(screen.getByRole("dialog")).toBe(dialog);
  await userEvent.click(dialog.parentElement!);
  expect(screen.queryByRole("dialog")).toBeNull();

  dialog = await open();
  await userEvent.click(within(dialog).getByRole("button", { name: "×" }));
  expect(screen.queryByRole("dialog")).toBeNull();
});
