// Records exchanged with the back end. Keys are the JSON keys of the commands.

export type Rgb = [number, number, number];

export interface UserPalette {
  id: string;
  name: string;
  colors: Rgb[];
}

export interface Palette {
  id: string;
  name: string;
  colors: Rgb[];
  isBuiltin: boolean;
}

export interface AppSettings {
  paletteSize: number;
  outputPath: string;
  filenameTemplate: string;
  scaleFactor: number;
  theme: string;
  gridSize: number | null;
  selectedPaletteId: string | null;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  scaleOnly: boolean;
}

export interface ConversionProgress {
  current: number;
  total: number;
  currentFile: string;
}

export interface FailureLog {
  fileName: string;
  reason: string;
}

export interface ConversionResult {
  success: number;
  failed: number;
  skipped: number;
  failureLogs: FailureLog[];
}

export interface ImageInfo {
  id: string;
  name: string;
  path: string;
  size: number;
  width: number;
  height: number;
  thumbnailUrl: string;
}

export interface FolderInfo {
  path: string;
  relativePath: string;
  name: string;
  imageCount: number;
}

export type Mode = "files" | "batch";
