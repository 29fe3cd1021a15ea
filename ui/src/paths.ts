// Paths as the back end and the dialogs give them: "/" or "\" separates their parts.

/** The text after the last "/" or "\" of a path: its file name, or "" when it ends in a separator. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}
