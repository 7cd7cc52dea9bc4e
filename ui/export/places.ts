// The check list of the export dialog: the book's places, grouped under the regions
// that hold them (in a novel: parts and chapters, scenes not listed), and how a
// click on a row changes what is chosen.

import type { RegionEntry } from '../editor';
import { regionLabel, regionNumber } from '../structure/region-labels';
import type { RegionTypeMap } from '../structure/region-types.svelte';
import type { ExportSource } from '../reading/export-model';

export interface PlaceRow {
  /** The region block's id. */
  id: string;
  kind: 'part' | 'place';
  /** The number text (empty for a part row). */
  n: string;
  name: string;
  words: number;
  /** The place ids this row stands for: its own, or those of the places listed within it. */
  leaves: string[];
}

export type CheckState = 'on' | 'off' | 'mixed';

/** The rows of a book's places, in reading order. */
export function exportPlaces(book: Pick<ExportSource, 'editor' | 'regionTypes'>): PlaceRow[] {
  const editor = book.editor;
  if (!editor) return [];
  const types = book.regionTypes ?? { types: {} as RegionTypeMap };
  const list = editor.regions.list;
  const levels = [...new Set(list.map((e) => e.level))].sort((a, b) => a - b);
  const hidden = levels.length > 2 ? levels[levels.length - 1] : null;
  const visible = (e: RegionEntry) => e.level !== hidden;
  const rows: PlaceRow[] = [];
  const add = (entry: RegionEntry): string[] => {
    const children = entry.children.filter(visible);
    if (children.length === 0) {
      const name = entry.title.trim() || regionLabel(entry, types) || entry.def?.name || types.types[entry.type]?.name || entry.type;
      rows.push({ id: entry.id, kind: 'place', n: regionNumber(entry, types), name, words: entry.wordCount, leaves: [entry.id] });
      return [entry.id];
    }
    const row: PlaceRow = {
      id: entry.id,
      kind: 'part',
      n: '',
      name: [regionLabel(entry, types), entry.title.trim()].filter((s) => s !== '').join(' · '),
      words: entry.wordCount,
      leaves: [],
    };
    rows.push(row);
    for (const child of children) row.leaves.push(...add(child));
    return row.leaves;
  };
  for (const entry of editor.regions.tree) if (visible(entry)) add(entry);
  return rows;
}

/** Every row is on while everything is chosen; otherwise its leaves decide. */
export function placeState(row: PlaceRow, checked: readonly string[] | null): CheckState {
  if (checked === null) return 'on';
  const chosen = new Set(checked);
  const count = row.leaves.filter((id) => chosen.has(id)).length;
  return count === 0 ? 'off' : count === row.leaves.length ? 'on' : 'mixed';
}

/** A row clicked: all its leaves out when it was on, else all in; null when every place is chosen. */
export function togglePlace(row: PlaceRow, rows: readonly PlaceRow[], checked: readonly string[] | null): string[] | null {
  const places = rows.filter((r) => r.kind === 'place').map((r) => r.id);
  const chosen = new Set(checked ?? places);
  const on = placeState(row, checked) === 'on';
  for (const id of row.leaves) {
    if (on) chosen.delete(id);
    else chosen.add(id);
  }
  const next = places.filter((id) => chosen.has(id));
  return next.length === places.length ? null : next;
}
