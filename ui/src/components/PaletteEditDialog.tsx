import { useEffect, useRef, useState } from "react";
import { hexToRgb, isSortKey, rgbToHex, sortColors } from "../colors";
import { swatchColor } from "../palettes";
import type { Rgb } from "../types";
import CancelConfirmButtons from "./CancelConfirmButtons";

export interface EditedPalette {
  id: string;
  name: string;
  colors: Rgb[];
}

export interface PaletteEditDialogProps {
  palette: EditedPalette;
  onSave: (id: string, name: string, colors: Rgb[]) => void;
  onCancel: () => void;
  isNew?: boolean;
  saveButtonLabel?: string;
}

const WHITE: Rgb = [255, 255, 255];

const SORT_CHOICES: [string, string][] = [
  ["", "並べ替え..."],
  ["hue", "色相順"],
  ["brightness", "明度順"],
  ["saturation", "彩度順"],
  ["red", "赤順"],
  ["green", "緑順"],
  ["blue", "青順"],
];

/**
 * Edits the name and the colours of one palette and hands them to `onSave`; the caller decides what
 * saving means and removes the dialog. Only its own buttons close it: no key, no click beside the box.
 */
export default function PaletteEditDialog({
  palette,
  onSave,
  onCancel,
  isNew = false,
  saveButtonLabel,
}: PaletteEditDialogProps) {
  // Taken once: later changes of the properties do not reach an open dialog.
  const [editedName, setEditedName] = useState(palette.name);
  const [editedColors, setEditedColors] = useState<Rgb[]>(() => palette.colors.map((c) => [...c] as Rgb));
  const [editError, setEditError] = useState<string | null>(null);

  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const save = () => {
    // String.prototype.trim removes exactly the white space and line terminators a name may not
    // begin or end with (Unicode space separators, tab, VT, FF, U+FEFF, LF, CR, U+2028, U+2029).
    const name = editedName.trim();
    if (name === "") {
      setEditError("名前を入力してください");
      return;
    }
    if (editedColors.length === 0) {
      setEditError("最低1色は必要です");
      return;
    }
    onSave(palette.id, name, editedColors);
  };

  const setColor = (at: number, value: string) =>
    setEditedColors((list) => list.map((c, i) => (i === at ? hexToRgb(value) : c)));

  const removeColor = (at: number) => {
    setEditedColors((list) => list.filter((_, i) => i !== at));
    setEditError(null);
  };

  const title = isNew ? "新規パレット作成" : "パレット編集";
  const saveLabel = saveButtonLabel ?? (isNew ? "作成" : "保存");

  return (
    <div className="dialog-overlay palette-edit-overlay">
      <div
        className="dialog palette-edit-dialog palette-edit-dialog-large"
        role="dialog"
        aria-modal="true"
        aria-label={title}
      >
        <div className="palette-edit-header">
          <h3 className="dialog-title">{title}</h3>
          <button type="button" className="dialog-close-button" onClick={onCancel}>
            ×
          </button>
        </div>
        <div className="palette-edit-content">
          <div className="palette-edit-field">
            <label className="palette-edit-label" htmlFor="palette-edit-name">
              タイトル:
            </label>
            <input
              id="palette-edit-name"
              ref={nameField}
              type="text"
              className={editError ? "palette-edit-input palette-edit-input-error" : "palette-edit-input"}
              value={editedName}
              onChange={(e) => {
                setEditedName(e.target.value);
                setEditError(null);
              }}
            />
          </div>
          <div className="palette-edit-colors-section">
            <div className="palette-edit-colors-header">
              <span className="palette-edit-colors-label">カラー ({editedColors.length}色)</span>
              <div className="palette-edit-header-actions">
                <select
                  className="palette-edit-sort-select"
                  value=""
                  disabled={editedColors.length < 2}
                  onChange={(e) => {
                    const key = e.target.value;
                    if (isSortKey(key)) setEditedColors((list) => sortColors(list, key));
                  }}
                >
                  {SORT_CHOICES.map(([value, text]) => (
                    <option key={value} value={value}>
                      {text}
                    </option>
                  ))}
                </select>
                <button
                  type="button"
                  className="palette-edit-add-button"
                  title="色を追加"
                  onClick={() => setEditedColors((list) => [...list, WHITE])}
                >
                  + 追加
                </button>
              </div>
            </div>
            {editedColors.length === 0 ? (
              <div className="palette-edit-empty">色がありません。「+ 追加」で色を追加してください。</div>
            ) : (
              <div className="palette-edit-colors-grid">
                {editedColors.map((c, i) => (
                  <div key={i} className="palette-edit-color-item">
                    <input
                      type="color"
                      className="palette-edit-color-input"
                      value={rgbToHex(c)}
                      onChange={(e) => setColor(i, e.target.value)}
                    />
                    <div className="palette-edit-color-swatch" style={{ backgroundColor: swatchColor(c) }} />
                    <button
                      type="button"
                      className="palette-edit-delete-button"
                      title="削除"
                      onClick={(e) => {
                        e.stopPropagation();
                        removeColor(i);
                      }}
                    >
                      ×
                    </button>
                  </div>
                ))}
              </div>
            )}
          </div>
          {editError && <div className="palette-edit-error">{editError}</div>}
        </div>
        <CancelConfirmButtons confirmLabel={saveLabel} confirmKind="primary" onConfirm={save} onCancel={onCancel} />
      </div>
    </div>
  );
}
