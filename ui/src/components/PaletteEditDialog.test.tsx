import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Rgb } from "../types";
import PaletteEditDialog, { type PaletteEditDialogProps } from "./PaletteEditDialog";

const red: Rgb = [255, 0, 0];
const green: Rgb = [0, 255, 0];
const blue: Rgb = [0, 0, 255];

function renderDialog(props: Partial<PaletteEditDialogProps> = {}) {
  const onSave = vi.fn();
  const onCancel = vi.fn();
  render(
    <PaletteEditDialog
      palette={{ id: "p1", name: "Mine", colors: [red] }}
      onSave={onSave}
      onCancel={onCancel}
      {...props}
    />,
  );
  return { onSave, onCancel };
}

const nameField = () => screen.getByLabelText("タイトル:");
const saveButton = (name = "保存") => screen.getByRole("button", { name });
const sortSelect = () => document.querySelector("select.palette-edit-sort-select") as HTMLSelectElement;
const cellColors = () =>
  [...document.querySelectorAll<HTMLInputElement>(".palette-edit-color-input")].map((i) => i.value);

test.each([
  [{ isNew: true }, "新規パレット作成", "作成"],
  [{ isNew: true, saveButtonLabel: "コピーして保存" }, "新規パレット作成", "コピーして保存"],
  [{}, "パレット編集", "保存"],
])("with %j the title reads %s and the button %s", (props, title, button) => {
  renderDialog(props);
  expect(screen.getByRole("heading", { name: title })).toHaveClass("dialog-title");
  expect(saveButton(button)).toHaveClass("dialog-button-primary");
});

test("opens with the focus on the name and the palette's colours", () => {
  renderDialog({ palette: { id: "p1", name: "Mine", colors: [[255, 170, 0], blue] } });
  expect(nameField()).toHaveFocus();
  expect(nameField()).toHaveValue("Mine");
  expect(screen.getByText("カラー (2色)")).toBeInTheDocument();
  expect(cellColors()).toEqual(["#ffaa00", "#0000ff"]);
  expect(document.querySelector(".palette-edit-color-swatch")).toHaveStyle({ backgroundColor: "rgb(255, 170, 0)" });
});

describe("saving", () => {
  test("hands on the id, the trimmed name and the colours", async () => {
    const { onSave } = renderDialog();
    await userEvent.clear(nameField());
    fireEvent.change(nameField(), { target: { value: "\u3000 New name\u00a0\t" } });
    await userEvent.click(saveButton());
    expect(onSave).toHaveBeenCalledWith("p1", "New name", [red]);
  });

  test("a blank name is refused until the name is edited", async () => {
    const { onSave } = renderDialog();
    fireEvent.change(nameField(), { target: { value: " \u3000\ufeff\n" } });
    await userEvent.click(saveButton());
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByText("名前を入力してください")).toHaveClass("palette-edit-error");
    expect(nameField()).toHaveClass("palette-edit-input-error");
    await userEvent.type(nameField(), "x");
    expect(screen.queryByText("名前を入力してください")).toBeNull();
    expect(nameField()).not.toHaveClass("palette-edit-input-error");
  });

  test("no colours are refused; adding one keeps the message, and the next save goes through", async () => {
    const { onSave } = renderDialog();
    await userEvent.click(screen.getByTitle("削除"));
    expect(screen.getByText("色がありません。「+ 追加」で色を追加してください。")).toBeInTheDocument();
    await userEvent.click(saveButton());
    expect(screen.getByText("最低1色は必要です")).toBeInTheDocument();
    await userEvent.click(screen.getByTitle("色を追加"));
    expect(screen.getByText("最低1色は必要です")).toBeInTheDocument();
    await userEvent.click(saveButton());
    expect(onSave).toHaveBeenCalledWith("p1", "Mine", [[255, 255, 255]]);
  });

  test("deleting a colour clears the message", async () => {
    renderDialog({ palette: { id: "p1", name: "", colors: [red, blue] } });
    await userEvent.click(saveButton());
    expect(screen.getByText("名前を入力してください")).toBeInTheDocument();
    await userEvent.click(screen.getAllByTitle("削除")[0]);
    expect(screen.queryByText("名前を入力してください")).toBeNull();
    expect(cellColors()).toEqual(["#0000ff"]);
  });
});

test("a colour input's change sets its colour", () => {
  renderDialog({ palette: { id: "p1", name: "Mine", colors: [red, blue] } });
  fireEvent.change(document.querySelectorAll(".palette-edit-color-input")[1], { target: { value: "#123456" } });
  expect(cellColors()).toEqual(["#ff0000", "#123456"]);
});

describe("sorting", () => {
  test.each([
    [[], true],
    [[red], true],
    [[red, blue], false],
  ])("with %j the select is disabled: %s", (list, disabled) => {
    renderDialog({ palette: { id: "p1", name: "Mine", colors: list as Rgb[] } });
    expect(sortSelect().disabled).toBe(disabled);
  });

  test("a choice sorts the colours and the select returns to its resting value", async () => {
    renderDialog({ palette: { id: "p1", name: "Mine", colors: [blue, red, green] } });
    await userEvent.selectOptions(sortSelect(), "明度順");
    expect(cellColors()).toEqual(["#00ff00", "#ff0000", "#0000ff"]);
    expect(sortSelect().value).toBe("");
    await userEvent.selectOptions(sortSelect(), "青順");
    await userEvent.selectOptions(sortSelect(), "赤順");
    expect(cellColors()).toEqual(["#ff0000", "#0000ff", "#00ff00"]);
  });
});

test("only its own buttons close it", async () => {
  const { onCancel } = renderDialog();
  fireEvent.keyDown(nameField(), { key: "Escape" });
  await userEvent.click(document.querySelector(".palette-edit-overlay")!);
  expect(onCancel).not.toHaveBeenCalled();
  await userEvent.click(screen.getByRole("button", { name: "キャンセル" }));
  await userEvent.click(document.querySelector(".dialog-close-button")!);
  expect(onCancel).toHaveBeenCalledTimes(2);
});
