import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { openDialog } from "../bridge";
import { DEFAULT_FILENAME_TEMPLATE, previewFileName, validateTemplate } from "../template";
import type { AppSettings } from "../types";
import { useLatest } from "../useLatest";

export const COLOR_COUNT_MIN = 1;
export const COLOR_COUNT_MAX = 256;
export const SPIN_REPEAT_DELAY_MS = 400;
export const SPIN_REPEAT_INTERVAL_MS = 80;
export const GRID_SIZE_OPTIONS: (number | null)[] = [null, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64];
export const SCALE_FACTOR_OPTIONS = Array.from({ length: 16 }, (_, i) => i + 1);

const AUTO_GRID_VALUE = "auto";

/** How the choices of a select are written as option values and shown, and read back. */
interface ChoiceFormat<T> {
  value: (choice: T) => string;
  label: (choice: T) => string;
  parse: (value: string) => T;
}

const GRID_SIZE_FORMAT: ChoiceFormat<number | null> = {
  value: (size) => (size === null ? AUTO_GRID_VALUE : String(size)),
  label: (size) => (size === null ? "自動検出" : `${size}px`),
  parse: (value) => (value === AUTO_GRID_VALUE ? null : parseInt(value, 10)),
};

const SCALE_FACTOR_FORMAT: ChoiceFormat<number> = {
  value: String,
  label: (factor) => `${factor}x`,
  parse: (value) => parseInt(value, 10),
};

interface ChoiceSelectProps<T> {
  id: string;
  choices: T[];
  value: T;
  format: ChoiceFormat<T>;
  disabled?: boolean;
  onChange: (choice: T) => void;
}

/**
 * A select of the panel. A stored value that is not among the choices is shown by a hidden option of
 * its own, which cannot be chosen again once another choice is made.
 */
function ChoiceSelect<T>({ id, choices, value, format, disabled, onChange }: ChoiceSelectProps<T>) {
  return (
    <select
      id={id}
      className="setting-select"
      value={format.value(value)}
      disabled={disabled}
      onChange={(e) => onChange(format.parse(e.target.value))}
    >
      {!choices.includes(value) && (
        <option value={format.value(value)} disabled hidden>
          {format.label(value)}
        </option>
      )}
      {choices.map((choice) => (
        <option key={format.value(choice)} value={format.value(choice)}>
          {format.label(choice)}
        </option>
      ))}
    </select>
  );
}

interface Props {
  settings: AppSettings;
  onSettingsChange: (partial: Partial<AppSettings>) => void;
  effectiveColorCount: number;
}

function clampColorCount(n: number): number {
  return Math.min(COLOR_COUNT_MAX, Math.max(COLOR_COUNT_MIN, n));
}

const SPIN_BUTTON_FACES = {
  [-1]: { className: "number-spin-button number-spin-down", label: "色数を減らす", text: "−" },
  [1]: { className: "number-spin-button number-spin-up", label: "色数を増やす", text: "+" },
};

interface SpinButtonProps {
  delta: 1 | -1;
  disabled: boolean;
  onPress: (delta: 1 | -1) => void;
  onRelease: () => void;
}

/** A spin button of the colour count: a press of the main button starts it, releasing or leaving ends it. */
function SpinButton({ delta, disabled, onPress, onRelease }: SpinButtonProps) {
  const face = SPIN_BUTTON_FACES[delta];
  return (
    <button
      type="button"
      className={face.className}
      tabIndex={-1}
      disabled={disabled}
      aria-label={face.label}
      onMouseDown={(e) => {
        if (e.button === 0) onPress(delta);
      }}
      onMouseUp={onRelease}
      onMouseLeave={onRelease}
    >
      {face.text}
    </button>
  );
}

/** Asks for one folder and sends it as the output folder; a cancelled dialog changes nothing. */
export async function pickOutputFolder(onSettingsChange: Props["onSettingsChange"]): Promise<void> {
  try {
    const picked = await openDialog({ directory: true, multiple: false });
    if (typeof picked === "string" && picked !== "") onSettingsChange({ outputPath: picked });
  } catch (e) {
    console.error("フォルダ選択エラー:", e);
  }
}

export default function SettingsPanel({ settings, onSettingsChange, effectiveColorCount }: Props) {
  const { paletteSize, gridSize, scaleFactor, scaleOnly, filenameTemplate, outputPath } = settings;
  const paletteSelected = settings.selectedPaletteId !== null;
  const colorDisabled = paletteSelected || scaleOnly;
  const downDisabled = colorDisabled || paletteSize <= COLOR_COUNT_MIN;
  const upDisabled = colorDisabled || paletteSize >= COLOR_COUNT_MAX;

  // The field's text: what is typed, until it is committed or the stored count changes. The spin
  // timers read it through `textRef`, which handlers set at once, before the page re-renders.
  const [colorCountText, setColorCountTextState] = useState(String(paletteSize));
  const [textFor, setTextFor] = useState(paletteSize);
  if (textFor !== paletteSize) {
    setTextFor(paletteSize);
    setColorCountTextState(String(paletteSize));
  }
  const textRef = useLatest(colorCountText);
  const setColorCountText = (text: string) => {
    textRef.current = text;
    setColorCountTextState(text);
  };

  const commitColorCount = () => {
    const text = textRef.current;
    if (text === "") {
      setColorCountText(String(paletteSize));
      return;
    }
    const value = clampColorCount(parseInt(text, 10));
    setColorCountText(String(value));
    onSettingsChange({ paletteSize: value });
  };

  const onColorKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    const field = e.currentTarget;
    // Leaving the field commits it.
    if (document.activeElement === field) field.blur();
    else commitColorCount();
  };

  // Spin buttons: one step on press, then repeated steps while held.
  const startTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const repeatTimer = useRef<ReturnType<typeof setInterval> | null>(null);
  const spinDirection = useRef<1 | -1 | null>(null);
  const latest = useLatest({ paletteSize, onSettingsChange });

  const stopSpin = useCallback(() => {
    if (startTimer.current !== null) clearTimeout(startTimer.current);
    if (repeatTimer.current !== null) clearInterval(repeatTimer.current);
    startTimer.current = null;
    repeatTimer.current = null;
    spinDirection.current = null;
  }, []);

  // Read through refs: the repeat timer calls the function of the render in which the press began.
  const stepColorCount = (delta: 1 | -1) => {
    const parsed = textRef.current === "" ? 0 : parseInt(textRef.current, 10);
    const base = parsed === 0 || Number.isNaN(parsed) ? latest.current.paletteSize : parsed;
    const value = clampColorCount(base + delta);
    setColorCountText(String(value));
    latest.current.onSettingsChange({ paletteSize: value });
    if ((delta > 0 && value >= COLOR_COUNT_MAX) || (delta < 0 && value <= COLOR_COUNT_MIN)) stopSpin();
  };

  const startSpin = (delta: 1 | -1) => {
    stopSpin();
    spinDirection.current = delta;
    stepColorCount(delta);
    if (spinDirection.current === null) return; // reached the bound at once
    startTimer.current = setTimeout(() => {
      startTimer.current = null;
      repeatTimer.current = setInterval(() => stepColorCount(delta), SPIN_REPEAT_INTERVAL_MS);
    }, SPIN_REPEAT_DELAY_MS);
  };

  useEffect(() => {
    if ((spinDirection.current === 1 && upDisabled) || (spinDirection.current === -1 && downDisabled)) {
      stopSpin();
    }
  }, [upDisabled, downDisabled, stopSpin]);
  useEffect(() => stopSpin, [stopSpin]);

  const templateMessage = validateTemplate(filenameTemplate);
  const preview = previewFileName(filenameTemplate, effectiveColorCount, scaleFactor, gridSize);

  return (
    <div className="settings-panel">
      <h2 className="settings-title">設定</h2>
      <div className="settings-row">
        <div className={colorDisabled ? "setting-group setting-group-disabled" : "setting-group"}>
          <label className="setting-label">
            色数
            {paletteSelected && <span className="setting-label-hint">（パレット使用時は無効）</span>}
          </label>
          <div className="number-input-wrapper">
            <SpinButton delta={-1} disabled={downDisabled} onPress={startSpin} onRelease={stopSpin} />
            <input
              type="text"
              inputMode="numeric"
              className="setting-input setting-input-number"
              aria-label="色数"
              value={colorCountText}
              disabled={colorDisabled}
              onChange={(e) => {
                if (/^[0-9]*$/.test(e.target.value)) setColorCountText(e.target.value);
              }}
              onBlur={commitColorCount}
              onKeyDown={onColorKeyDown}
            />
            <SpinButton delta={1} disabled={upDisabled} onPress={startSpin} onRelease={stopSpin} />
          </div>
        </div>

        <div className={scaleOnly ? "setting-group setting-group-disabled" : "setting-group"}>
          <label className="setting-label" htmlFor="grid-size-select">
            グリッドサイズ
          </label>
          <ChoiceSelect
            id="grid-size-select"
            choices={GRID_SIZE_OPTIONS}
            value={gridSize}
            format={GRID_SIZE_FORMAT}
            disabled={scaleOnly}
            onChange={(size) => onSettingsChange({ gridSize: size })}
          />
        </div>

        <div className="setting-group">
          <label className="setting-label" htmlFor="scale-factor-select">
            出力拡大倍率
          </label>
          <ChoiceSelect
            id="scale-factor-select"
            choices={SCALE_FACTOR_OPTIONS}
            value={scaleFactor}
            format={SCALE_FACTOR_FORMAT}
            onChange={(factor) => onSettingsChange({ scaleFactor: factor })}
          />
          <label className="checkbox-label checkbox-label-inline">
            <input
              type="checkbox"
              checked={scaleOnly}
              onChange={(e) => onSettingsChange({ scaleOnly: e.target.checked })}
            />
            <span className="checkbox-text">拡大のみ</span>
          </label>
        </div>

        <div className="setting-group setting-group-template">
          <div className="setting-label-row">
            <label className="setting-label" htmlFor="filename-template-input">
              ファイル名テンプレート
            </label>
            <span className="template-help-icon">
              ?
              <span className="template-help-tooltip">
                <span className="tooltip-title">使用可能な変数:</span>
                <span className="tooltip-item">
                  <code>{"{original}"}</code> 元ファイル名
                </span>
                <span className="tooltip-item">
                  <code>{"{colors}"}</code> 色数
                </span>
                <span className="tooltip-item">
                  <code>{"{grid}"}</code> グリッドサイズ
                </span>
                <span className="tooltip-item">
                  <code>{"{scale}"}</code> 倍率
                </span>
              </span>
            </span>
            {filenameTemplate !== DEFAULT_FILENAME_TEMPLATE && (
              <button
                type="button"
                className="reset-button"
                title="デフォルトに戻す"
                onClick={() => onSettingsChange({ filenameTemplate: DEFAULT_FILENAME_TEMPLATE })}
              >
                リセット
              </button>
            )}
          </div>
          <input
            id="filename-template-input"
            type="text"
            className={templateMessage ? "setting-input setting-input-error" : "setting-input"}
            value={filenameTemplate}
            placeholder="{original}_{colors}"
            onChange={(e) => onSettingsChange({ filenameTemplate: e.target.value })}
          />
          {templateMessage ? (
            <div className="template-error-row">
              <span className="template-error-message">{templateMessage}</span>
            </div>
          ) : (
            <div className="template-preview-row">
              <span className="template-preview-label">プレビュー:</span>{" "}
              <span className="template-preview-value" title={preview}>
                {preview}
              </span>
            </div>
          )}
        </div>
      </div>

      <div className="settings-row">
        <div className="setting-group setting-group-folder">
          <label className="setting-label" htmlFor="output-folder-input">
            保存先フォルダ
          </label>
          <div className="folder-select">
            <input
              id="output-folder-input"
              type="text"
              className="setting-input"
              readOnly
              value={outputPath}
              placeholder="フォルダを選択..."
            />
            <button
              type="button"
              className="folder-select-button"
              onClick={() => void pickOutputFolder(onSettingsChange)}
            >
              選択
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
