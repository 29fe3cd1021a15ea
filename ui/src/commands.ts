// The back end's commands and its progress event as typed functions. Each command's name and argument
// keys are written here once; the rest of the page calls these functions, never a command by its name.
// Every call goes through the bridge (bridge.ts). A rejection is the command's error value, a text for
// every failure of this system's commands.

import { invoke, listen } from "./bridge";
import type {
  AppSettings,
  ConversionProgress,
  ConversionResult,
  FolderInfo,
  ImageInfo,
  Palette,
  Rgb,
  UserPalette,
} from "./types";

// ---- Settings ----

/** The stored settings record, as the back end answers it (the caller checks its shape). */
export const loadSettings = (): Promise<unknown> => invoke("load_settings");

/** Replaces the stored record whole. */
export const saveSettings = (settings: AppSettings): Promise<void> => invoke("save_settings", { settings });

// ---- Palettes ----

export const getBuiltinPalettes = (): Promise<Palette[]> => invoke("get_builtin_palettes");

/** A new user palette, minted by the back end (its id) from the given name and colours. */
export const createPalette = (name: string, colors: Rgb[]): Promise<UserPalette> =>
  invoke("create_palette", { name, colors });

/** A new user palette read from a palette file. */
export const importPalette = (path: string, name: string): Promise<UserPalette> =>
  invoke("import_palette", { path, name });

/** Writes the colours to a palette file. */
export const exportPalette = (path: string, colors: Rgb[]): Promise<void> => invoke("export_palette", { path, colors });

// ---- Images and folders ----

/** The image files among the paths, folders expanded to the images in them. */
export const expandPaths = (paths: string[]): Promise<string[]> => invoke("expand_paths", { paths });

export const getImageInfo = (paths: string[]): Promise<ImageInfo[]> => invoke("get_image_info", { paths });

/** A data URL of the image's thumbnail. */
export const getThumbnail = (path: string): Promise<string> => invoke("get_thumbnail", { path });

export const isDirectory = (path: string): Promise<boolean> => invoke("is_directory", { path });

/** The parent folder and every folder below it that holds images. */
export const scanFoldersRecursive = (parentPath: string): Promise<FolderInfo[]> =>
  invoke("scan_folders_recursive", { parentPath });

/** Shows the folder in the system's file manager. */
export const openFolder = (path: string): Promise<void> => invoke("open_folder", { path });

// ---- Conversion runs ----

/** The settings a run takes, the same for both kinds of run. */
export interface ConversionOptions {
  outputPath: string;
  paletteSize: number;
  scaleFactor: number;
  filenameTemplate: string;
  gridSize: number | null;
  /** The selected palette's list id, or null for colours found by k-means. */
  paletteId: string | null;
  scaleOnly: boolean;
}

export const convertImages = (imagePaths: string[], options: ConversionOptions): Promise<ConversionResult> =>
  invoke("convert_images", { imagePaths, ...options });

export const startBatchConversion = (
  parentFolder: string,
  folders: string[],
  options: ConversionOptions,
): Promise<ConversionResult> => invoke("start_batch_conversion", { parentFolder, folders, ...options });

export const pauseConversion = (): Promise<void> => invoke("pause_conversion");
export const resumeConversion = (): Promise<void> => invoke("resume_conversion");
export const cancelConversion = (): Promise<void> => invoke("cancel_conversion");

/** Follows the running job's progress; answers the function that ends the subscription. */
export const onConversionProgress = (handler: (progress: ConversionProgress) => void): Promise<() => void> =>
  listen<ConversionProgress>("conversion-progress", (e) => handler(e.payload));
