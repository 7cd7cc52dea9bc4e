// The one open book: loads it from the core with its crash journal, brings
// an older document up to date, appends every local change to the crash
// journal at once, saves after a quiet moment (or after half a minute of
// steady change), trims the journal after each save and remembers the caret.

import {
  type Editor,
  type EditorBlock,
  sha256Hex,
  sameFrontiers,
  savedIndexSteps,
  type Frontier,
  type SavedIndex,
  editorWordCount,
  lastSentenceOf,
  lastTextOf,
  outlineKids,
  type TreeOutline,
} from '../editor';
import { coreApi, type BookEntry, type Manifest } from '../lib/core';
import { crdtMemoryBytes, loadCrdt } from '../lib/crdt';
import { t } from '../lib/i18n/lookup';
import { BookAssetStore } from './book-assets';
import { SaveReplica } from './save-replica';
import { SaveRetry } from './save-retry';
import { UnsavedText } from './unsaved-text';
import { TreeOutlineReader } from './tree-outline-reader';
import { messageOf, report } from '../lib/report';
import {
  bindRegionTypes,
  blockByRef,
  createBookEditor,
  savedIndexEntry,
  stableBlockId,
  type OpenedDocument,
} from './book-editor';
import type { LoroMap, VersionVector } from 'loro-crdt';
import { Slices, afterNextFrame, inOneGo, type SliceClock } from '../lib/slices';
import { RegionTypes } from '../structure/region-types.svelte';
import { startAuthorTagging } from '../structure/identity';
import { WritingSession } from '../structure/session.svelte';
import { Goals } from '../structure/goals.svelte';
import { Typography, type TypographyValues } from './typography.svelte';
import {
  BookError,
  formatSteps,
  migrateBook,
  planOpenKey,
  readerFormat,
  readPlanOpen,
  readStoredCaret,
  sameCaret,
  schemaVersion,
  setAppData,
  storeCaret,
  writerVersions,
  type StoredCaret,
  type WriterVersions,
} from './app-data';
import { autosavePauseMs, longestWaitMs } from './autosave';
import { caretMargin, caretWaitMs } from './book-caret';
import { dropLegacyEntries } from './book-save';
import { clock, mark, measurable, measureSince, timed } from './book-timeline';
import type { BookCommands, BookNotice, GoalsLike, OpenBookApp, SaveStatus, SessionLike } from './open-book-types';
import { indexQuietMs, readSaved, savedIndexEntries } from './saved-index-keeping';
import { freshSliceMs, indexSliceMs, slicedTakes, snapshotWithout, type Taken } from './save-take';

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
  engine: Editor | null = null;
  regionTypes: RegionTypes | null = null;
  /** The pictures of the book, kept in its file. */
  assets: BookAssetStore | null = null;
  /** The book look, read at the opening (the defaults for a book without one). */
  typography = $state<Typography | null>(null);
  stopListening: (() => void) | null = null;
  stopTagging: (() => void) | null = null;
  stopTrackingCaret: (() => void) | null = null;
  pauseTimer: ReturnType<typeof setTimeout> | null = null;
  dirtySince: number | null = null;
  saving: Promise<void> = Promise.resolve();
  journalQueue: Promise<void> = Promise.resolve();
  journaled = 0;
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
  /**
   * Set when the crash journal could not be read, or held records that could
   * not be read and no copy of it could be kept: nothing is trimmed from it in
   * this opening.
   */
  trimsHeld = false;
  /** Settles when this opening's writing of the index of its manuscript ended, done or not (see `#keepIndex`). */
  indexing: Promise<void> = Promise.resolve();
  /** The changes that neither the book file nor the crash journal holds. */
  readonly unsaved = new UnsavedText();
  /** Tries a failed save again by itself. */
  readonly #retry = new SaveRetry(() => this.save());

  readonly #api: BookCommands;
  readonly #now: () => number;
  readonly #versions: () => Promise<WriterVersions>;
  readonly #crdt: () => Promise<void>;
  readonly #quiet: () => Promise<void>;
  readonly #idle: (then: () => void) => void;
  readonly #slices: () => SliceClock;
  readonly #outline: () => TreeOutlineReader;
  /** Makes the saves' snapshots off the page's thread, once started after the opening. */
  #replica: SaveReplica | null;
  /** Ends the waits of this opening's own later work when the book is released. */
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
    this.#idle = options.idle ?? ((then) => void this.#firstScreen.then(() => whenIdle(then)));
    this.#slices = options.slices ?? (() => new Slices({ budgetMs: indexSliceMs, turn: afterNextFrame }));
    this.#outline = options.outline ?? (() => new TreeOutlineReader());
    this.#replica = options.replica ? options.replica() : new SaveReplica();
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
    return this.engine ? readStoredCaret(this.engine.doc) : null;
  }

  /**
   * Reads the book and makes its editor; `beforeStep` (a pause of the library's meanwhile)
   * is asked before each step that holds the page's thread for long.
   */
  async open(beforeStep: () => Promise<void> = () => Promise.resolve()): Promise<void> {
    const id = this.id;
    mark('start');
    // The engine loads while the core reads the book and its journal; nothing below
    // makes a document before it is ready. A loading that fails rejects the opening.
    const engine = this.#crdt();
    engine.catch(() => {});
    const saved = readSaved(this.#api, id);
    // Which pictures the book file holds is asked with the book, not after it; the sizes come
    // from the document's index once it is read.
    let assetIndex: LoroMap | null = null;
    const assets = new BookAssetStore(id, this.#api, {
      onTakenIn: () => this.saveSoon(),
      sizeOf: (asset) => {
        const meta = assetIndex?.get(asset) as { size?: unknown } | undefined;
        return typeof meta?.size === 'number' ? meta.size : undefined;
      },
      texts: { tooLarge: (size, limit) => t.book.files.tooLarge(size, limit), bookFull: (limit) => t.book.files.bookFull(limit), tooMany: (n) => t.book.files.tooMany(n) },
    });
    const assetsRead = assets.load();
    assetsRead.catch(() => {});
    const opening = this.#api.openBook(id);
    // Started now, its code and, for a book without a saved index, its engine load while the core reads the book.
    const outlines = this.#outline();
    this.#prepareOutline(outlines, saved, engine, opening);
    // The journal is read while the core reads the book; a failure is taken in its turn below.
    const journal = this.#api.journalRead(id);
    journal.catch(() => {});
    const versions = this.#versions();
    versions.catch(() => {});
    // The session's journals are read meanwhile too: its load then only takes them.
    this.session.readJournals?.().catch(() => {});
    const snapshot = await opening;
    mark('snapshot');
    let updates: Uint8Array[] = [];
    try {
      const read = await journal;
      updates = read.updates;
      // The core copied a damaged end of the journal aside before cutting it.
      if (read.kept) this.notice = 'journalKept';
    } catch (failure) {
      // A journal that cannot be read (a folder or a link in its place) must not lock
      // the book: it opens as last saved, and nothing is ever trimmed from that journal.
      this.trimsHeld = true;
      this.notice = 'journalUnread';
      report('book', `the crash journal of ${id} could not be read, the book opens as last saved: ${messageOf(failure)}`);
    }
    mark('journal');
    this.writtenBy = await versions;
    await engine;
    mark('engine');
    const savedIndex = await saved;
    // Without a saved index, the tree's shape is read on the thread while the page reads
    // the snapshot and the journal: the first screen is drawn without decoding the tree.
    let outline: Promise<TreeOutline | null> | null = null;
    if (savedIndex || snapshot.length === 0) outlines.close();
    else outline = outlines.read(snapshot);
    // The saved index stands for the snapshot's version: the editor brings it up to date
    // with what the journal and the format steps changed after it, read from the history.
    const indexAt: { version: VersionVector | null; snapshot: Frontier[] } = { version: null, snapshot: [] };
    let snapshotVersion: VersionVector | null = null;
    const refused = new Set<number>();
    await beforeStep();
    const result = await migrateBook(snapshot, updates, formatSteps, {
      app: this.writtenBy.velnor,
      // The book editor reads every uid as it loads the blocks, and repairs them if needed.
      uidsInEditor: true,
      afterSnapshot: (doc) => {
        snapshotVersion = doc.oplogVersion();
        indexAt.snapshot = doc.frontiers() as Frontier[];
        if (savedIndex && sameFrontiers(savedIndex.at, indexAt.snapshot)) indexAt.version = doc.oplogVersion();
        mark('snapshot-imported');
      },
      afterJournal: () => mark('journal-imported'),
      keep: async (schema) => {
        try {
          await this.#api.keepBeforeFormat(id, schema);
        } catch (failure) {
          throw new BookError('A copy of the book could not be kept before updating it, so it was not updated', failure);
        }
      },
      // A record the CRDT refuses (torn by a crash, empty, damaged) must not
      // lock the book: the others open and the whole journal is kept aside.
      refused: (index, failure) => {
        refused.add(index);
        report('book', `crash journal record ${index} of ${id} could not be read: ${messageOf(failure)}`);
      },
    });
    mark('migrated');
    if (refused.size > 0) {
      // The trims after the next save drop these records: the journal is
      // copied aside first, or, when that fails, left whole for this opening.
      try {
        await this.#api.journalKeepAside(id);
      } catch (failure) {
        this.trimsHeld = true;
        report('book', `the crash journal of ${id} could not be copied aside, it is kept whole: ${messageOf(failure)}`);
      }
      this.notice = 'journalKept';
    }
    // The editor takes over the migrated document: it is neither exported nor decoded twice.
    const stored = RegionTypes.read(result.doc);
    this.regionTypes = stored ?? RegionTypes.fromTemplate();
    assetIndex = result.doc.getMap('assetIndex');
    mark('types');
    await assetsRead;
    mark('assets');
    this.assets = assets;
    // Named one by one: the result's snapshot is exported when read, and the editor takes the document itself.
    const opened: OpenedDocument = { doc: result.doc };
    if (result.verifiedUids) opened.verifiedUids = result.verifiedUids;
    if (indexAt.version && savedIndex) opened.saved = { index: savedIndex, version: indexAt.version };
    else if (outline) {
      const read = await outline;
      mark('outline');
      const kids = read && outlineKids(read);
      const at = snapshotVersion as VersionVector | null;
      if (kids && at) opened.outline = { kids, version: at };
    }
    await beforeStep();
    const editor = createBookEditor(undefined, this.regionTypes, opened, { files: { store: assets } });
    this.engine = editor;
    mark('editor');
    if (editor.fromSavedIndex) mark('indexed');
    if (editor.fromOutline) mark('outlined');
    try {
      this.stopTagging = startAuthorTagging(editor.doc, this.app.identity.id());
      bindRegionTypes(editor, this.regionTypes);
      // The migrated snapshot holds every record read already: importing them again
      // would change nothing, so only their count is taken.
      this.replayJournal(editor, [], updates.length);
      this.unsaved.start(editor.doc);
      this.stopListening = editor.doc.subscribeLocalUpdates((update) => {
        if (update.length === 0) return;
        this.record(update);
        this.changed();
      });
      if (!stored || stored.completed) this.regionTypes.write(editor.doc);
      this.planOpen = readPlanOpen(editor.doc);
      this.typography = Typography.read(editor.doc) ?? new Typography();
      mark('replayed');
      await beforeStep();
      await this.session.load(editor);
      mark('session');
      this.goals.load();
      this.caret = this.resumeCaret ?? readStoredCaret(editor.doc);
      this.trackCaret(editor);
      this.placeCaret(editor, this.caret).catch((failure) => report('book', `caret: ${messageOf(failure)}`));
    } catch (failure) {
      this.release();
      throw failure;
    }
    if (result.migrated) {
      this.dirtySince ??= this.#now();
      try {
        await this.save();
      } catch (failure) {
        report('book', `the save after the migration failed, the next change retries: ${messageOf(failure)}`);
      }
    }
    assets.editable();
    // The replica's first thread starts from the snapshot as read, once the opening's own
    // work is done; the saves before then export on the page.
    const replica = this.#replica;
    const version = snapshotVersion as VersionVector | null;
    if (replica && version) this.#beginAtIdle(replica, editor, snapshot, version);
    // The snapshot itself is not kept for it: only its digest, taken now.
    if (!editor.fromSavedIndex && (this.session as SessionLike).whenCounted) this.indexing = this.#keepIndex(editor, sha256Hex(snapshot), indexAt.snapshot);
  }

  /**
   * Has the outline's thread load its engine unless the book has a saved index. Not a
   * closure of `open`: that would keep the book's bytes (`opening`'s) in the scope its
   * other callbacks hold for the book's life.
   */
  #prepareOutline(outlines: TreeOutlineReader, saved: Promise<SavedIndex | null>, engine: Promise<void>, opening: Promise<Uint8Array>): void {
    saved.then((index) => (index ? outlines.close() : outlines.prepare(engine, opening)));
  }

  /**
   * Hands the replica the opening's snapshot once the page is idle. Not a closure of
   * `open`: that would keep the snapshot in the scope its other callbacks (the journal's,
   * the files') hold for the book's life, long after a save gave the replica a newer one.
   */
  #beginAtIdle(replica: SaveReplica, editor: Editor, snapshot: Uint8Array, version: VersionVector): void {
    this.#idle(() => this.engine === editor && replica.begin(snapshot, version));
  }

  /**
   * Gives a book opened without a valid index of its manuscript (a book from an older
   * version, an index refused as damaged, a file from elsewhere) the index its next
   * opening takes, once this opening's count has read the whole tree and the writer
   * pauses. It is no change of the writer's: only while the document is still the
   * snapshot the core gave (a change is saved with its index anyway), and through the
   * core's own write that leaves the manifest, the snapshot and every other entry of the
   * file as they were; nothing is journaled and the save status stays. A failure is
   * reported and loses nothing.
   */
  async #keepIndex(editor: Editor, digest: Promise<string>, at: Frontier[]): Promise<void> {
    digest.catch(() => {});
    const counted = (this.session as SessionLike).whenCounted!();
    const released = new Promise<void>((resolve) => (this.#released = resolve));
    const unchanged = () => this.engine === editor && this.dirtySince === null && sameFrontiers(at, editor.doc.frontiers() as Frontier[]);
    try {
      await Promise.race([counted, released]);
      if (!unchanged()) return;
      await Promise.race([this.#quiet(), released]);
      if (!unchanged()) return;
      mark('index-writing');
      editor.finishLater();
      const bytes = savedIndexEntries(editor, at)[savedIndexEntry];
      if (!bytes) return;
      if (await this.#api.writeBookIndex(this.id, await digest, bytes)) mark('index-written');
    } catch (failure) {
      report('book', `the index of the manuscript of ${this.id} could not be written, its next opening reads the whole book: ${messageOf(failure)}`);
    }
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
    if (records === 0) return;
    // The document holds them already: one batch, which changes nothing.
    if (updates.length > 0) editor.doc.importBatch([...updates]);
    this.journaled = records;
    this.changed();
  }

  record(update: Uint8Array): void {
    if (update.length === 0) return;
    const id = this.id;
    const doc = this.engine?.doc;
    const change = doc ? this.unsaved.recorded(doc) : null;
    this.enqueueJournal(async () => {
      try {
        await this.#api.journalAppend(id, update);
      } catch (failure) {
        // A book released meanwhile has nothing left to lose (and its document is gone).
        if (doc && change && this.engine?.doc === doc) this.unsaved.refused(doc, change);
        throw failure;
      }
      this.journaled += 1;
    });
  }

  enqueueJournal(task: () => Promise<void>): Promise<void> {
    this.journalQueue = this.journalQueue.then(task).catch((failure) => {
      report('book', `crash journal: ${messageOf(failure)}`);
    });
    return this.journalQueue;
  }

  /**
   * The count leaves `journaled` when the trim is queued, so a save taken
   * before this trim ran never counts the same records twice; a failed trim
   * gives them back for the next one.
   */
  trimJournal(count: number): void {
    if (count === 0 || this.trimsHeld) return;
    const id = this.id;
    this.journaled -= count;
    this.enqueueJournal(async () => {
      try {
        await this.#api.journalTrim(id, count);
      } catch (failure) {
        this.journaled += count;
        throw failure;
      }
    });
  }

  changed(): void {
    this.status = 'pending';
    this.#replica?.prepare();
    const now = this.#now();
    this.dirtySince ??= now;
    this.#cancelTimer();
    if (now - this.dirtySince >= longestWaitMs) {
      this.save().catch(() => {});
    } else {
      this.pauseTimer = setTimeout(() => {
        this.pauseTimer = null;
        this.save().catch(() => {});
      }, autosavePauseMs);
    }
  }

  #cancelTimer(): void {
    if (this.pauseTimer !== null) clearTimeout(this.pauseTimer);
    this.pauseTimer = null;
  }

  save(): Promise<void> {
    this.#cancelTimer();
    this.saving = this.saving.catch(() => {}).then(() => this.write());
    return this.saving;
  }

  async write(): Promise<void> {
    const editor = this.engine;
    if (!editor || this.dirtySince === null) return;
    if (this.caret && !sameCaret(this.caret, this.storedCaret)) {
      storeCaret(editor.doc, this.caret);
      await this.journalQueue;
    }
    this.#cancelTimer();
    this.dirtySince = null;
    this.status = 'saving';
    // A save's stretch of the writer's time, from here to `velnor:save:done`, on the page's timeline.
    if (measurable()) performance.mark('velnor:save:start');
    try {
      const files = this.assets?.forSave() ?? { entries: {}, ids: [], retired: [] };
      let taken = await this.#take(editor, files.retired, true);
      const extras = this.session.takeEntries();
      let bytes: Uint8Array;
      const waited = clock();
      try {
        bytes = await taken.snapshot;
        measureSince('replica', waited);
        // Its thread ends with this save; changes made meanwhile have the next one made now.
        this.#replica?.saved();
        if (this.dirtySince !== null) this.#replica?.prepare();
      } catch (failure) {
        // Gone, late or at another version: the page makes the snapshot, at the document's
        // version now if the writer changed it meanwhile.
        report('book', `the save of ${this.id} makes its snapshot on the page: ${messageOf(failure)}`);
        const { pageMs, longestMs } = taken;
        taken = await this.#take(editor, files.retired, false);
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
        performance.mark('velnor:save:engine', { detail: { page: crdtMemoryBytes(), replica: this.#replica?.engineBytes ?? null } });
        performance.mark('velnor:save:done');
      }
      this.entry = answer;
      extras?.saved();
      this.assets?.saved(files);
      if (files.retired.length) dropLegacyEntries(editor, files.retired);
      this.trimJournal(count);
      if (this.engine === editor) this.unsaved.saved(editor.doc, taken.at);
      this.#retry.succeeded();
      if (this.dirtySince === null) this.status = 'saved';
      this.lastError = null;
    } catch (failure) {
      this.dirtySince ??= this.#now();
      this.status = 'error';
      this.lastError = failure;
      this.#retry.failed();
      throw failure;
    }
  }

  /**
   * The snapshot, manifest and index of the document at one version, with the count of
   * the journal's records then: the snapshot asked of the replica when it can make it
   * (`replica`), else exported here; the index written in slices between the page's
   * frames. A change of the writer's while the index is written takes it all again at the
   * new version; after `slicedTakes` of them the index is written in one go.
   */
  async #take(editor: Editor, retired: string[], replica: boolean): Promise<Taken> {
    let pageMs = 0;
    let longestMs = 0;
    // The manifest's words: the blocks not counted yet (a save soon after the opening) are
    // counted in slices first, whatever the version, rather than all in the take.
    const counts = editor.wordCounts;
    if (counts && !counts.complete) {
      const slices = this.#slices();
      let started = clock();
      while (!counts.countSome(() => !slices.due)) {
        const ran = clock() - started;
        pageMs += ran;
        longestMs = Math.max(longestMs, ran);
        await slices.turn();
        started = clock();
      }
      pageMs += clock() - started;
      longestMs = Math.max(longestMs, clock() - started);
    }
    for (let attempt = 0; ; attempt++) {
      const slices = attempt < slicedTakes ? this.#slices() : inOneGo;
      let started = clock();
      const count = this.journaled;
      let snapshot: Taken['snapshot'];
      let at: Frontier[];
      const asked = replica && !retired.length ? this.#askReplica(editor) : null;
      if (asked) ({ at, snapshot } = asked);
      else ({ at, bytes: snapshot } = timed('snapshot', () => snapshotWithout(editor, retired)));
      /**
       * Gives the page its turn once the slice ran its time, or with `fresh` once it ran
       * at all (what comes next runs unbroken: it starts a slice of its own, after a
       * frame); false when the writer changed the book meanwhile.
       */
      const breathe = async (fresh = false): Promise<boolean> => {
        if (!slices.due && !(fresh && (slices.spent ?? 0) >= freshSliceMs)) return true;
        const ran = clock() - started;
        pageMs += ran;
        longestMs = Math.max(longestMs, ran);
        await slices.turn();
        started = clock();
        return sameFrontiers(at, editor.doc.frontiers() as Frontier[]);
      };
      let index: Record<string, Uint8Array> | null = null;
      let manifest: Manifest | null = null;
      if (await breathe(true)) {
        // The manifest first: its count of the words leaves every block's count in the index.
        manifest = timed('manifest', () => this.manifest());
        index = await this.#indexInSlices(editor, at, breathe);
        // The sending follows the take at once, in a slice of its own.
        if (index && !(await breathe(true))) index = null;
      }
      const ran = clock() - started;
      pageMs += ran;
      longestMs = Math.max(longestMs, ran);
      if (index && manifest) return { at, snapshot, manifest, index, count, pageMs, longestMs };
      // The writer changed the book meanwhile: a snapshot asked for the older version is not waited for.
      if (snapshot instanceof Promise) snapshot.catch(() => {});
    }
  }

  /**
   * The index entry at `at`, written in steps with `breathe` between them; null when the
   * writer changed the book meanwhile, none when it cannot be written (reported: that
   * opening then reads the tree).
   */
  async #indexInSlices(editor: Editor, at: Frontier[], breathe: () => Promise<boolean>): Promise<Record<string, Uint8Array> | null> {
    try {
      const steps = savedIndexSteps(editor, at);
      if (!(await breathe())) return null;
      for (;;) {
        const step = steps.next();
        if (step.done) return { [savedIndexEntry]: new TextEncoder().encode(step.value) };
        if (!(await breathe())) return null;
      }
    } catch (failure) {
      report('book', `the index of the manuscript could not be written, the next opening reads the whole book: ${messageOf(failure)}`);
      return {};
    }
  }

  #askReplica(editor: Editor): { at: Frontier[]; snapshot: Promise<Uint8Array> } | null {
    const replica = this.#replica;
    if (!replica?.ready) return null;
    return timed('update', () => {
      const at = editor.doc.frontiers() as Frontier[];
      const snapshot = replica.snapshot(editor.doc, at);
      return snapshot ? { at, snapshot } : null;
    });
  }

  manifest(): Manifest {
    const editor = this.engine!;
    const m: Manifest = {
      ...this.entry.manifest,
      format: readerFormat(editor.doc),
      schema: schemaVersion(editor.doc),
      words: editorWordCount(editor),
      lastSentence: lastSentenceOf(lastTextOf(editor)),
      sessions: this.session.sessions,
      writingDays: this.session.writingDays,
      updatedAt: new Date(this.#now()).toISOString(),
    };
    if (this.writtenBy) m.writtenBy = this.writtenBy;
    else delete m.writtenBy;
    if (this.caret) m.caret = { ...this.caret };
    else delete m.caret;
    const first = this.session.firstSessionAt;
    if (first !== null) m.firstSessionAt = first;
    else delete m.firstSessionAt;
    return m;
  }

  async flush(): Promise<void> {
    this.session.closeStretch();
    if (this.engine) {
      this.engine.selection.sync();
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
    const editor = this.engine;
    return editor && this.unsaved.atStake ? this.unsaved.wordsAtStake(editor.doc) : null;
  }

  release(): void {
    this.#released();
    this.#retry.stop();
    this.#cancelTimer();
    this.#replica?.close();
    this.#replica = null;
    this.session.stop();
    this.goals.stop();
    this.stopTrackingCaret?.();
    this.stopListening?.();
    this.stopTagging?.();
    this.stopTrackingCaret = this.stopListening = this.stopTagging = null;
    const editor = this.engine;
    this.engine = null;
    if (!editor) return;
    editor.destroy();
    // The book's document and its undo history live in the engine's memory, which never
    // shrinks: their own holds on it are dropped now rather than when the collector finds
    // them. (Each handle of a container the editor read holds the document too, until it
    // is collected.)
    editor.undoManager.free();
    editor.doc.free();
  }

  /** Applies a change of the book's look: to the document (silently) and as the last choice. */
  changeTypography(values: Partial<TypographyValues>): void {
    if (this.engine && this.typography) this.typography.change(values, this.engine.doc);
  }

  setPlanOpen(value: boolean): void {
    this.planOpen = value;
    if (this.engine) setAppData(this.engine.doc, planOpenKey, value);
  }

  // ---- the caret ---------------------------------------------------------------

  readCaret(): void {
    const editor = this.engine;
    const start = editor?.selection.start;
    if (!editor || !start || editor.blocks.get(start.block.id) !== start.block) return;
    const caret = { block: stableBlockId(start.block), offset: start.from };
    const moved = !this.caret || !sameCaret(caret, this.caret);
    this.caret = caret;
    if (moved) this.onCaret?.(caret);
  }

  trackCaret(editor: Editor): void {
    if (typeof document === 'undefined') return;
    const onChange = () => queueMicrotask(() => this.engine === editor && this.readCaret());
    document.addEventListener('selectionchange', onChange);
    this.stopTrackingCaret = () => document.removeEventListener('selectionchange', onChange);
  }

  async placeCaret(editor: Editor, caret: StoredCaret | null): Promise<void> {
    if (typeof document === 'undefined' || typeof requestAnimationFrame === 'undefined') return;
    const target = caret ? blockByRef(editor, caret.block) : undefined;
    const anchor: EditorBlock | null = target ?? editor.lastVisibleBlock ?? editor.children[0] ?? null;
    // A view not drawn yet draws the part of the book holding the caret first.
    if (anchor && !editor.selection.root) editor.firstView = anchor.id;
    const deadline = performance.now() + caretWaitMs;
    const onPage = () => Boolean(anchor?.element?.isConnected);
    while (this.engine === editor && !onPage()) {
      if (performance.now() > deadline) return;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    if (this.engine !== editor || !anchor) return;
    (editor.selection.root as HTMLElement | null)?.focus({ preventScroll: true });
    if (target && caret) editor.placeCaret(target, caret.offset);
    else if (anchor?.textBehaviour && anchor === editor.lastVisibleBlock) {
      // The end of the document, found without counting the positions of every block before it.
      editor.placeCaret(anchor, anchor.textBehaviour.length);
    } else editor.focus({ offset: Number.MAX_SAFE_INTEGER });
    await new Promise<void>((resolve) => editor.afterRender(resolve));
    const element = editor.selection.start?.block.element ?? anchor.element;
    if (!element) return;
    const box = element.getBoundingClientRect();
    if (box.top < caretMargin || box.bottom > window.innerHeight - caretMargin) {
      element.scrollIntoView({ block: 'center' });
    }
    // What waits off the page around the caret is drawn before the first frame shows it.
    editor.host.view?.fill(element);
  }
}

