// The rows of the plan: the book's places with their number, name and words, the runs
// of text outside or inside them, their blocks when opened, the import review's
// possible titles and the ghost of a region being placed.

import { type EditorBlock, type Editor, TOP, type RegionEntry, idsOf } from '../../editor';
import { regionLabel, regionNumber } from '../region-labels';
import type { RegionTypes } from '../region-types.svelte';

export type Chevron = 'always' | 'hover' | 'none';

interface RowBase {
  key: string;
  depth: number;
  chevron: Chevron;
}

export interface PlaceRow extends RowBase {
  kind: 'place' | 'sub';
  /** Null for the ghost of a region being placed. */
  region: RegionEntry | null;
  open: boolean;
  n: string;
  name: string;
  untitled: boolean;
  words: number;
  doubt: boolean;
}

export interface RunRow extends RowBase {
  kind: 'run';
  owner: RegionEntry | null;
  lead: boolean;
  open: boolean;
  count: number;
  words: number;
  first: EditorBlock | null;
  all: EditorBlock[];
  doubt: boolean;
}

export interface BlockRow extends RowBase {
  kind: 'block';
  block: EditorBlock;
  glyph: string;
  name: string;
  words: number;
}

export interface GhostRow extends RowBase {
  kind: 'ghost';
  block: EditorBlock;
  glyph: '¶';
  name: string;
  words: 0;
}

export type PlanRow = PlaceRow | RunRow | BlockRow | GhostRow;

/** What the writer opened and closed, and the place holding the caret. */
export interface OpenState {
  opened: ReadonlySet<string>;
  closed: ReadonlySet<string>;
  runs: ReadonlySet<string>;
  here: string | null;
}

/** The import review's marks: doubtful places, lines that may be titles, a doubtful opening. */
export interface ReviewMarks {
  marks: ReadonlySet<string>;
  ghosts: ReadonlySet<string>;
  opening: boolean;
}

/** A region being placed, as the plan shows it. */
export interface PlacingRow {
  level: number;
  /** Reading-order position of the spot's anchor (Infinity at the end). */
  anchorOrder: number;
  order: ReadonlyMap<string, number>;
  num: string;
  n: string;
  title: string;
}

export interface PlanRowsInput {
  editor: Editor;
  types: RegionTypes;
  open: OpenState;
  marks?: ReviewMarks | null;
  placing?: PlacingRow | null;
}

export const placingKey = 'placing';

export const blockText = (block: EditorBlock): string => block.textBehaviour?.string ?? '';
const NOT_SPACE = /\S/u;
export const isBlank = (block: EditorBlock): boolean => !NOT_SPACE.test(blockText(block));

/** The first six words of a block's text, and "…"; empty for blank text. */
export function excerpt(text: string): string {
  const words = text.trim().split(/\s+/u).filter(Boolean);
  return words.length ? `${words.slice(0, 6).join(' ')}…` : '';
}

export const glyphOf = (block: EditorBlock): string => (block.type === 'dialogue' ? '—' : '¶');

/** The distinct levels of the book's regions, shallowest first. */
export function levelsInUse(editor: Editor): number[] {
  const levels = new Set<number>();
  for (const region of editor.regions.list) levels.add(region.level);
  return [...levels].sort((a, b) => a - b);
}

/** The level of the sub rows (scenes in a book with chapters), or null with fewer than two levels. */
export function subLevelOf(levels: readonly number[]): number | null {
  return levels.length > 1 ? levels[levels.length - 1] : null;
}

/** The place holding the caret and every place around it, by id. */
function hereAndAround(editor: Editor, here: string | null): Set<string> {
  const out = new Set<string>();
  for (let e = here ? editor.regions.of(here) : null; e; e = e.parent) out.add(e.id);
  return out;
}

/** Whether a place shows its branch: the writer's choice first, then the kind of its children. */
export function isPlaceOpen(entry: RegionEntry, open: OpenState, subLevel: number | null, editor: Editor, around = hereAndAround(editor, open.here)): boolean {
  const id = entry.id;
  if (open.closed.has(id)) return false;
  if (open.opened.has(id)) return true;
  if (entry.children.length === 0) return false;
  if (subLevel !== null && entry.children.every((c) => c.level === subLevel)) return around.has(id);
  return true;
}

/** A place's row: its number, name and words are read when the row is drawn (only the rows near the view are). */
class PlaceRowOf implements PlaceRow {
  #described: Described | null = null;
  #words: number | null = null;
  /** What the row this one renumbers read of its name, when the number is not part of it. */
  #carried: { name: string; untitled: boolean } | null = null;
  constructor(
    readonly kind: 'place' | 'sub',
    readonly key: string,
    readonly depth: number,
    readonly chevron: Chevron,
    readonly region: RegionEntry,
    readonly open: boolean,
    readonly doubt: boolean,
    readonly types: RegionTypes,
  ) {}
  #describe(): Described {
    const carried = this.#carried;
    return (this.#described ??= carried
      ? { n: regionNumber(this.region, this.types), ...carried, numbered: false }
      : describePlace(this.region, this.types, this.kind === 'sub'));
  }
  get n(): string {
    return this.#describe().n;
  }
  get name(): string {
    return this.#describe().name;
  }
  get untitled(): boolean {
    return this.#describe().untitled;
  }
  get words(): number {
    return (this.#words ??= this.region.wordCount);
  }
  /** The same row for a place whose number alone changed: its words, and a name its number is not part of, are kept. */
  renumbered(): PlaceRowOf {
    const row = new PlaceRowOf(this.kind, this.key, this.depth, this.chevron, this.region, this.open, this.doubt, this.types);
    row.#words = this.#words;
    const described = this.#described;
    row.#carried = described ? (described.numbered ? null : { name: described.name, untitled: described.untitled }) : this.#carried;
    return row;
  }
}

interface Described {
  n: string;
  name: string;
  untitled: boolean;
  /** Whether the name is the place's label, which shows its number. */
  numbered: boolean;
}

/** The row for a place whose number alone changed since `row` was made; null when the row is not a place's. */
export function renumberedRow(row: PlanRow): PlanRow | null {
  return row instanceof PlaceRowOf ? row.renumbered() : null;
}

/** A place row's number, name and whether it lacks a title. */
export function describePlace(entry: RegionEntry, types: RegionTypes, sub: boolean): Described {
  const optional = types.types[entry.type]?.optionalTitle === true;
  const n = regionNumber(entry, types);
  const title = entry.title.trim();
  let name = title;
  if (!name && sub && !optional) name = excerpt(entry.firstOwnText);
  let numbered = false;
  if (!name) {
    name = regionLabel(entry, types) || entry.def?.name || entry.type;
    numbered = true;
  }
  return { n, name, untitled: title === '' && !optional, numbered };
}

/**
 * What a caller keeps of the rows between two derivations: each top-level place, and
 * each run of text between places, gives a stretch of rows it may hand back unchanged.
 */
export interface KeptStretches {
  /** Told the levels in use first: a change of them changes every row's kind. */
  begin(levels: readonly number[]): void;
  /** The rows a top-level place gave last time, when they still hold; else null. */
  place(entry: RegionEntry): readonly PlanRow[] | null;
  /** The rows a run of top-level text gave last time, when they still hold; else null. */
  run(key: string, ids: readonly string[]): readonly PlanRow[] | null;
  /** The rows a place (`ids` null) or a run made afresh. */
  made(key: string, rows: PlanRow[], ids: readonly string[] | null): void;
}

export function planRows({ editor, types, open, marks = null, placing = null }: PlanRowsInput, kept: KeptStretches | null = null): PlanRow[] {
  const rows: PlanRow[] = [];
  const levels = levelsInUse(editor);
  const subLevel = subLevelOf(levels);
  const hasRegions = levels.length > 0;
  kept?.begin(levels);
  /** The rows of one stretch: those kept when they hold, else made and handed to the keeper. */
  const stretch = (key: string, ids: readonly string[] | null, held: readonly PlanRow[] | null, make: () => void) => {
    if (held) {
      for (const row of held) rows.push(row);
      return;
    }
    const start = rows.length;
    make();
    kept?.made(key, rows.slice(start), ids);
  };

  const ghostRow = (block: EditorBlock, depth: number) => {
    if (!isBlank(block)) rows.push({ kind: 'ghost', key: `ghost:${block.id}`, depth, chevron: 'none', block, glyph: '¶', name: blockText(block).trim(), words: 0 });
  };
  const ghosts = (blocks: readonly EditorBlock[], depth: number) => {
    if (!marks || marks.ghosts.size === 0) return;
    // By id: a review's plan makes and reads no block but the few ghosts.
    const ids = idsOf(blocks);
    for (let i = 0; i < ids.length; i++) if (marks.ghosts.has(ids[i])) ghostRow(blocks[i], depth);
  };
  /** The ghosts among a place's own blocks, read by id: neither the place's block nor its others are made. */
  const placeGhosts = (entry: RegionEntry, depth: number) => {
    if (!marks || marks.ghosts.size === 0) return;
    for (const id of entry.ownIds) {
      const block = marks.ghosts.has(id) ? editor.blocks.get(id) : undefined;
      if (block) ghostRow(block, depth);
    }
  };
  // Names and counts are read when a row is drawn: only the rows near the view are.
  const blockRows = (blocks: readonly EditorBlock[], depth: number) => {
    for (const block of blocks) {
      if (isBlank(block)) continue;
      rows.push({
        kind: 'block',
        key: block.id,
        depth,
        chevron: 'none',
        block,
        glyph: glyphOf(block),
        get name() {
          return excerpt(blockText(block));
        },
        get words() {
          return block.wordCount || 0;
        },
      });
    }
  };
  const runRow = (key: string, owner: RegionEntry | null, lead: boolean, all: EditorBlock[], depth: number) => {
    const filled = all.filter((b) => !isBlank(b));
    const isOpen = open.runs.has(key);
    let words: number | null = null;
    rows.push({
      kind: 'run',
      key,
      depth,
      chevron: 'always',
      owner,
      lead,
      open: isOpen,
      count: filled.length,
      get words() {
        return (words ??= all.reduce((n, b) => n + (b.wordCount || 0), 0));
      },
      first: filled[0] ?? null,
      all,
      doubt: lead && !!marks?.opening,
    });
    if (!owner) ghosts(all, depth + 1);
    if (isOpen) blockRows(all, depth + 1);
  };
  const around = hereAndAround(editor, open.here);
  const region = (entry: RegionEntry, depth: number) => {
    const sub = subLevel !== null && entry.level === subLevel;
    const filled = editor.regions.structure.holdsText(entry.id);
    const kids = entry.children.length > 0;
    const isOpen = (kids || filled) && isPlaceOpen(entry, open, subLevel, editor, around);
    const chevron: Chevron = kids ? 'always' : filled ? 'hover' : 'none';
    rows.push(new PlaceRowOf(sub ? 'sub' : 'place', entry.id, depth, chevron, entry, isOpen, !!marks?.marks.has(entry.id), types));
    if (marks) placeGhosts(entry, depth + 1);
    if (!isOpen) return;
    if (kids) {
      if (filled) runRow(`run:${entry.id}`, entry, false, entry.ownBlocks, depth + 1);
      for (const child of entry.children) region(child, depth + 1);
    } else blockRows(entry.ownBlocks, depth + 1);
  };

  // By id: the top level's block objects are made only for the text between places, taken
  // as slices of the editor's lazy list, so a long book's blocks are made when a row reads them.
  const top = editor.children;
  const ids = editor.index.childIds(TOP);
  let pending = 0;
  let seenRegion = false;
  const flush = (end: number) => {
    const start = pending;
    pending = end + 1;
    // Without regions the plan shows only the review's ghosts of this text.
    if (start >= end || (!hasRegions && !marks)) return;
    const key = seenRegion ? `run:book:${ids[start]}` : 'run:book';
    const runIds = kept ? ids.slice(start, end) : null;
    stretch(key, runIds, runIds && kept!.run(key, runIds), () => {
      const run = top.slice(start, end);
      if (!run.some((b) => !isBlank(b))) return;
      if (!hasRegions) {
        ghosts(run, 0);
        return;
      }
      runRow(key, null, !seenRegion, run, 0);
    });
  };
  const entries = new Map(editor.regions.tree.map((e) => [e.id, e]));
  for (let i = 0; i < ids.length; i++) {
    const entry = entries.get(ids[i]);
    if (!entry) continue;
    flush(i);
    seenRegion = true;
    stretch(entry.id, null, kept && kept.place(entry), () => region(entry, 0));
  }
  flush(ids.length);

  if (placing) rows.splice(placingIndex(rows, placing), 0, placingRow(placing, levels));
  return rows;
}

/**
 * Everything a row shows, and what a click or a drag on it reads, as one text: two rows
 * with the same text draw the same (the plan keeps the row it drew for such a row).
 * Without `number`, a place's number is left out (the plan draws it apart).
 */
export function rowShows(row: PlanRow, number = true): string {
  const common = [row.kind, row.key, row.depth, row.chevron];
  switch (row.kind) {
    case 'place':
    case 'sub':
      return [...common, row.open, number ? row.n : '', row.name, row.untitled, row.words, row.doubt, row.region?.type ?? ''].join('\u0000');
    case 'run':
      return [...common, row.open, row.count, row.words, row.doubt, row.lead, row.owner?.id ?? '', row.first?.id ?? '', row.all.length].join('\u0000');
    case 'block':
      return [...common, row.block.id, row.glyph, row.name, row.words].join('\u0000');
    case 'ghost':
      return [...common, row.block.id, row.name].join('\u0000');
  }
}

function placingIndex(rows: readonly PlanRow[], placing: PlacingRow): number {
  const at = rows.findIndex((r) => (r.kind === 'place' || r.kind === 'sub') && r.region && (placing.order.get(r.region.block.id) ?? Infinity) >= placing.anchorOrder);
  return at >= 0 ? at : rows.length;
}

function placingRow(placing: PlacingRow, levels: readonly number[]): PlaceRow {
  const all = [...new Set([...levels, placing.level])].sort((a, b) => a - b);
  const sub = all.length > 1 && placing.level === all[all.length - 1];
  return {
    kind: sub ? 'sub' : 'place',
    key: placingKey,
    depth: all.indexOf(placing.level),
    chevron: 'none',
    region: null,
    open: false,
    n: sub ? '' : placing.n,
    name: placing.title,
    untitled: false,
    words: 0,
    doubt: false,
  };
}
