import { useRef, useState } from "react";
import { errorText } from "./bridge";
import {
  cancelConversion,
  convertImages,
  onConversionProgress,
  openFolder,
  pauseConversion,
  resumeConversion,
  startBatchConversion,
  type ConversionOptions,
} from "./commands";
import type { AppSettings, ConversionProgress, ConversionResult } from "./types";

/** What a run converts: the listed images, or the ticked folders below the parent folder. */
export type ConversionJob =
  { mode: "files"; imagePaths: string[] } | { mode: "batch"; parentFolder: string; folders: string[] };

export interface ConversionRun {
  /** A conversion command is pending. */
  isProcessing: boolean;
  progress: ConversionProgress | null;
  result: ConversionResult | null;
  isComplete: boolean;
  error: string | null;
  isPaused: boolean;
  /** Starts a run of the job with the settings held at this moment; nothing to convert or no output folder does nothing. */
  startConversion: (job: ConversionJob) => Promise<void>;
  togglePause: () => void;
  requestCancel: () => void;
  /** Opens the output folder, then closes the dialog, also when the folder cannot be opened. */
  openOutputFolder: () => Promise<void>;
  closeDialog: () => void;
}

function conversionOptions(s: AppSettings): ConversionOptions {
  return {
    outputPath: s.outputPath,
    paletteSize: s.paletteSize,
    scaleFactor: s.scaleFactor,
    filenameTemplate: s.filenameTemplate,
    gridSize: s.gridSize,
    paletteId: s.selectedPaletteId ?? null,
    scaleOnly: s.scaleOnly,
  };
}

/**
 * One conversion run at a time and the state the conversion dialog shows of it. A run subscribes to
 * the progress event before it calls its command, so it sees every event of its own job, and ends the
 * subscription when the command answers or is rejected. The pause flag follows the answers of pause
 * and resume; a refused call changes nothing.
 */
export function useConversionRun(currentSettings: () => AppSettings): ConversionRun {
  const [isProcessing, setIsProcessing] = useState(false);
  const [progress, setProgress] = useState<ConversionProgress | null>(null);
  const [result, setResult] = useState<ConversionResult | null>(null);
  const [isComplete, setIsComplete] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [isPaused, setIsPaused] = useState(false);

  const running = useRef(false);

  const startConversion = async (job: ConversionJob) => {
    const s = currentSettings();
    const count = job.mode === "files" ? job.imagePaths.length : job.folders.length;
    if (count === 0 || s.outputPath === "") return;

    const options = conversionOptions(s);
    const convert =
      job.mode === "files"
        ? () => convertImages(job.imagePaths, options)
        : () => startBatchConversion(job.parentFolder, job.folders, options);

    running.current = true;
    setIsProcessing(true);
    setProgress({ current: 0, total: job.mode === "files" ? count : 0, currentFile: "" });
    setResult(null);
    setIsComplete(false);
    setError(null);
    setIsPaused(false);

    let stop: (() => void) | null = null;
    try {
      stop = await onConversionProgress(setProgress);
      const answer = await convert();
      setResult(answer);
      setIsComplete(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      stop?.();
      running.current = false;
      setIsProcessing(false);
      setIsPaused(false);
    }
  };

  const togglePause = () => {
    if (isPaused) {
      resumeConversion()
        .then(() => setIsPaused(false))
        .catch((e) => console.error("再開に失敗:", e));
    } else {
      pauseConversion()
        .then(() => {
          if (running.current) setIsPaused(true);
        })
        .catch((e) => console.error("一時停止に失敗:", e));
    }
  };

  const requestCancel = () => {
    cancelConversion().catch((e) => console.error("キャンセルに失敗:", e));
  };

  const closeDialog = () => {
    setProgress(null);
    setResult(null);
    setIsComplete(false);
    setError(null);
  };

  const openOutputFolder = async () => {
    try {
      await openFolder(currentSettings().outputPath);
    } catch (e) {
      console.error("フォルダを開けませんでした:", e);
    }
    closeDialog();
  };

  return {
    isProcessing,
    progress,
    result,
    isComplete,
    error,
    isPaused,
    startConversion,
    togglePause,
    requestCancel,
    openOutputFolder,
    closeDialog,
  };
}
