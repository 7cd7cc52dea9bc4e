// The one open book: loads it from the core with its crash journal, brings
// an older document up to date, appends every local change to the crash
// journal at once, saves after a quiet moment (or after half a minute of
// steady change), trims the journal after each save and remembers the caret.
// Each of these jobs has a file of its own; the book holds their state and is
// what the views, the library and the session read.

import type { Editor } from '../editor';
import { coreApi, type BookEntry, type Manifest } from '../lib/core';
import { loadCrdt } from '../lib/crdt';
import { Slices, afterNextFrame, type SliceClock } from '../lib/slices';
import type { RegionTypes } from '../structure/region-types.svelte';
import { WritingSession } from '../structure/session.svelte';
import { Goals } from '../structure/goals.svelte';
import type { Typography, TypographyValues } from './typography.svelte';
import { planOpenKey, readStoredCaret, sameCaret, setAppData, writerVersions, type StoredCaret, type WriterVersions } from './app-data';
import type { BookAssetStore } from './book-assets';
import { Autosave } from './autosave';
import { followCaret, placeCaret, readCaret } from './book-caret';
import { loadBook } from './book-loading';
import { BookSave, bookManifest } from './book-save';
import { CrashJournal } from './crash-journal';
import type { BookCommands, BookNotice, GoalsLike, OpenBookApp, SaveStatus, SessionLike } from './open-book-types';
import { SaveReplica } from './save-replica';
import { indexQuietMs } from './saved-index-keeping';
import { indexSliceMs } from './save-take';
import { TreeOutlineReader } from './tree-outline-reader';
import { UnsavedText } from './unsaved-text';

export { autosavePauseMs, longestWaitMs } from './autosave';
export { caretMargin, caretWaitMs } from './book-caret';
export type { BookCommands, BookNotice, OpenBookApp, SaveStatus } from './open-book-types';
export { indexQuietMs, savedIndexEntries } from './saved-index-keeping';
export { indexSliceMs } from './save-take';

export interface OpenBookOptions {
  api?: BookCommands;
  now?: () => number;
  session?: (book: OpenBook) => SessionLike;
  goals?: (book: OpenBook) => GoalsLike;
  versions?: () => Promise<WriterVersions>;
  /** Loads the CRDT engine (once per page); `loadCrdt` by default. */
  crdt?: () => Promise<void>;
  /** A pause of the writer's, for the book's own writes; `indexQuietMs` by default. */
  quiet?: () => Promise<void>;
  /** The thread that makes the saves' snapshots (null: the page makes them); a worker by default. */
  replica?: () => SaveReplica | null;
  /**
   * Calls back once the book's first screen is drawn and the page is idle: when the replica
   * takes the opening's snapshot (its thread's start must not delay that screen).
   */
  idle?: (then: () => void) => void;
  /** The clock of a save's index written in slices (tests give their own). */
  slices?: () => SliceClock;
  /** The thread reading the tree's outline at an opening without a saved index; a worker by default. */
  outline?: () => TreeOutlineReader;
}

function whenIdle(then: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (fn: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (typeof idle === 'function') idle(then, { timeout: 2000 });
  else setTimeout(then, 200);
}

export class OpenBook {
  status = $state<SaveStatus>('saved');
  lastError = $state<unknown>(null);
  entry = $state<BookEntry>() as BookEntry;
  planOpen = $state(false);
  /** The key of one sentence for the writer about this opening (`book.notice`), or null. */
  notice = $state<BookNotice | null>(null);

  readonly app: OpenBookApp;
  editor: Editor | null = null;
  regionTypes: RegionTypes | null = null;
  /** The pictures of the book, kept in its file. */
  assets: BookAssetStore | null = null;
  /** The book look, read at the opening (the defaults for a book without one). */
  typography = $state<Typography | null>(null);
  stopListening: (() => void) | null = null;
  stopTagging: (() => void) | null = null;
  stopTrackingCaret: (() => void) | null = null;
  caret: StoredCaret | null = null;
  /**
   * Set before `open`: the caret to put back instead of the one the book stores (the page
   * was loaded again after its process ended, and the writer was further on than the last save).
   */
  resumeCaret: StoredCaret | null = null;
  /** Told each new caret read from the selection (the library keeps where the writer is). */
  onCaret: ((caret: StoredCaret) => void) | null = null;
  writtenBy: WriterVersions | null = null;
  /** The writing session and goals the views read; tests may give stand-ins of what the book itself calls. */
  readonly session: WritingSession;
  readonly goals: Goals;
  /** Settles when this opening's writing of the index of its manuscript ended, done or not (see `keepIndex`). */
  indexing: Promise<void> = Promise.resolve();
  /** The changes that neither the book file nor the crash journal holds. */
  readonly unsaved = new UnsavedText();

  readonly #api: BookCommands;
  readonly #now: () => number;
  readonly #versions: () => Promise<WriterVersions>;
  readonly #crdt: () => Promise<void>;
  readonly #quiet: () => Promise<void>;
  readonly #idle: (then: () => void) => void;
  readonly #outline: () => TreeOutlineReader;
  readonly #journal: CrashJournal;
  readonly #autosave: Autosave;
  readonly #saves: BookSave;
  /** Makes the saves' snapshots off the page's thread, once started after the opening. */
  #replica: SaveReplica | null;
  /** Settles when the book is released: the waits of this opening's own later work end. */
  readonly #whenReleased: Promise<void>;
  #released: () => void = () => {};
  /** Settles once the view has drawn the book's first screen (`screenShown`). */
  readonly #firstScreen: Promise<void>;
  #screenShown: () => void = () => {};

  constructor(app: OpenBookApp, entry: BookEntry, options: OpenBookOptions = {}) {
    this.app = app;
    this.entry = entry;
    this.#api = options.api ?? coreApi;
    this.#now = options.now ?? (() => Date.now());
    this.#versions = options.versions ?? writerVersions;
    this.#crdt = options.crdt ?? loadCrdt;
    this.#quiet = options.quiet ?? (() => new Promise((resolve) => setTimeout(resolve, indexQuietMs)));
    this.#firstScreen = new Promise<void>((resolve) => (this.#screenShown = resolve));
    this.#whenReleased = new Promise<void>((resolve) => (this.#released = resolve));
    this.#idle = options.idle ?? ((then) => void this.#firstScreen.then(() => whenIdle(then)));
    const slices = options.slices ?? (() => new Slices({ budgetMs: indexSliceMs, turn: afterNextFrame }));
    this.#outline = options.outline ?? (() => new TreeOutlineReader());
    this.#replica = options.replica ? options.replica() : new SaveReplica();
    this.#journal = new CrashJournal(this, this.#api);
    this.#autosave = new Autosave(this.#now, () => this.save(), () => this.write());
    this.#saves = new BookSave(this, { api: this.#api, now: this.#now, autosave: this.#autosave, replica: () => this.#replica, slices });
    this.session = options.session ? (options.session(this) as WritingSession) : new WritingSession(this);
    this.goals = options.goals ? (options.goals(this) as Goals) : new Goals(this as never);
  }

  get id(): string {
    return this.entry.id;
  }

  /** The view drew the book's first screen: the opening's later work (the save replica, a long book's count) may start. */
  screenShown(): void {
    this.#screenShown();
  }

  /** Settles once the view drew the book's first screen. */
  get firstScreen(): Promise<void> {
    return this.#firstScreen;
  }

  get title(): string {
    return this.entry.manifest.title;
  }

  get storedCaret(): StoredCaret | null {
    return this.editor ? readStoredCaret(this.editor.doc) : null;
  }

  /** Since when the book holds changes no save has taken (null: none). */
  get dirtySince(): number | null {
    return this.#autosave.dirtySince;
  }

  set dirtySince(value: number | null) {
    this.#autosave.dirtySince = value;
  }

  /** The saves, chained: settles when the last one asked ended. */
  get saving(): Promise<void> {
    return this.#autosave.saving;
  }

  /** Settles once the crash journal took or refused every change so far. */
  get journalQueue(): Promise<void> {
    return this.#journal.queue;
  }

  /** The crash journal's records that no trim was queued for yet. */
  get journaled(): number {
    return this.#journal.journaled;
  }

  /** Set when nothing may be trimmed from the crash journal in this opening (see `CrashJournal.trimsHeld`). */
  get trimsHeld(): boolean {
    return this.#journal.trimsHeld;
  }

  set trimsHeld(value: boolean) {
    this.#journal.trimsHeld = value;
  }

  /**
   * Reads the book and makes its editor; `beforeStep` (a pause of the library's meanwhile)
   * is asked before each step that holds the page's thread for long.
   */
  open(beforeStep: () => Promise<void> = () => Promise.resolve()): Promise<void> {
    return loadBook(
      this,
      {
        api: this.#api,
        now: this.#now,
        versions: this.#versions,
        crdt: this.#crdt,
        outline: this.#outline,
        replica: () => this.#replica,
        idle: this.#idle,
        quiet: this.#quiet,
        released: this.#whenReleased,
      },
      beforeStep,
    );
  }

  /** A file was taken in: it waits in memory, so the book is saved at once rather than after a pause. */
  saveSoon(): void {
    this.status = 'pending';
    this.dirtySince ??= this.#now();
    this.save().catch(() => {});
  }

  /**
   * Imports the journal's updates into the editor; every record read counts as journaled, refused ones too, so
   * the save that follows trims them all.
   */
  replayJournal(editor: Editor, updates: readonly Uint8Array[], records = updates.length): void {
    if (this.#journal.replay(editor, updates, records)) this.changed();
  }

  /** A local change goes to the crash journal at once. */
  record(update: Uint8Array): void {
    this.#journal.record(update);
  }

  enqueueJournal(task: () => Promise<void>): Promise<void> {
    return this.#journal.enqueue(task);
  }

  trimJournal(count: number): void {
    this.#journal.trim(count);
  }

  changed(): void {
    this.status = 'pending';
    this.#replica?.prepare();
    this.#autosave.changed();
  }

  save(): Promise<void> {
    return this.#autosave.save();
  }

  /** One save, now: `save` chains them. */
  write(): Promise<void> {
    return this.#saves.write();
  }

  manifest(): Manifest {
    return bookManifest(this, this.#now);
  }

  async flush(): Promise<void> {
    this.session.closeStretch();
    if (this.editor) {
      this.editor.selection.sync();
      this.readCaret();
    }
    if (this.caret && !sameCaret(this.caret, this.storedCaret)) this.dirtySince ??= this.#now();
    if (this.dirtySince !== null) await this.save();
  }

  /**
   * The words a close would lose, once the crash journal has taken or refused what waits
   * for it; null when every change is in a file.
   */
  async wordsAtStake(): Promise<number | null> {
    await this.journalQueue;
    const editor = this.editor;
    return editor && this.unsaved.atStake ? this.unsaved.wordsAtStake(editor.doc) : null;
  }

  release(): void {
    this.#released();
    this.#saves.stop();
    this.#autosave.cancel();
    this.#replica?.close();
    this.#replica = null;
    this.session.stop();
    this.goals.stop();
    this.stopTrackingCaret?.();
    this.stopListening?.();
    this.stopTagging?.();
    this.stopTrackingCaret = this.stopListening = this.stopTagging = null;
    const editor = this.editor;
    this.editor = null;
    if (!editor) return;
    editor.destroy();
    // The book's document and its undo history live in the engine's memory, which never
    // shrinks: their own holds on it are dropped now rather than when the collector finds
    // them. (Each handle of a container the editor read holds the document too, until it
    // is collected.)
    editor.history.manager.free();
    editor.doc.free();
  }

  /** Applies a change of the book's look: to the document (silently) and as the last choice. */
  changeTypography(values: Partial<TypographyValues>): void {
    if (this.editor && this.typography) this.typography.change(values, this.editor.doc);
  }

  setPlanOpen(value: boolean): void {
    this.planOpen = value;
    if (this.editor) setAppData(this.editor.doc, planOpenKey, value);
  }

  // ---- the caret ---------------------------------------------------------------

  readCaret(): void {
    readCaret(this);
  }

  trackCaret(editor: Editor): void {
    const stop = followCaret(this, editor);
    if (stop) this.stopTrackingCaret = stop;
  }

  placeCaret(editor: Editor, caret: StoredCaret | null): Promise<void> {
    return placeCaret(this, editor, caret);
  }
}
