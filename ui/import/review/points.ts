// What the review asks the writer about: which analysis decisions deserve a look, the
// kind of question each one gets, where the preview's regions stood right after a
// build (so a moved region answers its point), and the aside and suggestion lists.
// Plain functions over the analysis result and the preview's editor.

import type { Editor } from '../../editor';
import type { ImportOptions } from '../analysis/options';
import type { AnalysisResult, ContentItem, ResultDecision } from '../analysis/result';
import type { Removal } from '../analysis/state';
import { isNoteRun, type ReadManuscript } from '../read/model';

export type PointKind = 'opening' | 'place' | 'other' | 'chapter';

/** Decisions of these kinds get a point but never a question card. */
export const hiddenPointKinds: readonly string[] = ['noStructure'];

export const headingKinds: readonly string[] = ['part', 'chapter', 'scene', 'prologue', 'interlude', 'epilogue', 'section'];

/** The decisions worth a look: unsure or not applied, less the quiet ones shown in the drawers. */
export function doubtfulDecisions(result: AnalysisResult | null): ResultDecision[] {
  if (!result) return [];
  return result.decisions.filter((d) => {
    if (d.kind === 'guillemetExchanges' || d.kind === 'underlineAsItalic') return false;
    if (d.kind === 'sceneBreak' && d.rule === 'blankLine') return false;
    if (d.rule === 'extra') return false;
    return d.confidence !== 'sure' || !d.applied;
  });
}

export function pointKind(decision: ResultDecision): PointKind | null {
  if (decision.kind === 'noStructure') return null;
  if (decision.kind === 'openingText') return 'opening';
  if (headingKinds.includes(decision.kind)) {
    if (decision.applied) return decision.confidence === 'likely' ? 'place' : 'other';
    return decision.kind === 'chapter' ? 'chapter' : null;
  }
  return 'other';
}

export function pointKey(decision: ResultDecision): string {
  return `${decision.kind}:${decision.index}`;
}

/** The level a place read at the wrong one probably has: a chapter may be a part, anything else a chapter. */
export function otherLevel(kind: string): 'part' | 'chapter' {
  return kind === 'chapter' ? 'part' : 'chapter';
}

/** A region's place right after a build: its type, its parent and the region before it. */
export interface RegionPlace {
  type: string;
  parentId: string | null;
  prevId: string | null;
}

export interface RegionBaseline {
  places: Map<string, RegionPlace>;
  ids: Set<string>;
}

export function regionBaseline(editor: Editor | null): RegionBaseline {
  const places = new Map<string, RegionPlace>();
  if (editor) {
    let prev: string | null = null;
    for (const entry of editor.regions.list) {
      places.set(entry.block.id, { type: entry.type, parentId: entry.parent?.block.id ?? null, prevId: prev });
      prev = entry.block.id;
    }
  }
  return { places, ids: new Set(places.keys()) };
}

export function baselineFromPairs(pairs: readonly (readonly [string, RegionPlace])[]): RegionBaseline {
  const places = new Map(pairs.map(([id, place]) => [id, { ...place }] as [string, RegionPlace]));
  return { places, ids: new Set(places.keys()) };
}

/**
 * Whether the writer moved a region since the build: another type, another parent, or
 * another region before it. Regions made since are passed over; a parent or a previous
 * region that no longer exists does not count as a move of this one.
 */
export function regionMoved(editor: Editor, baseline: RegionBaseline, id: string): boolean {
  const was = baseline.places.get(id);
  const entry = editor.regions.of(id);
  if (!was || !entry) return false;
  if (entry.type !== was.type) return true;
  const parentId = entry.parent?.block.id ?? null;
  const known = (p: string | null) => p === null || baseline.ids.has(p);
  if (parentId !== was.parentId && known(parentId) && known(was.parentId)) return true;
  let prevId: string | null = null;
  for (let i = entry.position - 1; i >= 0; i--) {
    const candidate = editor.regions.list[i].block.id;
    if (baseline.ids.has(candidate)) {
      prevId = candidate;
      break;
    }
  }
  const oldStands = was.prevId === null || editor.regions.of(was.prevId) !== null;
  return prevId !== was.prevId && oldStands;
}

const sampleLength = 38;

/** A text as one short line: runs of white space made one space, cut at 38 characters with "…". */
export function shortSample(text: string): string {
  const line = text.replace(/\s+/g, ' ').trim();
  if (line.length <= sampleLength) return line;
  return line.slice(0, sampleLength).trimEnd() + '…';
}

/** A heading's title as the build writes it on its region. */
export function headingTitle(item: ContentItem | undefined): string {
  if (!item || item.type !== 'heading') return '';
  if (item.placeType === 'section') return [item.label.trim(), item.title].filter((s) => s !== '').join(': ');
  return item.title ?? '';
}

export interface AsideItem extends Removal {
  keepable: boolean;
  kept: boolean;
}

const keepableKinds = ['toc', 'alsoBy', 'copyright'];

/** What the analysis left out, over every analysis of the review, with whether the writer keeps it. */
export function asideItems(seen: ReadonlyMap<string, Removal>, result: AnalysisResult | null, options: ImportOptions): AsideItem[] {
  const items: AsideItem[] = [];
  for (const record of seen.values()) {
    if (record.kind === 'openingText' || record.kind === 'notes') continue;
    const keepable = keepableKinds.includes(record.kind);
    items.push({ ...record, keepable, kept: keepable && (options.keep as string[]).includes(record.kind) });
  }
  if (result && result.stats.notes > 0) {
    items.push({ kind: 'notes', count: result.stats.notes, samples: [], keepable: true, kept: options.notesInText !== false });
  }
  const opening = result?.decisions.find((d) => d.kind === 'openingText');
  if (opening) {
    items.push({ kind: 'openingText', count: opening.count ?? 0, samples: [], keepable: true, kept: options.openingText !== 'drop' });
  }
  return items;
}

export type SuggestionId = 'blankLines' | 'guillemetExchanges' | 'underlineAsItalic';

export interface Suggestion {
  id: SuggestionId;
  option: 'blankLineBreaks' | 'guillemetExchanges' | 'underlineAsItalic';
  count: number;
  applied: boolean;
  sample: string;
}

const itemText = (item: ContentItem | undefined): string =>
  item && 'runs' in item ? item.runs.map((r) => r.text).join('') : item?.type === 'heading' ? item.title : '';

const paragraphText = (runs: ReadManuscript['paragraphs'][number]['runs']): string => runs.map((r) => r.text).join('');

/** The changes the analysis offers but does not make without the writer. */
export function suggestionsOf(result: AnalysisResult | null, read: ReadManuscript | null): Suggestion[] {
  if (!result) return [];
  const out: Suggestion[] = [];
  const paragraphs = read?.paragraphs ?? [];
  const blanks = result.decisions.filter((d) => d.kind === 'sceneBreak' && d.rule === 'blankLine');
  if (blanks.length > 0) {
    const first = blanks[0];
    const text = first.applied ? itemText(result.content[first.index + 1]) : first.original;
    out.push({ id: 'blankLines', option: 'blankLineBreaks', count: blanks.length, applied: first.applied, sample: `⏎ ⏎  ${shortSample(text)}` });
  }
  const exchanges = result.decisions.find((d) => d.kind === 'guillemetExchanges');
  if (exchanges) {
    const quoted = paragraphs.find((p) => paragraphText(p.runs).trimStart().startsWith('«'));
    out.push({
      id: 'guillemetExchanges',
      option: 'guillemetExchanges',
      count: exchanges.count ?? 0,
      applied: exchanges.applied,
      sample: quoted ? shortSample(paragraphText(quoted.runs)) : '',
    });
  }
  const underline = result.decisions.find((d) => d.kind === 'underlineAsItalic');
  if (underline) {
    let sample = '';
    for (const p of paragraphs) {
      const run = p.runs.find((r) => !isNoteRun(r) && r.underline && r.text.trim() !== '');
      if (run) {
        sample = shortSample(run.text);
        break;
      }
    }
    out.push({ id: 'underlineAsItalic', option: 'underlineAsItalic', count: underline.count ?? 0, applied: underline.applied, sample });
  }
  return out;
}
