// The book an import review shows: an open book built from the analysed content
// that has no file. Every file operation of an open book is harmless on it; its
// only persistence is the pending import the review stores.
import { bindRegionTypes, createBookEditor, readStoredRegionTypes } from '../book/book-editor';
import { Typography } from '../book/typography.svelte';
import { loadCrdt } from '../lib/crdt';
import { holdFrames } from '../lib/frame-holds';
import { newManifest } from '../book/app-data';
import { OpenBook, type OpenBookApp } from '../book/open-book.svelte';
import { silentOrigin } from '../structure/app-data';
import { RegionTypes } from '../structure/region-types.svelte';
import { countWordsInText, type Editor } from '../editor';
import { pageTurn } from '../lib/slices';
import type { ContentItem } from './analysis/result';
import { PreviewDocThread, type BuiltPreview } from './work/preview-doc-thread';

/** What a stored review keeps of its preview (the rest of its saved state is the review's). */
export interface PreviewSavedState {
  blockIds: readonly (readonly [number, string])[];
  edited: boolean;
}

export const previewBookId = 'preview';

/** Marks a step of a build on the page's timeline, where a benchmark reads it. */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:preview:${step}`);
}

/**
 * A preview's document written ahead of its review: the imports model starts writing it
 * as soon as the analysis is ready, in slices, while the writer reads the summary, and
 * the review takes it when "Check the plan" opens it.
 */
export class PreparedPreview {
  readonly types = RegionTypes.fromTemplate();
  readonly thread = new PreviewDocThread();
  readonly built: Promise<BuiltPreview>;
  #taken = false;

  /**
   * `held`: the decorations' frames, held from the moment the content came (the library's
   * pile would otherwise take the page's thread between two slices of the write, and the
   * write would run at a fraction of its speed), released once the document is written or
   * its writing failed or stopped. Without it the preparation holds them itself.
   * `itemWords`: the words of each content item, as the analysis counted them.
   */
  constructor(
    readonly content: readonly ContentItem[],
    held: () => void = holdFrames(),
    itemWords?: Uint32Array,
  ) {
    const release = held;
    // A plain copy of the types: the thread is handed copies, and the model's own are observed proxies.
    this.built = loadCrdt().then(() => this.thread.build(content, this.types.forKelto, itemWords));
    this.built.then(
      () => {
        release();
        mark('written');
      },
      release,
    );
  }

  /** The preparation for this content, once: a second taker writes its own. */
  take(content: readonly ContentItem[]): boolean {
    if (this.#taken || content !== this.content) return false;
    this.#taken = true;
    return true;
  }

  /** Drops what no review took. */
  discard(): void {
    if (this.#taken) return;
    this.#taken = true;
    this.thread.close();
    this.built.then((built) => built.doc.free(), () => {});
  }
}

export class PreviewBook extends OpenBook {
  readonly titleOf: () => string;
  /** Content item index -> id of the block built from it. */
  blockIds = new Map<number, string>();
  /**
   * Whether the writer changed the document since it was built: set by their first
   * change (an undone change counts), and from the start after a resume of an edited review.
   */
  #changed = false;
  #stopWatching: (() => void) | null = null;
  /** Keeps a copy of the document on a thread of its own, which makes the snapshots. */
  #thread = new PreviewDocThread();

  constructor(app: OpenBookApp, titleOf: () => string) {
    super(app, { id: previewBookId, path: '', manifest: newManifest(''), missing: false, tooNew: false });
    this.titleOf = titleOf;
    this.planOpen = true;
  }

  override get title(): string {
    return this.titleOf();
  }

  /** True when the writer changed the document since it was built. */
  get edited(): boolean {
    return this.editor !== null && this.#changed;
  }

  /**
   * Writes the content straight into a new document (on the document's thread, else in
   * slices) and opens the book editor on it as on a book just read: no JSON import, no
   * undo step for the import.
   */
  static async from(app: OpenBookApp, titleOf: () => string, content: readonly ContentItem[], prepared?: PreparedPreview | null): Promise<PreviewBook> {
    mark('start');
    await loadCrdt();
    const book = new PreviewBook(app, titleOf);
    const preparation = prepared?.take(content) ? prepared : new PreparedPreview(content);
    if (preparation !== prepared) preparation.take(content);
    const types = preparation.types;
    book.#thread = preparation.thread;
    let written;
    try {
      written = await preparation.built;
    } catch (failure) {
      book.#thread.close();
      throw failure;
    }
    types.write(written.doc);
    Typography.fromLastChoice().write(written.doc);
    mark('imported');
    // The editor's opening is one long step of its own: the page has its turn before it.
    await pageTurn();
    let editor: Editor;
    try {
      editor = createBookEditor(undefined, types, { doc: written.doc, verifiedUids: written.uids });
    } catch (failure) {
      book.#thread.close();
      written.doc.free();
      throw failure;
    }
    try {
      bindRegionTypes(editor, types);
      // The words counted as the document was written, with the editor's own counter: the
      // plan's first frame then reads no text for its counts.
      if (written.words && written.textTypes && editor.countWords === countWordsInText && editor.lang === undefined) {
        editor.wordCounts.seedTexts(written.words, written.textTypes);
      }
      book.typography = Typography.read(editor.doc) ?? new Typography();
      book.blockIds = written.blockIds;
    } catch (failure) {
      editor.destroy();
      throw failure;
    }
    book.regionTypes = types;
    book.#watch(editor, false);
    mark('built');
    return book;
  }

  static async fromSnapshot(app: OpenBookApp, titleOf: () => string, snapshot: Uint8Array, saved: PreviewSavedState): Promise<PreviewBook> {
    await loadCrdt();
    const book = new PreviewBook(app, titleOf);
    const types = readStoredRegionTypes(snapshot) ?? RegionTypes.fromTemplate();
    const editor = createBookEditor(snapshot, types);
    book.#thread.start(editor.doc, snapshot);
    book.#thread.follow(editor.doc);
    try {
      bindRegionTypes(editor, types);
      book.typography = Typography.read(editor.doc) ?? new Typography();
      book.blockIds = new Map(saved.blockIds.map(([index, id]) => [index, id] as [number, string]));
    } catch (failure) {
      editor.destroy();
      throw failure;
    }
    book.regionTypes = types;
    book.#watch(editor, saved.edited);
    return book;
  }

  /** Keeps the editor as the book's own and notes the writer's first change of it. */
  #watch(editor: Editor, changed: boolean): void {
    this.editor = editor;
    this.#changed = changed;
    this.#stopWatching = editor.doc.subscribe((batch) => {
      if (batch.by === 'local' && !(batch.origin ?? '').startsWith(silentOrigin)) this.#changed = true;
    });
  }

  /** The document's snapshot, made off the page's thread when it can be. */
  snapshot(): Promise<Uint8Array> {
    return this.#thread.snapshot();
  }

  override release(): void {
    this.#stopWatching?.();
    this.#stopWatching = null;
    this.#thread.close();
    super.release();
  }

  override async open(): Promise<void> {
    throw new Error('a preview has no file to open');
  }

  override setPlanOpen(_open?: boolean): void {}
  override record(): void {}
  override changed(): void {}
  override save(): Promise<void> {
    return Promise.resolve();
  }
  override async write(): Promise<void> {}
  override async flush(): Promise<void> {}
}
