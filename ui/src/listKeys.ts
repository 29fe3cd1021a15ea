/**
 * React keys for a list whose ids may repeat: the first of each id keeps it, later ones get "#" and
 * their count, so that every element keeps its own identity.
 */
export function uniqueKeys(ids: string[]): string[] {
  const seen = new Map<string, number>();
  return ids.map((id) => {
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return n === 0 ? id : `${id}#${n}`;
  });
}
