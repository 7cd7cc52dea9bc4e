// The import review: the analysed manuscript shown as a preview book, the analysis
// decisions worth a look as points and question cards, the writer's answers, the
// aside and suggestion lists, and the pending import stored after every quiet
// 1.2 s. Every save goes through one chain, so two saves never run at once.

import { tick } from 'svelte';
import { isRegion } from '../../editor';
import { coreApi, type PendingImportMeta } from '../../lib/core';
import { t } from '../../lib/i18n/lookup';
import { prefersReducedMotion } from '../../lib/motion';
import { pageTurn } from '../../lib/slices';
import { messageOf, report } from '../../lib/report';
import type { OpenBookApp } from '../../book/open-book.svelte';
import { changeRegionType, regionAtBlock, unwrapRegion } from '../../structure/outline';
import { saveAuthorCut, saveAuthorName, savedAuthorCuts, savedAuthorName, type AuthorCuts } from '../../structure/author-names';
import { resolveOptions, type ImportOptions } from '../analysis/options';
import type { AnalysisResult } from '../analysis/result';
import type { Removal } from '../analysis/state';
import { headingRegionTypes, regionLevels, regionTypeFor } from '../content/import-blocks';
import { PreviewBook, type PreparedPreview } from '../preview-book';
import type { ReviewViews } from '../../book/review-views';
import { importReviewViews } from './views';
import type { ReadManuscript } from '../read/model';
import {
  asideItems,
  baselineFromPairs,
  doubtfulDecisions,
  headingKinds,
  headingTitle,
  hiddenPointKinds,
  otherLevel,
  pointKey,
  pointKind,
  regionBaseline,
  regionMoved,
  shortSample,
  suggestionsOf,
  type AsideItem,
  type PointKind,
  type RegionBaseline,
  type RegionPlace,
  type Suggestion,
} from './points';

export type { AsideItem, PointKind, RegionBaseline, RegionPlace, Suggestion, SuggestionId } from './points';

/** How long the review waits after the last change before storing itself. */
export const pendingSaveDelayMs = 1200;

/**
 * The version of the analysis the stored answers belong to: they name blocks by the
 * content index this analysis gave them, which another version may give to others.
 */
export const reviewAnalysisVersion = 1;

/** A doubtful decision with what the preview now says of it. */
export interface PointState {
  key: string;
  kind: PointKind | null;
  decision: AnalysisResult['decisions'][number];
  blockId: string | null;
  block: unknown | null;
  answered: boolean;
  open: boolean;
}

export interface ReviewPoint {
  id: string;
  key: string;
  index: number;
  label: string;
}

/** What the plan marks: doubtful places, lines that may be titles, a doubtful opening. */
export interface PlanDoubts {
  marks: ReadonlySet<string>;
  ghosts: ReadonlySet<string>;
  opening: boolean;
}

export interface ReviewQuestion {
  key: string;
  kind: PointKind;
  blockId: string | null;
  as: string;
  original: string;
  rule: string;
  count: number;
  other: 'part' | 'chapter';
}

export type ReviewCard = 'create' | 'leave';
export type ReviewDrawer = 'aside' | 'suggest';

export interface ImportSourceInfo {
  format: string;
  name: string;
}

/** The stored meta of a pending import, keys in this order. */
export interface ReviewSavedState extends PendingImportMeta {
  version: 1;
  analysis: number;
  id: string;
  title: string;
  fileName: string;
  formatKey: string;
  source: ImportSourceInfo | null;
  options: Partial<ImportOptions>;
  author: string;
  answered: string[];
  seen: [string, Removal][];
  baseline: [string, RegionPlace][];
  blockIds: [number, string][];
  edited: boolean;
  drawer: ReviewDrawer | null;
  words: number;
  points: number;
  createdAt: string;
  updatedAt: string;
}

/** Makes the preview books: from the analysed content, or from a stored review. */
export type PreviewFactory = Pick<typeof PreviewBook, 'from' | 'fromSnapshot'>;

/** What the review uses of the library model. */
export interface ReviewLibrary {
  importPreview(preview: PreviewBook, title: string): Promise<{ id: string }>;
  openBook(id: string): Promise<unknown>;
  loadPending(): Promise<void>;
}

export interface ReviewApp extends OpenBookApp {
  readonly library: ReviewLibrary;
}

/** What the review uses of the import it checks (the imports model). */
export interface ReviewedImport {
  readonly app: ReviewApp;
  readonly id: string;
  readonly fileName: string;
  readonly formatKey: string;
  title: string;
  readonly source: ImportSourceInfo | null;
  readonly read: ReadManuscript | null;
  /** The read manuscript as the pending store keeps it, when the import made it once for all saves. */
  readonly stored?: Uint8Array | null;
  readonly result: AnalysisResult | null;
  /** The preview's document, when it was written ahead for this result. */
  readonly prepared?: PreparedPreview | null;
  /** The same while it is being made (it resolves with it, or null). */
  readonly preparing?: Promise<PreparedPreview | null> | null;
  readonly options: Partial<ImportOptions>;
  /** `words` is the word count of the analysed content. */
  readonly stats: { readonly words: number } | null;
  /** Analyses the read manuscript again with these options (the review merges them first). */
  restructure(options: Partial<ImportOptions>): void | Promise<void>;
  /** Ends the import; disposes this review. */
  cancel(): void;
  /** Ends the import and lists the stored review in the library. */
  leaveReview(): void | Promise<void>;
}

export interface ReviewCommands {
  savePendingImport(meta: PendingImportMeta, read: unknown, snapshot: Uint8Array): Promise<unknown>;
  dropPendingImport(id: string): Promise<unknown>;
}

export interface ReviewOptions {
  api?: ReviewCommands;
  /** The clock of the saved times. */
  now?: () => Date;
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const logSave = (failure: unknown) => report('import', `pending import: ${messageOf(failure)}`);

export class ImportReview {
  book = $state.raw<PreviewBook | null>(null);
  card = $state<ReviewCard | null>(null);
  drawer = $state<ReviewDrawer | null>(null);
  confirming = $state<string | null>(null);
  author = $state('');
  cuts = $state.raw<AuthorCuts>({});
  creating = $state(false);
  seen = $state.raw<Map<string, Removal>>(new Map());
  answered = $state.raw<Set<string>>(new Set());
  /** Why the last ending did not go through, in one sentence; empty when it did. */
  failure = $state('');

  readonly imports: ReviewedImport;
  /** The views the book view shows while this review runs. */
  readonly views: ReviewViews = importReviewViews;
  readonly #previews: PreviewFactory;
  readonly #api: ReviewCommands;
  readonly #now: () => Date;

  #touch = $state(0);
  #baseline: RegionBaseline = { places: new Map(), ids: new Set() };
  /** Answers stored by another analysis name other blocks: such a review shows no points. */
  #foreignAnalysis = $state(false);
  #createdAt: string;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #chain: Promise<void> = Promise.resolve();
  #disposed = false;
  #created = false;
  #unwatch: (() => void) | null = null;
  #previous: PreviewBook | null = null;
  readonly #released = new WeakSet<PreviewBook>();
  #waiting: Partial<ImportOptions> | null = null;

  constructor(imports: ReviewedImport, previews: PreviewFactory = PreviewBook, options: ReviewOptions = {}) {
    this.imports = imports;
    this.#previews = previews;
    this.#api = options.api ?? coreApi;
    this.#now = options.now ?? (() => new Date());
    this.#createdAt = this.#now().toISOString();
  }

  // ---- what the views read -----------------------------------------------------------

  readonly states: PointState[] = $derived.by(() => {
    void this.#touch;
    const result = this.imports.result;
    const editor = this.book?.editor ?? null;
    const book = this.book;
    if (!result || !book || !editor || this.#foreignAnalysis) return [];
    const options = resolveOptions(this.imports.options);
    const preamble = new Set(editor.regions.preamble.blocks.map((b) => b.id));
    return doubtfulDecisions(result).map((decision) => {
      const key = pointKey(decision);
      const kind = pointKind(decision);
      const blockId = book.blockIds.get(decision.index) ?? null;
      const live = blockId !== null && editor.tree.has(blockId as never) && !editor.tree.isNodeDeleted(blockId as never);
      const block = live ? (editor.blocks.get(blockId) ?? null) : null;
      let answered = this.answered.has(key);
      if (!answered && kind !== null && blockId !== null) {
        if (!block) answered = true;
        else if (kind === 'place') answered = !editor.regions.of(blockId) || regionMoved(editor, this.#baseline, blockId);
        else if (kind === 'opening') answered = options.openingText === 'chapter' || options.openingText === 'drop' || !preamble.has(blockId);
      }
      return { key, kind, decision, blockId, block, answered, open: kind !== null && block !== null && !answered };
    });
  });

  readonly points: ReviewPoint[] = $derived.by(() =>
    this.states
      .filter((s) => !s.answered)
      .map((s, position) => ({ id: `${s.decision.index}:${position}`, key: s.key, index: s.decision.index, label: this.#label(s) })),
  );

  readonly planDoubts: PlanDoubts = $derived.by(() => {
    const open = this.states.filter((s) => s.open);
    return {
      marks: new Set(open.filter((s) => s.kind === 'place').map((s) => s.blockId!)),
      ghosts: new Set(open.filter((s) => s.kind === 'chapter').map((s) => s.blockId!)),
      opening: open.some((s) => s.kind === 'opening'),
    };
  });

  readonly questions: ReviewQuestion[] = $derived.by(() =>
    this.states
      .filter((s) => s.open && !hiddenPointKinds.includes(s.decision.kind))
      .map((s) => ({
        key: s.key,
        kind: s.kind!,
        blockId: s.blockId,
        as: this.#typeName(s.decision.kind) ?? s.decision.kind,
        original: s.decision.original,
        rule: s.decision.rule,
        count: s.decision.count ?? 0,
        other: otherLevel(s.decision.kind),
      })),
  );

  readonly openingLeftAside: boolean = $derived.by(() => {
    const opening = this.states.find((s) => s.kind === 'opening');
    return !!opening && opening.blockId !== null && opening.block === null && resolveOptions(this.imports.options).openingText !== 'chapter';
  });

  readonly aside: AsideItem[] = $derived.by(() => {
    const options = resolveOptions(this.imports.options);
    if (this.openingLeftAside) options.openingText = 'drop';
    return asideItems(this.seen, this.imports.result, options);
  });

  readonly suggestions: Suggestion[] = $derived.by(() => suggestionsOf(this.imports.result, this.imports.read));

  get fileName(): string {
    return this.imports.formatKey === 'paste' ? t.import.pastedName : this.imports.fileName;
  }

  get edited(): boolean {
    return this.book?.edited ?? false;
  }

  /** The name of the book's region type for a heading kind, read at the chapter level. */
  #typeName(kind: string): string | null {
    const types = this.book?.regionTypes?.types ?? {};
    const id = regionTypeFor(headingRegionTypes[kind] ?? 'chapter', regionLevels.chapter, types);
    return types[id]?.name || null;
  }

  #label(s: PointState): string {
    const d = s.decision;
    const texts = t.importReview.point;
    if (d.kind === 'openingText') return texts.opening(d.count ?? 0);
    if (d.kind === 'noStructure') return texts.noStructure;
    const sample = shortSample(d.original);
    if (!sample) return texts.generic;
    const types = this.book?.regionTypes?.types ?? {};
    const typeId = regionTypeFor(headingRegionTypes[d.kind] ?? 'chapter', regionLevels.chapter, types);
    const what = headingKinds.includes(d.kind) ? types[typeId]?.name || typeId : d.kind === 'sceneBreak' ? texts.sceneBreak : texts.text;
    return texts.readAs(sample, what);
  }

  /** The meta stored with the pending import. */
  savedState(): ReviewSavedState {
    const imports = this.imports;
    const book = this.book;
    return {
      version: 1,
      analysis: reviewAnalysisVersion,
      id: imports.id,
      title: imports.title.trim(),
      fileName: imports.fileName,
      formatKey: imports.formatKey,
      source: imports.source,
      options: imports.options,
      author: this.author,
      answered: [...this.answered],
      seen: [...this.seen],
      baseline: [...this.#baseline.places],
      blockIds: book ? [...book.blockIds] : [],
      edited: this.edited,
      drawer: this.drawer,
      words: imports.stats?.words ?? 0,
      points: this.points.length,
      createdAt: this.#createdAt,
      updatedAt: this.#now().toISOString(),
    };
  }

  // ---- opening and closing -------------------------------------------------------------

  async start(): Promise<void> {
    const result = this.imports.result;
    this.seen = new Map((result?.removed ?? []).map((r) => [r.kind, r]));
    this.author = savedAuthorName().trim() || result?.meta.author?.trim() || '';
    this.cuts = savedAuthorCuts();
    await this.#rebuild();
  }

  async resume(meta: PendingImportMeta, snapshot: Uint8Array): Promise<void> {
    if (meta.version !== 1) throw new Error(`pending import: version ${String(meta.version)} is not known`);
    const saved = meta as ReviewSavedState;
    this.seen = new Map(saved.seen ?? []);
    this.author = typeof saved.author === 'string' ? saved.author : '';
    this.answered = new Set(saved.answered ?? []);
    this.drawer = saved.drawer ?? null;
    if (typeof saved.createdAt === 'string') this.#createdAt = saved.createdAt;
    this.#baseline = baselineFromPairs(saved.baseline ?? []);
    this.#foreignAnalysis = saved.analysis !== reviewAnalysisVersion;
    this.cuts = savedAuthorCuts();
    const book = await this.#previews.fromSnapshot(this.imports.app, () => this.imports.title, snapshot, {
      blockIds: saved.blockIds ?? [],
      edited: saved.edited === true,
    });
    if (this.#disposed) {
      this.#release(book);
      return;
    }
    this.book = book;
    this.#watch(book);
  }

  /**
   * Ends the review without ending the pending import: a save that was waiting on the
   * timer is stored first (the writer's last changes are kept), then the preview goes.
   */
  dispose(): void {
    if (this.#timer !== null) this.save().catch(logSave);
    this.#disposed = true;
    this.#stopTimer();
    this.#unwatch?.();
    this.#unwatch = null;
    blurEditor();
    const old = this.book;
    const previous = this.#previous;
    this.book = null;
    this.#previous = null;
    void tick().then(() => {
      this.#release(old);
      this.#release(previous);
    });
  }

  /** Stores now a save that waits on the timer; resolves when every save so far is done. */
  async flush(): Promise<void> {
    if (this.#timer !== null) await this.save();
    else await this.#chain;
  }

  // ---- answers -------------------------------------------------------------------------

  async answer(key: string, options: Partial<ImportOptions>): Promise<void> {
    if (this.edited && this.confirming !== key) {
      this.confirming = key;
      this.#waiting = options;
      return;
    }
    this.confirming = null;
    this.#waiting = null;
    await this.imports.restructure({ ...this.imports.options, ...options });
    if (this.#disposed) return;
    const seen = new Map(this.seen);
    for (const record of this.imports.result?.removed ?? []) seen.set(record.kind, record);
    this.seen = seen;
    await this.#rebuild();
  }

  async confirm(): Promise<void> {
    const key = this.confirming;
    const options = this.#waiting;
    if (key === null || options === null) return;
    await this.answer(key, options);
  }

  cancelConfirm(): void {
    this.confirming = null;
    this.#waiting = null;
  }

  keep(item: AsideItem): Promise<void> {
    if (item.kind === 'notes') return this.answer('aside:notes', { notesInText: !item.kept });
    if (item.kind === 'openingText') return this.answer('aside:openingText', { openingText: item.kept ? 'drop' : 'keep' });
    const keep = resolveOptions(this.imports.options).keep as string[];
    const next = item.kept ? keep.filter((k) => k !== item.kind) : [...keep.filter((k) => k !== item.kind), item.kind];
    return this.answer(`aside:${item.kind}`, { keep: next as ImportOptions['keep'] });
  }

  apply(suggestion: Suggestion): Promise<void> {
    return this.answer(`suggest:${suggestion.id}`, { [suggestion.option]: !suggestion.applied });
  }

  toggleDrawer(name: ReviewDrawer): void {
    this.drawer = this.drawer === name ? null : name;
    this.cancelConfirm();
    this.#scheduleSave();
  }

  #open(key: string): PointState | null {
    return this.states.find((s) => s.key === key && s.open) ?? null;
  }

  agree(key: string): void {
    if (!this.#open(key)) return;
    this.answered = new Set(this.answered).add(key);
    this.#scheduleSave();
  }

  async asText(key: string): Promise<boolean> {
    const state = this.#open(key);
    if (!state?.blockId) return false;
    return this.unwrap(state.blockId);
  }

  async unwrap(blockId: string): Promise<boolean> {
    const editor = this.book?.editor;
    const block = editor?.blocks.get(blockId);
    if (!editor || !isRegion(block)) return false;
    const words = this.#readTitle(blockId, block.title);
    const done = await unwrapRegion(editor, blockId, words !== null ? { words } : {});
    this.#edited();
    return done;
  }

  /** The plan's "This is not a title": dissolves the place into text. */
  notATitle(regionId: string): Promise<boolean> {
    return this.unwrap(regionId);
  }

  /** The heading's line as read, when the region still bears the title the analysis gave it. */
  #readTitle(blockId: string, title: string): string | null {
    const result = this.imports.result;
    const book = this.book;
    if (!result || !book) return null;
    const decision = result.decisions.find((d) => d.applied && headingKinds.includes(d.kind) && book.blockIds.get(d.index) === blockId);
    if (!decision || headingTitle(result.content[decision.index]) !== title) return null;
    return decision.original.replace(/\s*[\r\n]+\s*/g, ' ').trim();
  }

  #chapterType(kind: 'part' | 'chapter'): string | null {
    const types = this.book?.regionTypes?.types;
    if (!types) return null;
    return regionTypeFor(headingRegionTypes[kind], kind === 'part' ? regionLevels.part : regionLevels.chapter, types);
  }

  async asOtherLevel(key: string): Promise<boolean> {
    const state = this.#open(key);
    const editor = this.book?.editor;
    const type = state ? this.#chapterType(otherLevel(state.decision.kind)) : null;
    if (!state?.blockId || !editor || !type) return false;
    const done = await changeRegionType(editor, state.blockId, type);
    this.#edited();
    return done;
  }

  async lineAsChapter(key: string): Promise<boolean> {
    const state = this.#open(key);
    const editor = this.book?.editor;
    const type = this.#chapterType('chapter');
    if (!state?.blockId || !editor || !type) return false;
    const done = await regionAtBlock(editor, type, state.blockId, { asTitle: true });
    if (done) this.answered = new Set(this.answered).add(key);
    this.#edited();
    return done;
  }

  async openingAsChapter(key: string): Promise<boolean> {
    const editor = this.book?.editor;
    const type = this.#chapterType('chapter');
    const first = editor?.regions.preamble.blocks[0];
    if (!this.#open(key) || !editor || !type || !first) return false;
    const done = await regionAtBlock(editor, type, first);
    this.#edited();
    return done;
  }

  async leaveOpeningAside(key: string): Promise<boolean> {
    const editor = this.book?.editor;
    const blocks = editor?.regions.preamble.blocks ?? [];
    if (!this.#open(key) || !editor || blocks.length === 0) return false;
    for (const block of blocks) editor.edits.delete(block);
    await editor.commit();
    this.#edited();
    return true;
  }

  rename(title: string): void {
    const trimmed = title.trim();
    if (!trimmed) return;
    this.imports.title = trimmed;
    this.#scheduleSave();
  }

  setAuthor(name: string): void {
    this.author = name;
    this.#scheduleSave();
  }

  setCut(name: string, cut: number): void {
    this.cuts = saveAuthorCut(name, cut);
  }

  // ---- cards ---------------------------------------------------------------------------

  async create(): Promise<void> {
    if (this.creating) return;
    if (this.points.length > 0) this.card = 'create';
    else await this.createNow();
  }

  askToLeave(): void {
    this.drawer = null;
    this.card = 'leave';
  }

  closeCard(): void {
    this.card = null;
  }

  async confirmCard(): Promise<void> {
    if (this.card === 'create') await this.createNow();
    else if (this.card === 'leave') await this.later();
  }

  goTo(index: number, key: string): void {
    this.card = null;
    const blockId = this.book?.blockIds.get(index) ?? null;
    void tick().then(() => {
      if (typeof document === 'undefined') return;
      const card = document.querySelector(`[data-question="${CSS.escape(key)}"]`);
      const block = blockId ? document.querySelector(`.manuscript [data-block-id="${CSS.escape(blockId)}"]`) : null;
      (card ?? block)?.scrollIntoView({ block: 'center', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
    });
  }

  // ---- saving --------------------------------------------------------------------------

  #stopTimer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #scheduleSave(): void {
    if (this.#disposed) return;
    this.#stopTimer();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.save().catch(logSave);
    }, pendingSaveDelayMs);
  }

  #edited(): void {
    this.#touch++;
    this.#scheduleSave();
  }

  /**
   * Stores the review now, after the saves already chained. What is stored is taken
   * now: a save asked for before the review ends is stored even if it ends meanwhile.
   * A failure is this caller's; the next save still runs.
   */
  save(): Promise<void> {
    this.#stopTimer();
    const editor = this.book?.editor;
    // An import already ended (its id cleared) has nothing left to name the store by.
    if (this.#disposed || !editor || !this.imports.id) return this.#chain;
    const started = now();
    const meta = this.savedState();
    const read = this.imports.stored ?? this.imports.read;
    // Asked now: it holds every change made so far, whenever it comes.
    const snapshot = this.book?.snapshot ? this.book.snapshot() : Promise.resolve(editor.doc.export({ mode: 'snapshot' }));
    snapshot.catch(() => {});
    const run = this.#chain.then(async () => {
      await this.#api.savePendingImport(meta, read, await snapshot);
      await this.imports.app.library.loadPending();
      // One whole save, from the snapshot to the listed card, on the page's timeline (benchmarks read it).
      if (typeof performance !== 'undefined' && typeof performance.measure === 'function') performance.measure('velnor:review:save', { start: started });
    });
    this.#chain = run.catch(() => {});
    return run;
  }

  /** Stops saving, waits for the saves under way, then drops the pending import. */
  async discard(): Promise<void> {
    this.#disposed = true;
    this.#stopTimer();
    await this.#chain;
    await this.#api.dropPendingImport(this.imports.id);
    await this.imports.app.library.loadPending();
  }

  // ---- endings -------------------------------------------------------------------------

  /**
   * Creates the book from the preview. Once the book exists the review is over whatever
   * follows: the pending import is dropped and the import ends, and a book that fails
   * to open is reported on its own (it waits in the library).
   */
  async createNow(): Promise<void> {
    const book = this.book;
    const title = this.imports.title.trim();
    if (!book || !title || this.creating || this.#created) return;
    this.creating = true;
    this.failure = '';
    let entry: { id: string };
    try {
      entry = await this.imports.app.library.importPreview(book, title);
    } catch (failure) {
      this.creating = false;
      this.failure = t.importReview.failed.create(messageOf(failure));
      report('import', `the book could not be created: ${messageOf(failure)}`);
      return;
    }
    this.#created = true;
    try {
      const author = this.author.trim();
      if (author && author !== savedAuthorName()) saveAuthorName(author);
      await this.discard().catch(logSave);
      try {
        await this.imports.app.library.openBook(entry.id);
      } catch (failure) {
        report('import', `the new book could not be opened: ${messageOf(failure)}`);
      }
      this.imports.cancel();
    } finally {
      this.creating = false;
    }
  }

  /** Stores the review and leaves it; a failed store keeps the writer in the review. */
  async later(): Promise<void> {
    this.card = null;
    this.failure = '';
    try {
      await this.save();
    } catch (failure) {
      logSave(failure);
      this.failure = t.importReview.failed.save(messageOf(failure));
      return;
    }
    await this.imports.leaveReview();
  }

  /** Drops the pending import and ends the import; a failed drop keeps the writer in the review. */
  async abandon(): Promise<void> {
    this.failure = '';
    try {
      await this.discard();
    } catch (failure) {
      logSave(failure);
      this.#disposed = false;
      this.failure = t.importReview.failed.abandon(messageOf(failure));
      return;
    }
    this.imports.cancel();
  }

  // ---- the preview -------------------------------------------------------------------

  async #rebuild(): Promise<void> {
    const result = this.imports.result;
    if (!result) return;
    // A preview being written ahead is waited on: writing a second one would double the work.
    const prepared = (await this.imports.preparing) ?? this.imports.prepared;
    const next = await this.#previews.from(this.imports.app, () => this.imports.title, result.content, prepared);
    // The book view's first drawing is a long step of its own: the page has its turn before it.
    await pageTurn();
    if (this.#disposed) {
      this.#release(next);
      return;
    }
    this.#baseline = regionBaseline(next.editor);
    this.answered = new Set();
    this.#foreignAnalysis = false;
    this.#unwatch?.();
    const old = this.book;
    this.#previous = old;
    this.book = next;
    this.#watch(next);
    await tick();
    if (this.#previous === old) this.#previous = null;
    this.#release(old);
    this.#scheduleSave();
  }

  /** Releases a preview no longer shown; each one once, whichever step gets to it first. */
  #release(book: PreviewBook | null): void {
    if (!book || book === this.book || this.#released.has(book)) return;
    this.#released.add(book);
    book.release();
  }

  #watch(book: PreviewBook): void {
    const editor = book.editor;
    if (!editor) return;
    const stop = editor.doc.subscribe((event) => {
      this.#touch++;
      if (event.by === 'local') this.#scheduleSave();
    });
    this.#unwatch = () => stop();
  }
}

function blurEditor(): void {
  if (typeof document === 'undefined') return;
  const focused = document.activeElement as HTMLElement | null;
  if (focused?.closest('.kelto-editor')) focused.blur();
}
