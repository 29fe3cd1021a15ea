import { useEffect, useReducer, useState } from "react";
import type { ConversionProgress, ConversionResult } from "../types";
import AnimatedCounter, { easeOutCubic } from "./AnimatedCounter";
import { ErrorIcon, ProcessingIcon, SuccessIcon } from "./icons";

interface Props {
  progress: ConversionProgress | null;
  result: ConversionResult | null;
  isComplete: boolean;
  error: string | null;
  isPaused: boolean;
  onOpenFolder: () => void;
  onPauseResume: () => void;
  onCancel: () => void;
  onClose: () => void;
}

/**
 * Share done in whole percent, halves rounded up; 0 while the total is unknown. Worked out in
 * integers, since the floating-point quotient misses exact halves (23 of 40 would give 57).
 */
export function percentage(progress: ConversionProgress): number {
  const { current, total } = progress;
  if (!total) return 0;
  return Math.floor((current * 200 + total) / (2 * total));
}

/** How long the bar takes to reach a new width. */
export const PROGRESS_BAR_MOVE_MS = 300;

interface BarMove {
  from: number;
  to: number;
  start: number;
}

function widthAt(move: BarMove, now: number): number {
  const t = Math.min(Math.max(0, now - move.start) / PROGRESS_BAR_MOVE_MS, 1);
  return move.from + (move.to - move.from) * easeOutCubic(t);
}

/**
 * The bar's width, moving to each new percentage over `PROGRESS_BAR_MOVE_MS`. Each change sets off
 * from the width shown at that moment, on a curve that starts at its fastest, so the bar trails the
 * count by a fraction of the move time however fast events come, and ends exactly on it. The width is
 * worked out from the clock at every drawing: each progress event draws the bar where its move stands,
 * also when the web view draws few frames while a run keeps it busy, and animation frames carry the
 * move on between events.
 */
function useBarWidth(target: number): number {
  const [move, setMove] = useState<BarMove>({ from: target, to: target, start: 0 });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // Read at every render on purpose: the width is a function of the clock, see above.
  // eslint-disable-next-line react-hooks/purity
  const now = performance.now();
  let current = move;
  if (move.to !== target) {
    current = { from: widthAt(move, now), to: target, start: now };
    setMove(current);
  }
  const moving = now - current.start < PROGRESS_BAR_MOVE_MS;

  useEffect(() => {
    if (!moving) return;
    const frame = requestAnimationFrame(redraw);
    return () => cancelAnimationFrame(frame);
  });

  return widthAt(current, now);
}

/** The progress bar: its track and the share done. */
function ProgressBar({ percent, isPaused }: { percent: number; isPaused: boolean }) {
  const width = useBarWidth(percent);
  return (
    <div className="progress-bar-container">
      <div className={isPaused ? "progress-bar paused" : "progress-bar"} style={{ width: `${width}%` }} />
    </div>
  );
}

export default function ConversionDialog(props: Props) {
  const { progress, result, isComplete, error, isPaused } = props;
  if (!progress && !isComplete && error === null) return null;

  let face;
  if (error !== null) {
    face = (
      <>
        <ErrorIcon />
        <h3 className="dialog-title">変換エラー</h3>
        <p className="dialog-error-message">{error}</p>
        <div className="dialog-buttons">
          <button className="dialog-button dialog-button-primary" onClick={props.onClose}>
            閉じる
          </button>
        </div>
      </>
    );
  } else if (isComplete) {
    const total = result ? result.success + result.failed + result.skipped : 0;
    face = (
      <>
        <SuccessIcon />
        <h3 className="dialog-title">変換完了</h3>
        {result && (
          <div className="result-stats">
            <div className="result-stat total">
              <span className="result-stat-label">合計</span>
              <AnimatedCounter value={total} duration={600} />
              <span className="result-stat-unit">枚</span>
            </div>
            <div className="result-stat-divider" />
            <div className="result-stat-details">
              {(
                [
                  ["success", "成功", result.success],
                  ["failed", "失敗", result.failed],
                  ["skipped", "スキップ", result.skipped],
                ] as const
              ).map(([kind, label, value]) => (
                <div key={kind} className={`result-stat ${kind}`}>
                  <span className={`result-stat-dot ${kind}`} />
                  <span className="result-stat-label">{label}</span>
                  <AnimatedCounter value={value} duration={800} />
                </div>
              ))}
            </div>
          </div>
        )}
        {result && result.failureLogs.length > 0 && (
          <div className="failure-logs">
            <div className="failure-logs-header">失敗の詳細:</div>
            <ul className="failure-logs-list">
              {result.failureLogs.map((log, i) => (
                <li key={i} className="failure-log-item">
                  <span className="failure-log-filename">{log.fileName}</span>
                  <span className="failure-log-reason">{log.reason}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
        <div className="dialog-buttons">
          <button className="dialog-button dialog-button-primary" onClick={props.onOpenFolder}>
            フォルダを開く
          </button>
          <button className="dialog-button dialog-button-secondary" onClick={props.onClose}>
            閉じる
          </button>
        </div>
      </>
    );
  } else {
    const p = progress ?? { current: 0, total: 0, currentFile: "" };
    const percent = percentage(p);
    face = (
      <>
        <ProcessingIcon />
        <h3 className="dialog-title">{isPaused ? "一時停止中" : "変換中"}</h3>
        <ProgressBar percent={percent} isPaused={isPaused} />
        <p className="progress-text">
          <span className="progress-count">
            {p.current} / {p.total}
          </span>
          <span className="progress-percentage">({percent}%)</span>
        </p>
        <p className="progress-file">{p.currentFile}</p>
        <div className="dialog-buttons">
          <button className="dialog-button dialog-button-secondary" onClick={props.onPauseResume}>
            {isPaused ? "再開" : "一時停止"}
          </button>
          <button className="dialog-button dialog-button-cancel" onClick={props.onCancel}>
            キャンセル
          </button>
        </div>
      </>
    );
  }

  return (
    <div className="dialog-overlay">
      <div className="dialog" role="dialog" aria-modal="true">
        {face}
      </div>
    </div>
  );
}
