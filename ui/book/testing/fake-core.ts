// An in-memory stand-in for the book commands of the core: a crash journal
// per book, saved books, and calls that a test can hold back or fail.
import type { BookEntry, Manifest } from '../../lib/core';
import type { BookCommands } from '../open-book.svelte';
import { sha256Hex, type TextBlock } from '../../editor';
import { RegionTypes } from '../../structure/region-types.svelte';
import { createBookEditor } from '../book-editor';
import { markCreated } from '../app-data';

/** The snapshot of a book of the current schema holding one paragraph for each of `texts` (after a new book's empty one). */
export function bookSnapshot(texts: string[]): Uint8Array {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  for (const t of texts) (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, t);
  editor.doc.commit();
  markCreated(editor.doc, '0.3.3');
  const bytes = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return bytes;
}

export interface SavedBook {
  manifest: Manifest;
  snapshot: Uint8Array;
  entries?: Record<string, Uint8Array>;
}

type Gate = { promise: Promise<void>; open: () => void };

/** A writing session that does nothing: what an open book calls of one, with `more` of its own. */
export const sessionStandIn = <T extends object>(more?: T) => ({
  load: async () => {},
  stop: () => {},
  closeStretch: () => {},
  takeEntries: () => null,
  sessions: 0,
  firstSessionAt: null,
  writingDays: 0,
  ...more,
});

export function gate(): Gate {
  let open!: () => void;
  const promise = new Promise<void>((resolve) => (open = resolve));
  return { promise, open };
}

export class FakeBookCore implements BookCommands {
  journal: Uint8Array[] = [];
  snapshot: Uint8Array;
  saves: SavedBook[] = [];
  trims: number[] = [];
  kept: number[] = [];
  log: string[] = [];
  /** When set, the next save waits for it. */
  saveGate: Gate | null = null;
  failSave: string | null = null;
  failKeep: string | null = null;
  failTrim: string | null = null;
  appendGate: Gate | null = null;
  /** When set, appends to the journal fail with it (a full disk). */
  failAppend: string | null = null;
  keptAside: Uint8Array[][] = [];
  failKeepAside: string | null = null;
  /** The named entries of the book file, as the saves left them. */
  files = new Map<string, Uint8Array>();
  /** When set, the reading fails with it (a journal that cannot be read). */
  failRead: string | null = null;
  /** The copy the core's reading kept aside, as its answer names it. */
  readKept: string | null = null;

  constructor(
    readonly entry: BookEntry,
    snapshot: Uint8Array,
  ) {
    this.snapshot = snapshot;
  }

  openBook = async (id: string) => {
    this.log.push(`book_open ${id}`);
    return this.snapshot;
  };

  journalRead = async (id: string) => {
    this.log.push(`journal_read ${id}`);
    if (this.failRead) throw this.failRead;
    return { updates: this.journal.map((r) => r.slice()), kept: this.readKept };
  };

  keepBeforeFormat = async (id: string, schema: number) => {
    this.log.push(`book_keep_before_format ${id} ${schema}`);
    if (this.failKeep) throw this.failKeep;
    this.kept.push(schema);
    return null;
  };

  journalAppend = async (_id: string, update: Uint8Array) => {
    if (this.appendGate) await this.appendGate.promise;
    if (update.length === 0) throw new Error('an empty record reached the journal');
    if (this.failAppend) throw this.failAppend;
    this.journal.push(update);
    return null;
  };

  journalTrim = async (_id: string, count: number) => {
    if (this.failTrim) throw this.failTrim;
    if (count > this.journal.length) throw new Error(`trim of ${count} with ${this.journal.length} records`);
    this.trims.push(count);
    this.journal.splice(0, count);
    return null;
  };

  journalKeepAside = async (_id: string) => {
    if (this.failKeepAside) throw this.failKeepAside;
    this.keptAside.push(this.journal.map((r) => r.slice()));
    return null;
  };

  bookEntryNames = async (_id: string, kind?: 'journals' | 'assets') => {
    this.log.push(`book_entry_names ${kind ?? 'journals'}`);
    return [...this.files.keys()].filter((n) => n.startsWith(kind === 'assets' ? 'assets/' : 'journals/')).sort();
  };

  readBookEntry = async (_id: string, name: string) => {
    this.log.push(`book_entry_read ${name}`);
    const bytes = this.files.get(name);
    if (!bytes) throw `the book has no entry "${name}"`;
    return bytes;
  };

  /** The indexes written beside the snapshot, and whether each was. */
  indexWrites: { digest: string; written: boolean }[] = [];
  failIndex: string | null = null;
  /** When set, the index is left alone (a read-only file). */
  readOnly = false;

  writeBookIndex = async (_id: string, digest: string, index: Uint8Array) => {
    if (this.failIndex) throw this.failIndex;
    const stands = digest === (await sha256Hex(this.snapshot));
    const written = stands && !this.readOnly;
    this.indexWrites.push({ digest, written });
    if (written) this.files.set('index/manuscript.json', index);
    return written;
  };

  saveBook = async (manifest: Manifest, given: Uint8Array, entries?: Record<string, Uint8Array>) => {
    // Copied as it is sent, as the shell's call does: the page may reuse its bytes once the call is made.
    const snapshot = given.slice();
    this.log.push('book_save');
    const held = this.saveGate;
    this.saveGate = null;
    if (held) await held.promise;
    if (this.failSave) throw this.failSave;
    this.saves.push({ manifest, snapshot, entries });
    this.snapshot = snapshot;
    for (const [name, bytes] of Object.entries(entries ?? {})) this.files.set(name, bytes);
    return { ...this.entry, manifest } as BookEntry;
  };
}
