// The export model of an open book, or of some of its places: the document the core
// lays out as PDF and writes as DOCX or EPUB, and from which the Markdown is written.
// Headings follow the book's region types; text goes out as paragraphs and dialogue
// lines with their bold and italic runs only.

import {
  type EditorBlock,
  type Editor,
  type RichTextBehaviour,
  type TextRun,
  DialogueBlock,
  ParagraphBlock,
  dataOf,
  idsOf,
  isRegion,
  madeIn,
  type RegionEntry,
} from '../editor';
import { LoroText } from 'loro-crdt';
import { provideDictionary, resolveLocale, type Locale } from '../lib/i18n/dictionaries';
import { fr } from '../lib/i18n/fr';
import { lookupIn } from '../lib/i18n/lookup';
import { kindOfLevel } from '../book/gestures/levels';
import { regionLabel, regionNumber } from '../structure/region-labels';
import { regionTypeTemplates } from '../structure/region-template';
import type { RegionTypeMap } from '../structure/region-types.svelte';

export type ExportStyle = 'manuscript' | 'book';
export type PageSize = 'a4' | 'letter';
export type HeadingRole = 'part' | 'chapter' | 'scene';

/** A stretch of text with one look; false flags are left out. */
export interface Run {
  text: string;
  italic?: true;
  bold?: true;
}

export interface ExportHeading {
  type: 'heading';
  role: HeadingRole;
  depth: number;
  label: string;
  title: string;
}

export type ExportBlock =
  | ExportHeading
  | { type: 'paragraph'; runs: Run[] }
  | { type: 'dialogue'; runs: Run[] }
  | { type: 'sceneBreak' };

export interface ExportSettings {
  style: ExportStyle;
  titlePage: boolean;
  pageSize: PageSize;
  face: string;
  paragraphs: string;
  spacing: string;
}

/** What the core reads as `model` (format 1). */
export interface ExportModel {
  format: 1;
  title: string;
  author: string;
  surname: string;
  language: string;
  words: number;
  settings: ExportSettings;
  content: ExportBlock[];
}

/** What the builder reads of a book: its editor, region types, title and look. */
export interface ExportSource {
  readonly editor: Editor | null;
  readonly regionTypes: { readonly types: RegionTypeMap } | null;
  readonly title: string;
  readonly typography: { readonly face: string; readonly paragraphs: string; readonly spacing: string } | null;
}

export interface ExportOptions {
  /** Ids of chosen region blocks; none or empty: the whole book. */
  selection?: readonly string[] | null;
  /** With a selection, whether the chosen places' ancestors give their headings. */
  context?: boolean;
  /** Whether the labels of optional-title types carry their glyph. */
  glyphs?: boolean;
  /** Receives, for each content item, the region that owns it (null for preamble text). */
  owners?: (RegionEntry | null)[];
  locale?: string;
  author?: string;
  surname?: string;
  language?: string;
  style?: ExportStyle;
  titlePage?: boolean;
  pageSize?: PageSize;
}

/** The failure of an assistant tool; the tools throw it, the builder never does. */
export class ToolError extends Error {}

/** The web view's preferred language, else its language, else the empty string. */
export function systemLanguage(): string {
  if (typeof navigator === 'undefined') return '';
  return navigator.languages?.[0] ?? navigator.language ?? '';
}

/** Letter paper where the locale's region is the United States or Canada, else A4. */
export function defaultPageSize(locale: string = systemLanguage()): PageSize {
  let region: string | undefined;
  try {
    region = new Intl.Locale(locale).region;
  } catch {
    region = undefined;
  }
  const upper = region?.toUpperCase();
  return upper === 'US' || upper === 'CA' ? 'letter' : 'a4';
}

/** The rich text of a block that holds text. */
function richText(block: EditorBlock): RichTextBehaviour | undefined {
  return block.behaviours.get('text') as RichTextBehaviour | undefined;
}

/** The runs of a text block: string inserts with their italic and bold, equal neighbours joined. */
export function blockRuns(block: EditorBlock): Run[] {
  return runsOfDelta(richText(block)?.delta ?? []);
}

function runsOfDelta(delta: readonly TextRun[]): Run[] {
  const runs: Run[] = [];
  for (const insert of delta) {
    if (typeof insert.insert !== 'string' || insert.insert === '') continue;
    const italic = Boolean(insert.attributes?.italic);
    const bold = Boolean(insert.attributes?.bold);
    const last = runs[runs.length - 1];
    if (last && Boolean(last.italic) === italic && Boolean(last.bold) === bold) {
      last.text += insert.insert;
      continue;
    }
    const run: Run = { text: insert.insert };
    if (italic) run.italic = true;
    if (bold) run.bold = true;
    runs.push(run);
  }
  return runs;
}

export function runsText(runs: readonly Run[]): string {
  return runs.map((r) => r.text).join('');
}

/** A heading's non-empty label and title joined by " · ". */
export function headingText(heading: Pick<ExportHeading, 'label' | 'title'>): string {
  return [heading.label, heading.title].filter((s) => s !== '').join(' · ');
}

const sameText = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// The ids whose names tell the template's language apart.
const telltaleIds = ['part', 'chapter', 'scene'];

// A book's texts are written in its own language, whatever the interface's.
provideDictionary('fr', fr);

function templateIn(locale: Locale): RegionTypeMap {
  return regionTypeTemplates.novel((key) => {
    const value = lookupIn(locale, key.split('.'));
    return typeof value === 'string' ? value : key;
  });
}

/**
 * The language a book is written in, as its region types tell it: French when they
 * carry the French template's names, English when they carry the English ones,
 * else `fallback` (the interface language). So labels, title-page texts,
 * hyphenation and the files' language agree with the text.
 */
export function bookLanguage(types: RegionTypeMap | null | undefined, fallback: Locale): Locale {
  if (!types) return fallback;
  const templates = { en: templateIn('en'), fr: templateIn('fr') };
  const votes = { en: 0, fr: 0 };
  for (const id of telltaleIds) {
    const name = types[id]?.name;
    if (typeof name !== 'string') continue;
    for (const locale of ['en', 'fr'] as const) if (name === templates[locale][id]?.name) votes[locale]++;
  }
  if (votes.fr > votes.en) return 'fr';
  if (votes.en > votes.fr) return 'en';
  return fallback;
}

interface Walk {
  readonly editor: Editor;
  readonly types: { readonly types: RegionTypeMap };
  readonly chosen: Set<RegionEntry> | null;
  readonly included: Set<RegionEntry> | null;
  readonly context: boolean;
  readonly glyphs: boolean;
  readonly kinds: Map<number, HeadingRole | null>;
  readonly content: ExportBlock[];
  readonly owners: (RegionEntry | null)[] | undefined;
  words: number;
  /** Texts read from the document since its engine last let their states go. */
  unreleased: number;
}

function kindOf(walk: Walk, level: number): HeadingRole | null {
  let kind = walk.kinds.get(level);
  if (kind === undefined) {
    kind = kindOfLevel(walk.editor, level);
    walk.kinds.set(level, kind);
  }
  return kind;
}

function emit(walk: Walk, item: ExportBlock, owner: RegionEntry | null): void {
  walk.content.push(item);
  walk.owners?.push(owner);
}

function givesHeading(walk: Walk, entry: RegionEntry): boolean {
  if (!walk.included) return true;
  if (!walk.included.has(entry)) return false;
  return walk.context || walk.chosen!.has(entry);
}

function depthOf(walk: Walk, entry: RegionEntry): number {
  let depth = 0;
  for (let p = entry.parent; p; p = p.parent) if (givesHeading(walk, p)) depth++;
  return depth;
}

/** The heading item of a region, a scene break, or nothing (an untitled scene first in its parent, no text before it). */
function headingOf(walk: Walk, entry: RegionEntry, first: boolean): ExportBlock | null {
  const def = walk.types.types[entry.type];
  const title = entry.title.trim();
  const kind = kindOf(walk, entry.level);
  const depth = depthOf(walk, entry);
  if (def?.optionalTitle === true) {
    const name = def.name?.trim() || entry.type;
    const glyph = walk.glyphs ? regionNumber(entry, walk.types) : '';
    const label = glyph ? `${name} ${glyph}` : name;
    const plain = sameText(title, label) || sameText(title, name);
    return { type: 'heading', role: 'chapter', depth, label, title: plain ? '' : title };
  }
  if (def && def.label === '' && def.numbering === 'none' && kind !== 'scene') {
    return { type: 'heading', role: 'chapter', depth, label: title ? '' : def.name?.trim() || entry.type, title };
  }
  if (kind === 'scene' && title === '') return first ? null : { type: 'sceneBreak' };
  const label = regionLabel(entry, walk.types);
  return { type: 'heading', role: kind ?? 'chapter', depth, label, title: sameText(title, label) ? '' : title };
}

/** Words counted by the book's counter, from its cache where the block has no children. */
function wordsOf(block: EditorBlock): number {
  const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
  if (!kids || kids.length === 0) return block.wordCount || 0;
  return richText(block)?.wordCount ?? 0;
}

/**
 * A block's text, then the text of the blocks inside it (a list's items, a toggle's
 * content), so nothing written inside a container is left out.
 */
function emitText(walk: Walk, block: EditorBlock, owner: RegionEntry | null): boolean {
  let wrote = false;
  if (richText(block)) {
    const runs = blockRuns(block);
    if (runsText(runs).trim() !== '') {
      emit(walk, { type: block.type === 'dialogue' ? 'dialogue' : 'paragraph', runs }, owner);
      walk.words += wordsOf(block);
      wrote = true;
    }
  }
  const kids = (block as EditorBlock & { children?: EditorBlock[] }).children;
  if (kids && eachChild(kids, (kid) => !isRegion(kid) && emitText(walk, kid, owner), (id) => emitLine(walk, id, owner))) wrote = true;
  return wrote;
}

const lineBases = [ParagraphBlock, DialogueBlock];

function readsAsLine(type: unknown): boolean {
  if (typeof type !== 'function') return false;
  for (const base of lineBases) if (type === base || type.prototype instanceof base) return true;
  return false;
}

/**
 * The runs of a paragraph or a dialogue line holding no block, read from the document
 * as its block would read them, for a block the editor has not made: made for the
 * export, a long book's every block would stay made after it. Undefined for any other
 * block, whose object alone says what it holds.
 */
function lineRuns(editor: Editor, id: string): Run[] | undefined {
  const index = editor.index;
  if (!index.has(id) || index.childIds(id).length > 0) return undefined;
  const type = index.typeOf(id);
  if (type === undefined || !readsAsLine(editor.registries.blockTypes.get(type))) return undefined;
  const text = dataOf(editor.doc, id)?.get('text');
  // Its block would give it an empty text.
  if (!(text instanceof LoroText)) return [];
  // The runs drop what the block's compacting would (empty and non-text inserts, false
  // looks) and join equal neighbours: read straight from the delta, a long book's every
  // line makes no two copies of its runs to throw away.
  return runsOfDelta(text.toDelta() as TextRun[]);
}

// Reading a text the editor has not read has the document engine decode its state, and
// the engine's memory never shrinks: a long book's every text read at once would grow it
// by tens of megabytes for as long as the page lives. So the states read are let go
// every so many texts (they are decoded again when read again), and the engine reuses
// the same memory for the next ones. Letting go is cheaper than the decoded states make
// the reads that follow.
const textsBetweenReleases = 1000;

function releaseRead(walk: Walk): void {
  if (walk.unreleased === 0) return;
  walk.unreleased = 0;
  walk.editor.doc.reclaimMemory();
}

/** A block not made yet: its line when it reads as one, else undefined (its block is needed). */
function emitLine(walk: Walk, id: string, owner: RegionEntry | null): boolean | undefined {
  const runs = lineRuns(walk.editor, id);
  if (runs === undefined) return undefined;
  if (++walk.unreleased >= textsBetweenReleases) releaseRead(walk);
  if (runsText(runs).trim() === '') return false;
  emit(walk, { type: walk.editor.index.typeOf(id) === 'dialogue' ? 'dialogue' : 'paragraph', runs }, owner);
  walk.words += walk.editor.wordCounts.of(id) || 0;
  return true;
}

/**
 * Calls `made` with each block of `list` that exists or must be made, and `unmade` with
 * the id of each one not made yet, which answers undefined when it needs its block
 * after all; answers whether one of the calls answered true.
 */
function eachChild(
  list: readonly EditorBlock[],
  made: (block: EditorBlock) => boolean,
  unmade: (id: string) => boolean | undefined,
): boolean {
  const ids = idsOf(list);
  const existing = madeIn(list);
  let any = false;
  for (let i = 0; i < ids.length; i++) {
    const block = existing(i);
    const wrote = block ? made(block) : (unmade(ids[i]) ?? made(list[i]));
    if (wrote) any = true;
  }
  return any;
}

/**
 * The blocks of a region, as `eachChild` walks them, read from the index while the
 * region's own block is not made: a long book's every chapter and scene block, and the
 * list of its children, would otherwise be made for the export and stay made.
 */
function eachChildOf(
  walk: Walk,
  entry: RegionEntry,
  made: (block: EditorBlock) => boolean,
  unmade: (id: string) => boolean | undefined,
): boolean {
  const editor = walk.editor;
  if (editor.blocks.peek(entry.id) || !editor.index.holdsChildren(entry.id)) return eachChild(entry.blocks, made, unmade);
  let any = false;
  for (const id of editor.index.childIds(entry.id)) {
    const block = editor.blocks.peek(id);
    const wrote = block ? made(block) : (unmade(id) ?? made(editor.blocks.get(id)!));
    if (wrote) any = true;
  }
  return any;
}

function visit(walk: Walk, entry: RegionEntry, first: boolean): void {
  const onlyContext = walk.chosen !== null && !walk.chosen.has(entry);
  if (!onlyContext || walk.context) {
    const heading = headingOf(walk, entry, first);
    if (heading) emit(walk, heading, entry);
  }
  let firstChild = true;
  if (onlyContext) {
    for (const child of entry.children) {
      if (!walk.included!.has(child)) continue;
      visit(walk, child, firstChild);
      firstChild = false;
    }
    return;
  }
  const regions = walk.editor.regions;
  const region = (child: RegionEntry | null) => {
    if (!child || (walk.included && !walk.included.has(child))) return;
    visit(walk, child, firstChild);
    firstChild = false;
  };
  eachChildOf(
    walk,
    entry,
    (block) => {
      // Text before a scene comes between it and its parent's heading: the editor draws
      // the break there, and so does every export.
      if (!isRegion(block)) {
        if (emitText(walk, block, entry)) firstChild = false;
      } else region(regions.of(block));
      return false;
    },
    (id) => {
      const child = regions.of(id);
      if (child) {
        region(child);
        return false;
      }
      const wrote = emitLine(walk, id, entry);
      if (wrote) firstChild = false;
      return wrote === undefined ? undefined : false;
    },
  );
}

/** The chosen regions (in the selection or below a region in it) and those with their ancestors. */
function choose(list: readonly RegionEntry[], selection: ReadonlySet<string>): { chosen: Set<RegionEntry>; included: Set<RegionEntry> } {
  const chosen = new Set<RegionEntry>();
  const included = new Set<RegionEntry>();
  for (const entry of list) {
    // The list is in reading order: a parent is decided before its children.
    if (selection.has(entry.id) || (entry.parent !== null && chosen.has(entry.parent))) chosen.add(entry);
  }
  for (const entry of chosen) {
    for (let e: RegionEntry | null = entry; e && !included.has(e); e = e.parent) included.add(e);
  }
  return { chosen, included };
}

/** The export model of a book, or of the places chosen in `selection`. */
export function buildExportModel(book: ExportSource, options: ExportOptions = {}): ExportModel {
  const locale = options.locale ?? systemLanguage();
  const typography = book.typography;
  const settings: ExportSettings = {
    style: options.style ?? 'manuscript',
    titlePage: options.titlePage ?? true,
    pageSize: options.pageSize ?? defaultPageSize(locale),
    face: typography?.face ?? 'serif',
    paragraphs: typography?.paragraphs ?? 'english',
    spacing: typography?.spacing ?? 'tight',
  };
  const model: ExportModel = {
    format: 1,
    title: book.title ?? '',
    author: options.author ?? '',
    surname: options.surname ?? '',
    language: options.language ?? resolveLocale(locale),
    words: 0,
    settings,
    content: [],
  };
  const editor = book.editor;
  if (!editor) return model;
  const regions = editor.regions;
  const selection = options.selection && options.selection.length > 0 ? new Set(options.selection) : null;
  const picked = selection ? choose(regions.list, selection) : null;
  const walk: Walk = {
    editor,
    types: book.regionTypes ?? { types: {} },
    chosen: picked?.chosen ?? null,
    included: picked?.included ?? null,
    context: options.context ?? true,
    glyphs: options.glyphs ?? false,
    kinds: new Map(),
    content: model.content,
    owners: options.owners,
    words: 0,
    unreleased: 0,
  };
  let first = true;
  if (!selection && eachChild(regions.preamble.blocks, (block) => emitText(walk, block, null), (id) => emitLine(walk, id, null))) first = false;
  for (const entry of regions.tree) {
    if (walk.included && !walk.included.has(entry)) continue;
    visit(walk, entry, first);
    first = false;
  }
  releaseRead(walk);
  model.words = walk.words;
  return model;
}
