// Keys for keyed lists of server data. Svelte throws on a repeated key, even in a production
// build, and a server may repeat, leave out or empty an id; every row must still be drawn.

/** An id a row can be keyed and followed by: a non-empty text or a finite number, as text. */
export function rowId(value: unknown): string | null {
  if (typeof value === 'string') return value === '' ? null : value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/**
 * The key of the first row of an id, null for no id: what follows an id (a selection, a focus,
 * an arrow's last angle) follows that row.
 */
export function firstRowKey(id: unknown): string | null {
  const text = rowId(id);
  return text === null ? null : `id:${text}`;
}

/**
 * One key per row, unique whatever the ids are: the first row of an id is keyed by that id, a
 * repeated, missing or empty id by the row's position. The two kinds never meet, so a server id
 * that looks like a position key cannot collide with one.
 */
export function listKeys<T>(rows: readonly T[], idOf: (row: T) => unknown): string[] {
  const seen = new Set<string>();
  return rows.map((row, index) => {
    const key = firstRowKey(idOf(row));
    if (key === null || seen.has(key)) return `at:${index}`;
    seen.add(key);
    return key;
  });
}
