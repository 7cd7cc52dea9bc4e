// The page's view of the library: the books the core lists, the trash, the
// unfinished imports, the books that failed to open and the one open book.
// Views list, create, rename, duplicate, trash, restore, open and close books
// only through this model; it updates its lists from what each command returns.

import { tick } from 'svelte';
import { coreApi, type BookEntry, type PendingImportMeta, type TrashEntry } from '../lib/core';
import { loadPart } from '../lib/parts';
import { messageOf, report } from '../lib/report';
import { BookError } from '../book/book-error';
import { holdFrames } from '../lib/frame-holds';
import type { OpenBook, OpenBookApp } from '../book/open-book.svelte';
import type { Frontier } from '../editor';
import type { StoredCaret } from '../book/app-data';
import { forgetPlace, keepPlace, readPlace } from './open-place';

/** The code that makes and opens books, loaded with the first of them. */
const bookParts = () => loadPart('editor', () => import('./book-parts'));

/** A list entry: a book, or an import waiting in review (`pending`). */
export interface ListedEntry extends BookEntry {
  pending?: true;
  meta?: PendingImportMeta;
}

export type LibraryCommands = Pick<
  typeof coreApi,
  | 'libraryFolder'
  | 'listBooks'
  | 'listTrash'
  | 'listPendingImports'
  | 'loadPendingImport'
  | 'dropPendingImport'
  | 'putBackPendingImport'
  | 'renameBook'
  | 'duplicateBook'
  | 'trashBook'
  | 'restoreBook'
  | 'emptyTrash'
  | 'revealBook'
  | 'revealBackups'
  | 'revealLibrary'
  | 'takeOpened'
  | 'createBook'
  | 'onLibraryChanged'
  | 'onOpenedElsewhere'
  | 'onImportOpenedElsewhere'
>;

/** What the library needs of the application root. */
export interface LibraryApp extends OpenBookApp {
  readonly imports?: { takeOpened(asked?: Promise<string[]>): void | Promise<void>; askOpened?(): Promise<string[]> } | null;
  /** Loads the code of the screen an open book shows in (while the book opens). */
  loadBookScreen?(): Promise<unknown>;
}

export interface LibraryOptions {
  api?: LibraryCommands;
  /** Makes the open book of an entry; tests give it their own commands. */
  makeBook?: (app: LibraryApp, entry: BookEntry) => OpenBook | Promise<OpenBook>;
}

export function pendingAsEntry(record: PendingImportMeta): ListedEntry {
  return {
    id: record.id,
    path: '',
    missing: false,
    tooNew: false,
    pending: true,
    meta: record,
    manifest: {
      format: 1,
      id: record.id,
      title: record.title,
      words: record.words,
      createdAt: record.createdAt,
      updatedAt: record.updatedAt,
    },
  };
}

const updatedOf = (e: BookEntry) => {
  const u = e.manifest.updatedAt;
  return typeof u === 'string' ? u : '';
};

/** Newest first by `updatedAt` as text; equal keys keep their order. */
export function listedOrder(books: readonly BookEntry[], pending: readonly PendingImportMeta[]): ListedEntry[] {
  const all: ListedEntry[] = [...books, ...pending.map(pendingAsEntry)];
  return all
    .map((entry, i) => ({ entry, i, key: updatedOf(entry) }))
    .sort((a, b) => (a.key === b.key ? a.i - b.i : a.key < b.key ? 1 : -1))
    .map((x) => x.entry);
}

export class LibraryModel {
  books = $state<BookEntry[]>([]);
  folder = $state('');
  open = $state<OpenBook | null>(null);
  trashed = $state<TrashEntry[]>([]);
  pending = $state<PendingImportMeta[]>([]);
  failed = $state<Map<string, string>>(new Map());
  lastFailed = $state<{ id: string } | null>(null);
  listed: ListedEntry[] = $derived(listedOrder(this.books, this.pending));

  readonly app: LibraryApp;
  readonly #api: LibraryCommands;
  readonly #makeBook: (app: LibraryApp, entry: BookEntry) => OpenBook | Promise<OpenBook>;

  constructor(app: LibraryApp, options: LibraryOptions = {}) {
    this.app = app;
    this.#api = options.api ?? coreApi;
    this.#makeBook = options.makeBook ?? (async (a, entry) => new (await bookParts()).OpenBook(a, entry));
  }

  /**
   * Asks the core for the folder, the books, the trash and the stored imports at once,
   * and takes the answers in that order: the first of the three that fails fails the
   * load (the others' answers are then left unused).
   */
  async load(): Promise<void> {
    const folder = this.#api.libraryFolder();
    const books = this.#api.listBooks();
    const trashed = this.#api.listTrash();
    const pending = this.#api.listPendingImports();
    for (const answer of [folder, books, trashed, pending]) answer.catch(() => {});
    this.folder = await folder;
    this.books = await books;
    this.trashed = await trashed;
    await this.#takePending(pending);
  }

  loadPending(): Promise<void> {
    return this.#takePending(this.#api.listPendingImports());
  }

  async #takePending(asked: Promise<PendingImportMeta[]>): Promise<void> {
    try {
      this.pending = await asked;
    } catch (failure) {
      report('library', `pending imports: ${messageOf(failure)}`);
    }
  }

  async abandonPending(id: string): Promise<Uint8Array> {
    const loaded = await this.#api.loadPendingImport(id);
    await this.#api.dropPendingImport(id);
    this.pending = this.pending.filter((p) => p.id !== id);
    return loaded.raw;
  }

  async restorePending(raw: Uint8Array): Promise<void> {
    await this.#api.putBackPendingImport(raw);
    await this.loadPending();
  }

  #replace(entry: BookEntry): void {
    this.books = this.books.map((b) => (b.id === entry.id ? entry : b));
  }

  async #flushIf(id: string): Promise<void> {
    if (this.open?.id === id) await this.open.flush();
  }

  async rename(id: string, title: string): Promise<BookEntry> {
    await this.#flushIf(id);
    const entry = await this.#api.renameBook(id, title);
    this.#replace(entry);
    if (this.open?.id === id) this.open.entry = entry;
    return entry;
  }

  async duplicate(id: string, title: string): Promise<BookEntry> {
    await this.#flushIf(id);
    const entry = await this.#api.duplicateBook(id, title);
    this.books = [...this.books, entry];
    return entry;
  }

  async trash(id: string): Promise<BookEntry> {
    if (this.open?.id === id) throw new Error('the open book cannot be trashed from the library');
    const entry = this.books.find((b) => b.id === id);
    if (!entry) throw new Error(`no book ${id} in the library`);
    await this.#api.trashBook(id);
    this.books = this.books.filter((b) => b.id !== id);
    // The book is in the trash whatever the listing says: a listing that fails is
    // logged, and the trash shown is the one listed before until the next listing.
    try {
      await this.trashList();
    } catch (failure) {
      report('library', `the trash could not be listed after a book went in: ${messageOf(failure)}`);
    }
    return entry;
  }

  async restore(id: string): Promise<BookEntry> {
    const entry = await this.#api.restoreBook(id);
    this.books = [...this.books.filter((b) => b.id !== entry.id), entry];
    this.trashed = this.trashed.filter((t) => t.id !== id);
    return entry;
  }

  async emptyTrash(): Promise<void> {
    await this.#api.emptyTrash();
    this.trashed = [];
  }

  async trashList(): Promise<void> {
    this.trashed = await this.#api.listTrash();
  }

  reveal(id: string): Promise<null> {
    return this.#api.revealBook(id);
  }

  revealBackups(id: string): Promise<null> {
    return this.#api.revealBackups(id);
  }

  revealFolder(): Promise<null> {
    return this.#api.revealLibrary();
  }

  /**
   * Listens to the core's events, then takes what the system handed over. The start may
   * have asked these takes before the listeners existed (the page asks them early): a file
   * handed over after that answer sent its event to nobody, so once the first takes are
   * done both are taken again, without holding the start (what they find opens as an
   * event's would).
   */
  async follow(): Promise<void> {
    this.#api.onLibraryChanged(() => {
      this.reload().catch((failure) => report('library', `the library could not be listed again: ${messageOf(failure)}`));
    });
    this.#api.onOpenedElsewhere(() => void this.openOpened());
    this.#api.onImportOpenedElsewhere(() => void this.app.imports?.takeOpened());
    await this.#takeHandedOver();
    void this.#takeHandedOver();
  }

  /** Both takes asked at once; the books are taken (and the last opened) first. */
  async #takeHandedOver(): Promise<void> {
    const manuscripts = this.app.imports?.askOpened?.();
    manuscripts?.catch(() => {});
    await this.openOpened();
    try {
      await this.app.imports?.takeOpened(manuscripts);
    } catch (failure) {
      report('library', `handed-over manuscripts: ${messageOf(failure)}`);
    }
  }

  async reload(): Promise<void> {
    const books = await this.#api.listBooks();
    const open = this.open;
    this.books = open ? books.map((b) => (b.id === open.id ? open.entry : b)) : books;
  }

  /**
   * Takes the books handed over by the system and opens the last one. A
   * refusal or a failed opening is recorded like any other and never ends
   * the start. Handovers come one after another (a file manager opens each
   * file of a selection on its own): each waits for the one before, so an
   * opening under way is never closed half made nor overtaken.
   */
  openOpened(): Promise<void> {
    const next = this.#handedOver.then(() => this.#openHandedOver());
    this.#handedOver = next;
    return next;
  }

  #handedOver: Promise<void> = Promise.resolve();

  async #openHandedOver(): Promise<void> {
    let taken: BookEntry[] = [];
    try {
      taken = await this.#api.takeOpened();
    } catch (failure) {
      // Every book handed over was refused (not a book, a path that is not UTF-8…).
      report('library', `the books handed over could not be taken: ${messageOf(failure)}`);
      taken = [];
    }
    if (!taken.length) return;
    const ids = new Set(taken.map((b) => b.id));
    this.books = [...this.books.filter((b) => !ids.has(b.id)), ...taken];
    const last = taken[taken.length - 1];
    try {
      await this.openBook(last.id);
    } catch (failure) {
      report('library', `the book handed over could not be opened: ${messageOf(failure)}`);
    }
  }

  async create(title: string): Promise<BookEntry> {
    const { createBookEditor, loadCrdt, markCreated, newManifest, RegionTypes, Typography, savedIndexEntries, writerVersions } = await bookParts();
    await loadCrdt();
    const types = RegionTypes.fromTemplate();
    const editor = createBookEditor(undefined, types);
    let snapshot: Uint8Array;
    let entries: Record<string, Uint8Array>;
    try {
      types.write(editor.doc);
      Typography.fromLastChoice().write(editor.doc);
      markCreated(editor.doc, (await writerVersions()).velnor);
      snapshot = editor.doc.export({ mode: 'snapshot' });
      // The book's first opening takes its tree from its index, as after any save.
      entries = savedIndexEntries(editor, editor.doc.frontiers() as Frontier[]);
    } finally {
      editor.destroy();
    }
    const entry = await this.#api.createBook(newManifest(title), snapshot, entries);
    this.books = [...this.books, entry];
    return entry;
  }

  /** Turns the import review's preview book into a book of the library. */
  /** `snapshot`: the preview's own way to its snapshot (made off the page's thread), when it has one. */
  async importPreview(preview: Pick<OpenBook, 'editor' | 'manifest'> & { snapshot?: () => Promise<Uint8Array> }, title: string): Promise<BookEntry> {
    const editor = preview.editor;
    if (!editor) throw new Error('the preview has no document');
    const { caretAtStart, markCreated, newManifest, savedIndexEntries, writerVersions } = await bookParts();
    caretAtStart(editor);
    markCreated(editor.doc, (await writerVersions()).velnor);
    const { words, lastSentence } = preview.manifest();
    const manifest = { ...newManifest(title.trim() || 'Untitled'), words, lastSentence };
    // The snapshot stands at this version: the preview's thread has every change made here before it is asked.
    const at = editor.doc.frontiers() as Frontier[];
    const snapshotting = preview.snapshot ? preview.snapshot() : Promise.resolve(editor.doc.export({ mode: 'snapshot' }));
    snapshotting.catch(() => {});
    // Written while the thread makes the snapshot: the book's first opening takes its tree from it.
    const entries = savedIndexEntries(editor, at);
    const entry = await this.#api.createBook(manifest, await snapshotting, entries);
    this.books = [...this.books, entry];
    return entry;
  }

  /**
   * Fetches the code a book's opening runs (the open book and its editor, the book screen)
   * ahead of the first click, which then finds it parsed; a failure rejects, and the
   * opening loads it again.
   */
  async prepareOpening(): Promise<void> {
    await Promise.all([bookParts(), this.app.loadBookScreen?.()]);
  }

  /**
   * Opens the book `id`. Given `shownAfter` (the pile's pause before the book replaces the
   * library), the book is read meanwhile, and shown, or its failure recorded and thrown,
   * only once that has settled; the reading asks `beforeStep` (the pause's) before each of
   * its long steps, so that none holds the page's thread when the pause's end is due.
   */
  async openBook(id: string, shownAfter?: Promise<unknown>, caret: StoredCaret | null = null, beforeStep?: () => Promise<void>): Promise<OpenBook> {
    const reading = this.#read(id, caret, beforeStep);
    reading.catch(() => {});
    await shownAfter;
    // The library is leaving: its pile draws nothing until the book has replaced it. Each of
    // its frames takes the page's thread (a breath's for milliseconds, a fall's for hundreds
    // on software GL), and the opening gives the page its turn between its steps.
    const held = holdFrames();
    let book: OpenBook;
    try {
      book = await reading;
    } catch (failure) {
      held();
      if (failure instanceof BookError) {
        this.failed = new Map(this.failed).set(id, failure.message);
        this.lastFailed = { id };
      }
      throw failure;
    }
    if (this.failed.has(id)) {
      const failed = new Map(this.failed);
      failed.delete(id);
      this.failed = failed;
    }
    // Another opening shown meanwhile (a book handed over by the system while this one was
    // read) is closed as any open book is, saved first; a save that fails keeps it open.
    if (this.open) {
      try {
        await this.closeBook();
      } catch (failure) {
        held();
        book.release();
        throw failure;
      }
    }
    this.open = book;
    keepPlace({ id, caret: book.caret });
    book.onCaret = (at) => {
      if (this.open === book) keepPlace({ id, caret: at });
    };
    void tick().then(held);
    return book;
  }

  /**
   * Opens again the book that was open when the page's process ended, at the caret it had
   * then: read from its file and its crash journal as any opening is. A failure is
   * reported; the library stays.
   */
  async resumePlace(): Promise<void> {
    const place = readPlace();
    forgetPlace();
    if (!place || this.open || !this.books.some((b) => b.id === place.id)) return;
    try {
      await this.openBook(place.id, undefined, place.caret);
    } catch (failure) {
      report('library', `the book open when the page stopped did not open again: ${messageOf(failure)}`);
    }
  }

  async #read(id: string, caret: StoredCaret | null = null, beforeStep?: () => Promise<void>): Promise<OpenBook> {
    const entry = this.books.find((b) => b.id === id);
    if (!entry) throw new Error(`no book ${id} in the library`);
    if (entry.tooNew) throw new Error('This book was written with a newer Velnor. Update Velnor to open it.');
    await this.closeBook();
    // The book screen's code comes while the book opens; without it the book does not show.
    const screen = this.app.loadBookScreen?.();
    screen?.catch(() => {});
    const book = await this.#makeBook(this.app, entry);
    book.resumeCaret = caret;
    await book.open(beforeStep);
    try {
      await screen;
    } catch (failure) {
      book.release();
      throw failure;
    }
    return book;
  }

  async flush(): Promise<void> {
    await this.open?.flush();
  }

  async closeBook(): Promise<void> {
    const book = this.open;
    if (!book) return;
    await book.flush();
    this.#replace(book.entry);
    if (typeof document !== 'undefined') {
      const focused = document.activeElement as HTMLElement | null;
      if (focused?.closest('.kelto-editor, [data-kelto-root]')) focused.blur();
    }
    this.open = null;
    forgetPlace();
    await tick();
    book.release();
  }
}
