// The places of a book as an assistant sees them: found by their stable id, named by
// their label and title, located by their path, listed as the outline, and turned into
// the numbered items that `read_place` and `search` index alike.

import type { RegionEntry } from '../editor';
import { stableBlockId } from '../book/book-editor';
import { buildExportModel, type ExportModel } from '../reading/export-model';
import { regionLabel, regionNumber } from '../structure/region-labels';
import { placeGoalOf } from '../structure/goals.svelte';
import type { RegionTypeMap } from '../structure/region-types.svelte';
import type { ReadableBook } from '../reading/readable-book';

/** Between the places of a path: a blank, U+203A and a blank. */
export const pathSeparator = ' › ';

type TypesLike = { readonly types: RegionTypeMap };

/** The region whose block has this stable id or tree id. */
export function findPlace(book: Pick<ReadableBook, 'editor'>, placeId: string): RegionEntry | null {
  for (const entry of book.editor.regions.list) {
    if (entry.block.id === placeId || stableBlockId(entry.block) === placeId) return entry;
  }
  return null;
}

/** The type's display name, else its id. */
export function typeName(region: Pick<RegionEntry, 'type'>, types: TypesLike): string {
  const name = types.types[region.type]?.name;
  return (typeof name === 'string' && name.trim()) || region.type;
}

/** "Chapter 3 · The poplars", "Scene 1", "Simple place": label and title, the title left out when it only repeats the label. */
export function placeLabel(region: RegionEntry, types: TypesLike): string {
  const label = regionLabel(region, types);
  const title = region.title.trim();
  const parts = [label, title.toLowerCase() === label.toLowerCase() ? '' : title].filter((s) => s !== '');
  return parts.length > 0 ? parts.join(' · ') : typeName(region, types);
}

/** The labels of the place and its ancestors, outermost first. */
export function placePath(region: RegionEntry, types: TypesLike): string {
  const labels: string[] = [];
  for (let r: RegionEntry | null = region; r; r = r.parent) labels.unshift(placeLabel(r, types));
  return labels.join(pathSeparator);
}

export interface OutlinePlace {
  id: string;
  type: string;
  number: string;
  title: string;
  depth: number;
  words: number;
  goal?: number | null;
}

function depthOf(region: RegionEntry): number {
  let depth = 0;
  for (let r = region.parent; r; r = r.parent) depth++;
  return depth;
}

/** Every place in reading order; with goals, each with its goal or null. */
export function outlinePlaces(book: Pick<ReadableBook, 'editor' | 'regionTypes'>, withGoals: boolean): OutlinePlace[] {
  return book.editor.regions.list.map((region) => {
    const place: OutlinePlace = {
      id: stableBlockId(region.block),
      type: typeName(region, book.regionTypes),
      number: regionNumber(region, book.regionTypes),
      title: region.title.trim(),
      depth: depthOf(region),
      words: region.wordCount || 0,
    };
    if (withGoals) place.goal = placeGoalOf(region);
    return place;
  });
}

export interface PlaceModel {
  model: ExportModel;
  /** For each content item, the place that owns it (null for the text before the first place). */
  owners: (RegionEntry | null)[];
}

/**
 * The items of one place (its sub-places included) or, without a place, of the whole
 * book: headings, paragraphs, dialogue lines and scene breaks, numbered from 0. The
 * ancestors give no headings; labels carry their glyphs; the language is English.
 */
export function placeModel(book: ReadableBook, place: RegionEntry | null): PlaceModel {
  const owners: (RegionEntry | null)[] = [];
  const model = buildExportModel(book, {
    selection: place ? [place.block.id] : undefined,
    context: false,
    locale: 'en-US',
    glyphs: true,
    owners,
  });
  return { model, owners };
}
