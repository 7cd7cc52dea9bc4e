// The opening of a book: the core reads the book file and its crash journal while the
// engine loads; the document is brought up to date, the editor made from it (from the
// saved index or the tree's outline when there is one), the journal counted, the session,
// the goals and the caret started; later, once idle, the save replica and the index.

import { outlineKids, sameFrontiers, sha256Hex, type Frontier, type SavedIndex, type TreeOutline } from '../editor';
import { t } from '../lib/i18n/lookup';
import { messageOf, report } from '../lib/report';
import type { Editor } from '../editor';
import type { LoroMap, VersionVector } from 'loro-crdt';
import { RegionTypes } from '../structure/region-types.svelte';
import { startAuthorTagging } from '../structure/identity';
import { BookError, formatSteps, migrateBook, readPlanOpen, readStoredCaret, type WriterVersions } from './app-data';
import { BookAssetStore } from './book-assets';
import { bindRegionTypes, createBookEditor, type OpenedDocument } from './book-editor';
import { mark } from './book-timeline';
import type { BookCommands, SessionLike } from './open-book-types';
import type { OpenBook } from './open-book.svelte';
import type { SaveReplica } from './save-replica';
import { keepIndex, readSaved, type KeepingServices } from './saved-index-keeping';
import type { TreeOutlineReader } from './tree-outline-reader';
import { Typography } from './typography.svelte';

/** What the opening is handed besides the book. */
export interface LoadingServices extends KeepingServices {
  api: BookCommands;
  now: () => number;
  versions: () => Promise<WriterVersions>;
  crdt: () => Promise<void>;
  outline: () => TreeOutlineReader;
  /** The replica that will make the saves' snapshots, if any. */
  replica: () => SaveReplica | null;
  /** Calls back once the book's first screen is drawn and the page is idle. */
  idle: (then: () => void) => void;
}

/**
 * Reads the book and makes its editor; `beforeStep` (a pause of the library's meanwhile)
 * is asked before each step that holds the page's thread for long.
 */
export async function loadBook(book: OpenBook, services: LoadingServices, beforeStep: () => Promise<void>): Promise<void> {
  const id = book.id;
  mark('start');
  // The engine loads while the core reads the book and its journal; nothing below
  // makes a document before it is ready. A loading that fails rejects the opening.
  const engine = services.crdt();
  engine.catch(() => {});
  const saved = readSaved(services.api, id);
  // Which pictures the book file holds is asked with the book, not after it; the sizes come
  // from the document's index once it is read.
  let assetIndex: LoroMap | null = null;
  const assets = new BookAssetStore(id, services.api, {
    onTakenIn: () => book.saveSoon(),
    sizeOf: (asset) => {
      const meta = assetIndex?.get(asset) as { size?: unknown } | undefined;
      return typeof meta?.size === 'number' ? meta.size : undefined;
    },
    texts: { tooLarge: (size, limit) => t.book.files.tooLarge(size, limit), bookFull: (limit) => t.book.files.bookFull(limit), tooMany: (n) => t.book.files.tooMany(n) },
  });
  const assetsRead = assets.load();
  assetsRead.catch(() => {});
  const opening = services.api.openBook(id);
  // Started now, its code and, for a book without a saved index, its engine load while the core reads the book.
  const outlines = services.outline();
  prepareOutline(outlines, saved, engine, opening);
  // The journal is read while the core reads the book; a failure is taken in its turn below.
  const journal = services.api.journalRead(id);
  journal.catch(() => {});
  const versions = services.versions();
  versions.catch(() => {});
  // The session's journals are read meanwhile too: its load then only takes them.
  book.session.readJournals?.().catch(() => {});
  const snapshot = await opening;
  mark('snapshot');
  let updates: Uint8Array[] = [];
  try {
    const read = await journal;
    updates = read.updates;
    // The core copied a damaged end of the journal aside before cutting it.
    if (read.kept) book.notice = 'journalKept';
  } catch (failure) {
    // A journal that cannot be read (a folder or a link in its place) must not lock
    // the book: it opens as last saved, and nothing is ever trimmed from that journal.
    book.trimsHeld = true;
    book.notice = 'journalUnread';
    report('book', `the crash journal of ${id} could not be read, the book opens as last saved: ${messageOf(failure)}`);
  }
  mark('journal');
  book.writtenBy = await versions;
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
    app: book.writtenBy.velnor,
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
        await services.api.keepBeforeFormat(id, schema);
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
      await services.api.journalKeepAside(id);
    } catch (failure) {
      book.trimsHeld = true;
      report('book', `the crash journal of ${id} could not be copied aside, it is kept whole: ${messageOf(failure)}`);
    }
    book.notice = 'journalKept';
  }
  // The editor takes over the migrated document: it is neither exported nor decoded twice.
  const stored = RegionTypes.read(result.doc);
  book.regionTypes = stored ?? RegionTypes.fromTemplate();
  assetIndex = result.doc.getMap('assetIndex');
  mark('types');
  await assetsRead;
  mark('assets');
  book.assets = assets;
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
  const editor = createBookEditor(undefined, book.regionTypes, opened, { files: { store: assets } });
  book.editor = editor;
  mark('editor');
  if (editor.fromSavedIndex) mark('indexed');
  if (editor.fromOutline) mark('outlined');
  try {
    book.stopTagging = startAuthorTagging(editor.doc, book.app.identity.id());
    bindRegionTypes(editor, book.regionTypes);
    // The migrated snapshot holds every record read already: importing them again
    // would change nothing, so only their count is taken.
    book.replayJournal(editor, [], updates.length);
    book.unsaved.start(editor.doc);
    book.stopListening = editor.doc.subscribeLocalUpdates((update) => {
      if (update.length === 0) return;
      book.record(update);
      book.changed();
    });
    if (!stored || stored.completed) book.regionTypes.write(editor.doc);
    book.planOpen = readPlanOpen(editor.doc);
    book.typography = Typography.read(editor.doc) ?? new Typography();
    mark('replayed');
    await beforeStep();
    await book.session.load(editor);
    mark('session');
    book.goals.load();
    book.caret = book.resumeCaret ?? readStoredCaret(editor.doc);
    book.trackCaret(editor);
    book.placeCaret(editor, book.caret).catch((failure) => report('book', `caret: ${messageOf(failure)}`));
  } catch (failure) {
    book.release();
    throw failure;
  }
  if (result.migrated) {
    book.dirtySince ??= services.now();
    try {
      await book.save();
    } catch (failure) {
      report('book', `the save after the migration failed, the next change retries: ${messageOf(failure)}`);
    }
  }
  assets.editable();
  // The replica's first thread starts from the snapshot as read, once the opening's own
  // work is done; the saves before then export on the page.
  const replica = services.replica();
  const version = snapshotVersion as VersionVector | null;
  if (replica && version) beginAtIdle(book, services.idle, replica, editor, snapshot, version);
  // The snapshot itself is not kept for it: only its digest, taken now.
  if (!editor.fromSavedIndex && (book.session as SessionLike).whenCounted) book.indexing = keepIndex(book, services, editor, sha256Hex(snapshot), indexAt.snapshot);
}

/**
 * Has the outline's thread load its engine unless the book has a saved index. Not a
 * closure of `loadBook`: that would keep the book's bytes (`opening`'s) in the scope its
 * other callbacks hold for the book's life.
 */
function prepareOutline(outlines: TreeOutlineReader, saved: Promise<SavedIndex | null>, engine: Promise<void>, opening: Promise<Uint8Array>): void {
  saved.then((index) => (index ? outlines.close() : outlines.prepare(engine, opening)));
}

/**
 * Hands the replica the opening's snapshot once the page is idle. Not a closure of
 * `open`: that would keep the snapshot in the scope its other callbacks (the journal's,
 * the files') hold for the book's life, long after a save gave the replica a newer one.
 */
function beginAtIdle(book: OpenBook, idle: (then: () => void) => void, replica: SaveReplica, editor: Editor, snapshot: Uint8Array, version: VersionVector): void {
  idle(() => book.editor === editor && replica.begin(snapshot, version));
}
