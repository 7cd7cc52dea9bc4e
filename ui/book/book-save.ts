// One save of the open book: its files, the take of the document, the book file's write
// through the core, then the journal's trim; a failed save is tried again by itself.

import { editorWordCount, lastSentenceOf, lastTextOf, type Editor } from '../editor';
import type { BookEntry, Manifest } from '../lib/core';
import { crdtMemoryBytes } from '../lib/crdt';
import { messageOf, report } from '../lib/report';
import type { SliceClock } from '../lib/slices';
import { readerFormat, sameCaret, schemaVersion, storeCaret, type StoredCaret, type WriterVersions } from './app-data';
import type { BookAssetStore } from './book-assets';
import { clock, measurable, measureSince } from './book-timeline';
import type { Autosave } from './autosave';
import type { BookCommands, SaveStatus, SessionLike } from './open-book-types';
import type { SaveReplica } from './save-replica';
import { SaveRetry } from './save-retry';
import { takeSave, type TakenBook } from './save-take';
import type { UnsavedText } from './unsaved-text';

/** What a save reads and sets of the book. */
export interface SavingBook extends TakenBook {
  readonly id: string;
  readonly editor: Editor | null;
  readonly caret: StoredCaret | null;
  readonly storedCaret: StoredCaret | null;
  /** Settles once the crash journal took or refused every change so far. */
  readonly journalQueue: Promise<void>;
  readonly assets: BookAssetStore | null;
  readonly session: Pick<SessionLike, 'takeEntries'>;
  readonly unsaved: UnsavedText;
  dirtySince: number | null;
  status: SaveStatus;
  lastError: unknown;
  entry: BookEntry;
  trimJournal(count: number): void;
  /** The book's own (chained) save, which the retry asks. */
  save(): Promise<void>;
}

/** What the save is handed besides the book. */
export interface SaveServices {
  api: Pick<BookCommands, 'saveBook'>;
  now: () => number;
  autosave: Autosave;
  /** The replica making the snapshots now, if any. */
  replica: () => SaveReplica | null;
  slices: () => SliceClock;
}

/** What the manifest reads of the book. */
export interface ManifestBook {
  readonly editor: Editor | null;
  readonly entry: BookEntry;
  readonly writtenBy: WriterVersions | null;
  readonly caret: StoredCaret | null;
  readonly session: Pick<SessionLike, 'sessions' | 'writingDays' | 'firstSessionAt'>;
}

export function bookManifest(book: ManifestBook, now: () => number): Manifest {
  const editor = book.editor!;
  const m: Manifest = {
    ...book.entry.manifest,
    format: readerFormat(editor.doc),
    schema: schemaVersion(editor.doc),
    words: editorWordCount(editor),
    lastSentence: lastSentenceOf(lastTextOf(editor)),
    sessions: book.session.sessions,
    writingDays: book.session.writingDays,
    updatedAt: new Date(now()).toISOString(),
  };
  if (book.writtenBy) m.writtenBy = book.writtenBy;
  else delete m.writtenBy;
  if (book.caret) m.caret = { ...book.caret };
  else delete m.caret;
  const first = book.session.firstSessionAt;
  if (first !== null) m.firstSessionAt = first;
  else delete m.firstSessionAt;
  return m;
}

export function dropLegacyEntries(editor: Editor, retired: string[]): void {
  const legacy = editor.doc.getMap('assets');
  void editor.commitSilently(() => {
    for (const key of retired) legacy.delete(key);
  }, 'kelto:silent:files');
}

export class BookSave {
  readonly #book: SavingBook;
  readonly #api: Pick<BookCommands, 'saveBook'>;
  readonly #now: () => number;
  readonly #autosave: Autosave;
  readonly #replica: () => SaveReplica | null;
  readonly #slices: () => SliceClock;
  /** Tries a failed save again by itself. */
  readonly #retry: SaveRetry;

  constructor(book: SavingBook, services: SaveServices) {
    this.#book = book;
    this.#api = services.api;
    this.#now = services.now;
    this.#autosave = services.autosave;
    this.#replica = services.replica;
    this.#slices = services.slices;
    this.#retry = new SaveRetry(() => book.save());
  }

  /** The book is released: no failed save is tried again. */
  stop(): void {
    this.#retry.stop();
  }

  async write(): Promise<void> {
    const book = this.#book;
    const editor = book.editor;
    if (!editor || book.dirtySince === null) return;
    if (book.caret && !sameCaret(book.caret, book.storedCaret)) {
      storeCaret(editor.doc, book.caret);
      await book.journalQueue;
    }
    this.#autosave.cancel();
    book.dirtySince = null;
    book.status = 'saving';
    // A save's stretch of the writer's time, from here to `velnor:save:done`, on the page's timeline.
    if (measurable()) performance.mark('velnor:save:start');
    try {
      const files = book.assets?.forSave() ?? { entries: {}, ids: [], retired: [] };
      let taken = await takeSave(book, editor, files.retired, this.#replica, this.#slices);
      const extras = book.session.takeEntries();
      let bytes: Uint8Array;
      const waited = clock();
      try {
        bytes = await taken.snapshot;
        measureSince('replica', waited);
        // Its thread ends with this save; changes made meanwhile have the next one made now.
        this.#replica()?.saved();
        if (book.dirtySince !== null) this.#replica()?.prepare();
      } catch (failure) {
        // Gone, late or at another version: the page makes the snapshot, at the document's
        // version now if the writer changed it meanwhile.
        report('book', `the save of ${book.id} makes its snapshot on the page: ${messageOf(failure)}`);
        const { pageMs, longestMs } = taken;
        taken = await takeSave(book, editor, files.retired, null, this.#slices);
        taken.pageMs += pageMs;
        taken.longestMs = Math.max(taken.longestMs, longestMs);
        bytes = await taken.snapshot;
      }
      const started = clock();
      const entries: Record<string, Uint8Array> = { ...(extras?.entries ?? {}), ...files.entries, ...taken.index };
      // The body, a whole book, is framed between turns of the page and sent in a slice of its own.
      let sending = 0;
      let sendingLongest = 0;
      const ran = (ms: number) => {
        sending += ms;
        sendingLongest = Math.max(sendingLongest, ms);
      };
      const sent = this.#api.saveBook(taken.manifest, bytes, Object.keys(entries).length ? entries : undefined, { clock: this.#slices(), ran });
      const count = taken.count;
      const answer = await sent;
      if (measurable()) {
        performance.measure('velnor:save:send', { start: started, duration: sending });
        performance.measure('velnor:save:page', { start: started, duration: taken.pageMs + sending });
        performance.measure('velnor:save:longest', { start: started, duration: Math.max(taken.longestMs, sendingLongest) });
        performance.mark('velnor:save:engine', { detail: { page: crdtMemoryBytes(), replica: this.#replica()?.engineBytes ?? null } });
        performance.mark('velnor:save:done');
      }
      book.entry = answer;
      extras?.saved();
      book.assets?.saved(files);
      if (files.retired.length) dropLegacyEntries(editor, files.retired);
      book.trimJournal(count);
      if (book.editor === editor) book.unsaved.saved(editor.doc, taken.at);
      this.#retry.succeeded();
      if (book.dirtySince === null) book.status = 'saved';
      book.lastError = null;
    } catch (failure) {
      book.dirtySince ??= this.#now();
      book.status = 'error';
      book.lastError = failure;
      this.#retry.failed();
      throw failure;
    }
  }
}
