// The import under way, as the library window shows it: reading, ready with a
// summary, or refused with a reason; and the review it starts or resumes. The
// newest read or resume wins: each `cancel` bumps a generation, and an answer
// that finds it changed is dropped without a trace.
import { tick } from 'svelte';
import { coreApi, type PendingImportMeta } from '../lib/core';
import type { Dictionary } from '../lib/i18n/dictionaries';
import { loadPart } from '../lib/parts';
import { messageOf, report } from '../lib/report';
import { holdFrames } from '../lib/frame-holds';
import { Slices } from '../lib/slices';
import type { ImportOptions } from './analysis/options';
import type { AnalysisResult } from './analysis/result';
import type { ReadManuscript } from './read/model';
import {
  formatLabelOf,
  importSummary,
  refusalTextOf,
  importWords,
  proposedTitle,
  refusalCode,
  structureCounts,
  type StructureCounts,
} from './flow/import-texts';
import type { AnalysedImport, ImportSourceInfo, Paste } from './flow/read-import';
import { PreviewAhead } from './flow/preview-ahead';
import type { PreparedPreview } from './preview-book';
import type { ImportReview, PreviewFactory, ReviewLibrary } from './review/import-review.svelte';
import type { AnalysisThread } from './work/analysis-thread';

// The readers, the analysis thread, the preview and the review are loaded with the first import.
const readers = () => loadPart('import', () => import('./flow/read-import'));
const threads = () => loadPart('import', () => import('./work/analysis-thread'));
const previews = () => loadPart('import review', () => import('./preview-book'));
const reviewParts = () => loadPart('import review', () => Promise.all([import('./review/import-review.svelte'), import('./preview-book')]));
const crdt = () => loadPart('import review', () => import('../lib/crdt'));

/** The shortest time the reading state shows, so a fast import does not flash. */
export const readingFloorMs = 450;

export type ImportPhase = 'idle' | 'reading' | 'ready' | 'refused';

/** Marks a step of an import on the page's timeline, where a benchmark reads it. */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:import:${step}`);
}

/** What the imports model uses of a review. */
export interface ReviewLike {
  start(): Promise<void>;
  resume(meta: PendingImportMeta, snapshot: Uint8Array): Promise<void>;
  dispose(): void;
  /** Runs a save that waits on the review's timer now. */
  flush(): Promise<void>;
}

export interface ImportsApp {
  readonly library: ReviewLibrary & { closeBook(): Promise<void> };
  readonly i18n: { readonly dictionary: Dictionary; formatNumber(n: number): string };
  /** Loads the code of the screen a review shows in (while the review starts). */
  loadBookScreen?(): Promise<unknown>;
}

export type ImportsCommands = Pick<typeof coreApi, 'importReadBytes' | 'takeOpenedImports' | 'loadPendingImport'>;

export interface ImportsOptions<Review extends ReviewLike = ReviewLike> {
  api?: ImportsCommands;
  /** The readers of the three sources, each on the import's analysis thread; tests give their own. */
  readers?: Partial<{
    path: (path: string, thread: AnalysisThread) => Promise<AnalysedImport>;
    file: (file: File, thread: AnalysisThread) => Promise<AnalysedImport>;
    paste: (paste: Paste, thread: AnalysisThread) => AnalysedImport | Promise<AnalysedImport>;
  }>;
  /** Makes the thread an import reads and analyses on. */
  thread?: () => AnalysisThread | Promise<AnalysisThread>;
  makeReview?: (imports: Imports<Review>) => Review | Promise<Review>;
  now?: () => number;
}

/** The last component of a path, split on both separators. */
export function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

export class Imports<Review extends ReviewLike = ImportReview> {
  phase = $state<ImportPhase>('idle');
  id = $state('');
  fileName = $state('');
  formatKey = $state('');
  title = $state('');
  error = $state('');
  /** The message of a refusal that did not come from the file itself, shown under its text; empty otherwise. */
  detail = $state('');
  source = $state.raw<ImportSourceInfo | null>(null);
  read = $state.raw<ReadManuscript | null>(null);
  /** The read manuscript as the pending store keeps it, made once: every save of the review sends it. */
  stored: Uint8Array | null = null;
  result = $state.raw<AnalysisResult | null>(null);
  options = $state.raw<Partial<ImportOptions>>({});
  reviewing = $state.raw<Review | null>(null);

  readonly active = $derived(this.phase !== 'idle');
  readonly formatLabel = $derived(formatLabelOf(this.formatKey, this.#texts));
  readonly found: StructureCounts | null = $derived(this.result ? structureCounts(this.result.content) : null);
  /** The words of a result, as its analysis counted them off the page's thread. */
  #words = $state.raw<{ result: AnalysisResult; words: number } | null>(null);
  readonly stats = $derived(
    this.result && this.found
      ? {
          words: this.#words?.result === this.result ? this.#words.words : importWords(this.result.content),
          chapters: this.found.chapters,
          dialogue: this.result.stats.dialogueLines,
        }
      : null,
  );
  readonly summary = $derived(
    this.result && this.found ? importSummary(this.found, this.result.stats.dialogueLines, this.#texts.summary, (n) => this.app.i18n.formatNumber(n)) : '',
  );
  readonly leftOut = $derived(this.#leftOut());
  /** Whether the import under way is a paste (its refusals speak of a paste, not of a file). */
  #pasted = $state(false);
  readonly refusalText = $derived(refusalTextOf(this.error, this.#texts, this.#pasted));

  readonly app: ImportsApp;
  readonly #api: ImportsCommands;
  readonly #readers: Required<NonNullable<ImportsOptions['readers']>>;
  readonly #makeReview: (imports: Imports<Review>) => Review | Promise<Review>;
  readonly #now: () => number;
  readonly #thread: () => AnalysisThread | Promise<AnalysisThread>;
  /** Writes the preview's document of a result ahead of its review; none in tests that have their own previews. */
  readonly #prepare: ((content: AnalysisResult['content'], held: () => void, itemWords?: Uint32Array) => Promise<PreparedPreview>) | null;
  /** The preview's document written ahead for the result shown, until a review takes it. */
  prepared: PreparedPreview | null = null;
  /**
   * That preview from the moment the result is shown, while it is still being made: a
   * review started at once waits on it instead of writing the document a second time.
   * Resolves with `prepared`, or null when none could be made.
   */
  preparing: Promise<PreparedPreview | null> | null = null;
  /** The thread of the import under way: it keeps the manuscript for the analyses the answers ask. */
  #analysis: AnalysisThread | null = null;
  #generation = 0;
  #starting = false;

  constructor(app: ImportsApp, options: ImportsOptions<Review> = {}) {
    this.app = app;
    this.#api = options.api ?? coreApi;
    this.#readers = {
      path: options.readers?.path ?? (async (path, thread) => (await readers()).importFromPath(path, thread)),
      file: options.readers?.file ?? (async (file, thread) => (await readers()).importFromFile(file, this.#api, thread)),
      paste: options.readers?.paste ?? (async (paste, thread) => (await readers()).readPasteImport(paste, {}, thread)),
    };
    this.#thread =
      options.thread ??
      (async () => {
        const thread = new (await threads()).AnalysisThread({ slices: () => new Slices() });
        // Running before the manuscript is read, so that the read's sending finds it started.
        thread.start();
        return thread;
      });
    this.#prepare = options.makeReview ? null : async (content, held, itemWords) => new (await previews()).PreparedPreview(content, held, itemWords);
    this.#makeReview =
      options.makeReview ??
      (async (imports) => {
        const [{ ImportReview }, { PreviewBook }] = await reviewParts();
        return new ImportReview(imports as never, PreviewBook as unknown as PreviewFactory) as unknown as Review;
      });
    this.#now = options.now ?? (() => Date.now());
  }

  get #texts(): Dictionary['import'] {
    return this.app.i18n.dictionary.import;
  }

  #leftOut(): string {
    const labels = this.#texts.removed as Record<string, string>;
    const named = (this.result?.removed ?? []).filter((r) => Object.hasOwn(labels, r.kind)).map((r) => labels[r.kind]);
    return named.length ? this.#texts.leftOut(named.join(', ')) : '';
  }

  fromFile(file: File): Promise<void> {
    return this.#begin(file.name, '', (thread) => this.#readers.file(file, thread));
  }

  fromPath(path: string): Promise<void> {
    return this.#begin(lastComponent(path), '', (thread) => this.#readers.path(path, thread));
  }

  fromPaste(paste: Paste): Promise<void> {
    return this.#begin('', 'paste', async (thread) => {
      const analysed = await this.#readers.paste(paste, thread);
      return { ...analysed, source: { format: analysed.source.format, name: '' } };
    });
  }

  /** Asks the core for the manuscripts handed over, for a `takeOpened` to come (the start asks early). */
  askOpened(): Promise<string[]> {
    return this.#api.takeOpenedImports();
  }

  /**
   * Starts reading the first manuscript the system handed over (or those of an answer
   * already asked for); the others of the same take are dropped. A take that fails
   * counts as none.
   */
  async takeOpened(asked?: Promise<string[]>): Promise<void> {
    let paths: string[] = [];
    mark('taking');
    try {
      paths = await (asked ?? this.#api.takeOpenedImports());
    } catch (failure) {
      report('import', `the handed-over manuscripts could not be taken: ${messageOf(failure)}`);
      return;
    }
    if (!paths.length) return;
    // The read below stores what the running review has waiting before it ends it.
    await this.app.library.closeBook();
    await this.fromPath(paths[0]);
  }

  cancel(): void {
    this.#generation++;
    this.#disposeReview();
    this.#analysis?.close();
    this.#analysis = null;
    this.#drop();
    this.phase = 'idle';
    this.id = this.fileName = this.formatKey = this.title = this.error = this.detail = '';
    this.source = this.read = this.result = null;
    this.stored = null;
    this.options = {};
  }

  /** Analyses the manuscript again with these options, on its thread; an analysis overtaken by a newer import changes nothing. */
  async restructure(options: Partial<ImportOptions>): Promise<void> {
    if (!this.read || !this.#analysis) return;
    const generation = this.#generation;
    const { result, words } = await this.#analysis.again(options);
    if (generation !== this.#generation) return;
    this.#drop();
    this.options = options;
    this.#words = { result, words };
    this.result = result;
  }

  /** Starts the review; false when there is nothing ready or no title (the caller focuses the title). */
  async review(): Promise<boolean> {
    if (this.phase !== 'ready' || !this.result || this.title.trim() === '') return false;
    if (this.reviewing || this.#starting) return true;
    const generation = this.#generation;
    this.#starting = true;
    mark('review');
    // The library is leaving: its pile draws nothing until the review has replaced it (a
    // frame of its fall takes the page's thread for hundreds of milliseconds on software GL).
    const held = holdFrames();
    // The book screen's code comes while the review starts; without it the review does not show.
    const screen = this.app.loadBookScreen?.();
    screen?.catch(() => {});
    let review: Review | null = null;
    try {
      review = await this.#makeReview(this);
      await review.start();
      await screen;
    } catch (failure) {
      review?.dispose();
      held();
      throw failure;
    } finally {
      this.#starting = false;
    }
    if (generation === this.#generation) this.reviewing = review;
    else review.dispose();
    void tick().then(held);
    return true;
  }

  /** Reopens a stored review; its failures are thrown to the caller after the import is cancelled. */
  async resume(id: string): Promise<void> {
    if (this.reviewing || this.#starting) return;
    this.#starting = true;
    let generation = this.#generation;
    let review: Review | null = null;
    try {
      const loaded = await this.#api.loadPendingImport(id);
      this.cancel();
      generation = this.#generation;
      const meta = loaded.meta;
      this.id = id;
      this.fileName = typeof meta.fileName === 'string' ? meta.fileName : '';
      this.formatKey = typeof meta.formatKey === 'string' ? meta.formatKey : '';
      this.source = (meta.source as ImportSourceInfo | undefined) ?? null;
      this.options = (meta.options as Partial<ImportOptions> | undefined) ?? {};
      this.title = typeof meta.title === 'string' ? meta.title : '';
      const screen = this.app.loadBookScreen?.();
      screen?.catch(() => {});
      const thread = await this.#thread();
      if (generation !== this.#generation) return thread.close();
      this.#analysis = thread;
      const analysed = await thread.stored(loaded.stored, this.options);
      if (generation !== this.#generation) return;
      this.read = analysed.read;
      this.stored = analysed.stored;
      this.#words = { result: analysed.result, words: analysed.words };
      this.result = analysed.result;
      this.phase = 'ready';
      review = await this.#makeReview(this);
      await review.resume(meta, loaded.loro);
      await screen;
      if (generation !== this.#generation) {
        review.dispose();
        return;
      }
      this.reviewing = review;
    } catch (failure) {
      review?.dispose();
      // An overtaken resume leaves the newer import alone.
      if (generation === this.#generation) this.cancel();
      throw failure;
    } finally {
      this.#starting = false;
    }
  }

  async leaveReview(): Promise<void> {
    this.cancel();
    await this.app.library.loadPending();
  }

  /** Stores what the running review has waiting, before anything but its own endings ends it. */
  saveBeforeEnding(): Promise<void> {
    const review = this.reviewing;
    if (!review) return Promise.resolve();
    return review.flush().catch((failure) => report('import', `pending import: ${messageOf(failure)}`));
  }

  #saveReviewFirst(): void {
    void this.saveBeforeEnding();
  }

  async #begin(fileName: string, formatKey: string, step: (thread: AnalysisThread) => Promise<AnalysedImport>): Promise<void> {
    this.#saveReviewFirst();
    this.cancel();
    const generation = this.#generation;
    this.id = crypto.randomUUID();
    this.phase = 'reading';
    this.fileName = fileName;
    this.formatKey = formatKey;
    this.#pasted = formatKey === 'paste';
    const started = this.#now();
    mark('read');
    this.#loadReviewParts();
    let answer: AnalysedImport | null = null;
    let failure: unknown = null;
    try {
      const thread = await this.#thread();
      if (generation !== this.#generation) return thread.close();
      this.#analysis = thread;
      answer = await step(thread);
    } catch (e) {
      failure = e;
    }
    if (generation === this.#generation) mark('analysed');
    // Written from now on, through the reading state's last moments and while the writer
    // reads the summary: "Check the plan" then only opens it. A preview that cannot be
    // loaded was reported; the review then writes its own.
    const prepare = this.#prepare;
    const content = answer?.result.content;
    const counted = answer?.itemWords;
    const ahead = prepare && content && generation === this.#generation ? new PreviewAhead((written) => prepare(content, written, counted), holdFrames) : null;
    const wait = started + readingFloorMs - this.#now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (generation !== this.#generation) return ahead?.drop();
    if (answer) {
      // Taken before the summary shows: the pile's fall for it waits until the preview is written.
      const made = ahead?.shown();
      this.source = answer.source;
      this.read = answer.read;
      this.stored = answer.stored ?? null;
      if (answer.words !== undefined) this.#words = { result: answer.result, words: answer.words };
      this.result = answer.result;
      this.formatKey = formatKey || answer.source.format;
      this.title = proposedTitle(answer.result.meta.title, fileName, formatKey === 'paste');
      this.phase = 'ready';
      const result = answer.result;
      if (made)
        this.preparing = made.then(
          (prepared) => {
            if (generation === this.#generation && this.result === result && !this.prepared) return (this.prepared = prepared);
            prepared.discard();
            return null;
          },
          () => null,
        );
    } else {
      const code = refusalCode(failure);
      // Not the file's fault (a disk, a request, a reader's own sentence): the window shows it under the refusal.
      if (!/import:[A-Za-z]/.test(messageOf(failure))) this.detail = messageOf(failure);
      this.error = code;
      this.formatKey = code;
      this.phase = 'refused';
    }
  }

  /**
   * Loads, while the manuscript is read and analysed off the page's thread, what its
   * preview and review need: their code, the book screen's, and the page's document
   * engine (compiled once per page). The preview is then written as soon as the analysis
   * is ready, and "Check the plan" waits on none of them. A part that cannot be loaded
   * is reported, and the review that needs it fails with it.
   */
  #loadReviewParts(): void {
    if (!this.#prepare) return;
    reviewParts().catch(() => {});
    this.app.loadBookScreen?.()?.catch(() => {});
    crdt()
      .then(({ loadCrdt }) => loadCrdt())
      .catch(() => {});
  }

  /** Drops a preview written ahead that no review took. */
  #drop(): void {
    this.prepared?.discard();
    this.prepared = null;
    this.preparing = null;
  }

  #disposeReview(): void {
    const review = this.reviewing;
    if (!review) return;
    this.reviewing = null;
    if (typeof document !== 'undefined') {
      const focused = document.activeElement as HTMLElement | null;
      if (focused?.closest('.kelto-editor')) focused.blur();
    }
    void tick().then(() => review.dispose());
  }
}
