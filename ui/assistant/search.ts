// `search`: one passage per paragraph or heading holding the query, in reading order,
// each indexed as `read_place` numbers the items of its place, 20 passages a page.

import { type EditorBlock, isRegion, type RegionEntry } from '../editor';
import { blockRuns, headingText, runsText, type ExportBlock } from '../reading/export-model';
import { dialogueDash } from '../reading/markdown';
import { regionNumber } from '../structure/region-labels';
import { stableBlockId } from '../book/book-editor';
import type { ReadableBook } from '../reading/readable-book';
import { placeLabel, placeModel, placePath } from './places';
import { cutSnippet, findOccurrences, foldForSearch, normalizeQuery, searchNormalize } from './search-text';
import { ToolError, toolTexts } from './tool-result';

/** Passages per page. */
export const searchPage = 20;

export interface Passage {
  placeId: string | null;
  path: string | null;
  paragraph: number;
  occurrences: number;
  snippet: string;
  kind?: 'title';
}

export interface SearchAnswer {
  query: string;
  matches: number;
  paragraphs: number;
  offset: number;
  shown: number;
  passages: Passage[];
  next?: string;
}

/** One page of the passages, with the counts of all and where the next page starts. */
export function searchAnswer(query: string, passages: readonly Passage[], offset: number): SearchAnswer {
  const page = passages.slice(offset, offset + searchPage);
  const answer: SearchAnswer = {
    query,
    matches: passages.reduce((n, p) => n + p.occurrences, 0),
    paragraphs: passages.length,
    offset,
    shown: page.length,
    passages: page,
  };
  const after = offset + page.length;
  const remaining = passages.length - after;
  if (remaining > 0 && page.length > 0) {
    answer.next = `${remaining} more paragraphs: call search again with the same query and wholeWord, and offset=${after}.`;
  }
  return answer;
}

/** The folded form of each text met during one search: a paragraph is looked at twice. */
type Folds = Map<string, string>;

function folded(folds: Folds, text: string): string {
  let fold = folds.get(text);
  if (fold === undefined) {
    fold = foldForSearch(text);
    folds.set(text, fold);
  }
  return fold;
}

/** Whether a text block, or a block inside it that is not a place, holds the query. */
function holds(block: EditorBlock, query: string, folds: Folds): boolean {
  if (isRegion(block)) return false;
  if (block.behaviours.get('text') && folded(folds, runsText(blockRuns(block))).includes(query)) return true;
  const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
  return kids ? kids.some((kid) => holds(kid, query, folds)) : false;
}

function headingLine(region: RegionEntry, book: ReadableBook): string {
  return `${placeLabel(region, book.regionTypes)} ${regionNumber(region, book.regionTypes)} ${region.title}`;
}

function itemText(item: ExportBlock): string | null {
  switch (item.type) {
    case 'heading':
      return headingText(item);
    case 'paragraph':
    case 'dialogue':
      return runsText(item.runs);
    case 'sceneBreak':
      return null;
  }
}

/** A passage found, its snippet cut only if its page is shown. */
interface Found {
  passage: Omit<Passage, 'snippet' | 'kind'>;
  item: ExportBlock;
  text: string;
  first: number;
}

/** The snippet of the first occurrence, a dialogue line's dash before it when it starts the line. */
function snippetOf(found: Found, queryLength: number): string {
  const normal = searchNormalize(found.text);
  const start = normal.starts[found.first];
  const end = normal.ends[found.first + queryLength - 1];
  const snippet = cutSnippet(found.text, start, end);
  return found.item.type === 'dialogue' && !snippet.cutBefore ? dialogueDash + snippet.text : snippet.text;
}

/** The items that `place` owns (null: the text before the first place) holding the query. */
function foundIn(book: ReadableBook, place: RegionEntry | null, query: string, wholeWord: boolean, folds: Folds, out: Found[]): void {
  const { model, owners } = placeModel(book, place);
  const placeId = place ? stableBlockId(place.block) : null;
  const path = place ? placePath(place, book.regionTypes) : null;
  model.content.forEach((item, index) => {
    if (owners[index] !== place) return;
    const text = itemText(item);
    if (text === null) return;
    const occurrences = findOccurrences(folded(folds, text), query, wholeWord);
    if (occurrences.length === 0) return;
    out.push({ passage: { placeId, path, paragraph: index, occurrences: occurrences.length }, item, text: text.normalize('NFC'), first: occurrences[0] });
  });
}

export function search(book: ReadableBook, query: string, wholeWord = false, offset = 0): SearchAnswer {
  const normal = normalizeQuery(query);
  if ([...normal].length < 2) throw new ToolError(toolTexts.noQuery);
  const found: Found[] = [];
  const folds: Folds = new Map();
  const regions = book.editor.regions;
  if (regions.preamble.blocks.some((b) => holds(b, normal, folds))) foundIn(book, null, normal, wholeWord, folds, found);
  for (const region of regions.list) {
    const inTitle = foldForSearch(headingLine(region, book)).includes(normal);
    if (inTitle || region.blocks.some((b) => holds(b, normal, folds))) foundIn(book, region, normal, wholeWord, folds, found);
  }
  // Only the page's passages need their snippet; the others count.
  const shown = new Set(found.slice(offset, offset + searchPage));
  const passages = found.map((f): Passage => {
    const passage: Passage = { ...f.passage, snippet: shown.has(f) ? snippetOf(f, normal.length) : '' };
    if (f.item.type === 'heading') passage.kind = 'title';
    return passage;
  });
  return searchAnswer(query, passages, offset);
}
