// The command client: one method per core command. Models never name a
// command themselves. A failure rejects with the core's message text.

import { inFramework, invoke, bridge } from './bridge';
import { frameBook, frameFile, framePending, frameSave, frameSaveSteps, unframeJournal, unframePending } from './framing';
import type { SliceClock } from './slices';
import { giveBack } from './give-back';
import { messageOf, report } from './report';

export { inFramework } from './bridge';

export const coreEvents = {
  libraryChanged: 'library://changed',
  libraryOpened: 'library://opened',
  importOpened: 'import://opened',
  mcpRequest: 'mcp://request',
  mcpClient: 'mcp://client',
} as const;

export type CoreEvent = (typeof coreEvents)[keyof typeof coreEvents];

/** A manifest as the page sends it; the core orders its keys. */
export type Manifest = { format: number; id: string; title: string } & Record<string, unknown>;

export interface BookEntry {
  id: string;
  path: string;
  manifest: Manifest;
  missing: boolean;
  tooNew: boolean;
}

export interface TrashEntry {
  id: string;
  title: string;
  manifest: Manifest;
  trashedAt: string;
  daysLeft: number;
}

export interface ImportSource {
  format: 'docx' | 'odt' | 'text' | 'markdown';
  name: string;
  parts?: Record<string, string>;
  text?: string;
}

export interface PendingImportMeta {
  id: string;
  title: string;
  fileName: string;
  formatKey: string;
  words: number;
  points: number;
  createdAt: string;
  updatedAt: string;
  [key: string]: unknown;
}

export interface LoadedPendingImport {
  meta: PendingImportMeta;
  /** The read manuscript's UTF-8 JSON. */
  stored: Uint8Array;
  loro: Uint8Array;
  raw: Uint8Array;
}

export interface PreviewInfo {
  id: number;
  pages: number;
}

export interface ExportedFile {
  path: string;
}

export interface Identity {
  id: string;
  mine: string[];
  refused: string[];
  names: Record<string, string>;
}

/** How assistants reach the running assistant server. */
export interface McpInfo {
  /** The HTTP address, "http://127.0.0.1:{port}/mcp". */
  url: string;
  port: number;
  token: string;
  /** The bridge's command line for assistants that speak only stdio: the executable's path, then "--mcp". */
  command: string[];
}

/** A request of an assistant forwarded to the page (`mcp://request`), answered with `mcpRespond`. */
export interface McpRequestEvent {
  id: number;
  kind: 'list' | 'call';
  name?: string;
  arguments?: Record<string, unknown>;
  client: string;
}

export type ExportFormat = 'pdf' | 'docx' | 'epub' | 'md';

/** Raw answers arrive as bytes; accept an array buffer too. */
function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new Error('expected a raw answer from the core');
}

/** Answers asked before anything needed them, each waiting for the first call of its command. */
const early = new Map<string, Promise<unknown>>();

/** The listings the library model loads first at start (`LibraryModel.load`). */
export const startListings = ['library_folder', 'library_list', 'trash_list', 'import_pending_list'];

/**
 * The takes of the books and manuscripts handed over, which the library's follow takes
 * first at start (`LibraryModel.follow`; it takes again once it listens, for what came
 * between the early answer and its listeners).
 */
export const startTakes = ['library_take_opened', 'import_take_opened'];

/**
 * Asks commands that take no arguments now, so that the core answers while the page
 * is still reading its code; the next call of each command takes this answer (its
 * failure too), later calls ask again. A command the page's first script already asked
 * (its inline script, before any module is read) takes that answer instead.
 */
export function askEarly(commands: readonly string[]): void {
  const page = takePageAsks();
  for (const command of commands) {
    const before = page?.[command];
    const asked = before && typeof before.then === 'function' ? before : invoke(command);
    asked.catch(() => {});
    early.set(command, asked);
  }
}

/** The answers the page's first script asked for, taken once. */
function takePageAsks(): Record<string, Promise<unknown>> | undefined {
  if (typeof window === 'undefined' || !window.__velnorEarly) return undefined;
  const asked = window.__velnorEarly;
  delete window.__velnorEarly;
  return asked;
}

function call<T>(command: string, args?: Record<string, unknown> | Uint8Array, headers?: Record<string, string>): Promise<T> {
  const asked = args === undefined && !headers ? early.get(command) : undefined;
  if (asked) {
    early.delete(command);
    return asked as Promise<T>;
  }
  return (headers ? invoke(command, args, { headers }) : invoke(command, args)) as Promise<T>;
}

/**
 * Sends a frame made for this call alone, and gives its memory back as soon as the shell
 * has it: the shell's call copies the body as it is made (a fetch takes its body's bytes
 * then), and each save's frame holds a whole book.
 */
function sendFrame<T>(command: string, frame: Uint8Array): Promise<T> {
  const answer = call<T>(command, frame);
  giveBack(frame);
  return answer;
}

/** The turns a save's sending gives the page, and who is told how long each stretch between them ran (ms). */
export interface SendSlices {
  readonly clock: SliceClock;
  ran(ms: number): void;
}

/**
 * Most bytes of a save's body sent in one request. The engine copies a request's body in
 * one go on the page's thread (about 1.5 ms a megabyte): a longer body goes in parts of
 * this size, each a request in a slice of its own, and the core writes the book once the
 * last has come.
 */
export const savePartBytes = 1 << 20;

async function saveInSlices(manifest: Manifest, snapshot: Uint8Array, entries: Record<string, Uint8Array>, slices: SendSlices): Promise<BookEntry> {
  const now = () => performance.now();
  let started = now();
  const turn = async () => {
    slices.ran(now() - started);
    await slices.clock.turn();
    started = now();
  };
  const steps = frameSaveSteps(manifest, snapshot, entries);
  let frame: Uint8Array;
  for (;;) {
    const step = steps.next();
    if (step.done) {
      frame = step.value;
      break;
    }
    if (slices.clock.due) await turn();
  }
  // The frame is the save framing whether or not it carries entries.
  if (frame.length <= savePartBytes) {
    await turn();
    const answer = sendFrame<BookEntry>('book_save_with_entries', frame);
    slices.ran(now() - started);
    return answer;
  }
  const parts = Math.ceil(frame.length / savePartBytes);
  const headers = { 'book-id': manifest.id, 'body-id': crypto.randomUUID(), parts: String(parts), size: String(frame.length) };
  let answer: BookEntry | null = null;
  try {
    // One part at a time: the core takes them only in order.
    for (let index = 0; index < parts; index++) {
      await turn();
      const sent = call<BookEntry | null>('book_save_part', frame.subarray(index * savePartBytes, (index + 1) * savePartBytes), { ...headers, part: String(index) });
      slices.ran(now() - started);
      answer = await sent;
      started = now();
    }
  } finally {
    giveBack(frame);
  }
  if (!answer) throw new Error('the core wrote nothing with the last part of the save');
  return answer;
}

async function callBytes(command: string, args: Record<string, unknown>): Promise<Uint8Array> {
  return asBytes(await invoke(command, args));
}

/**
 * Subscribes to a core event; returns the unsubscribe at once. The
 * subscription settles later: an unsubscribe made before that removes the
 * late subscription as soon as it exists. Outside the shell nothing happens.
 */
export function listenCore<P = unknown>(event: string, callback: (payload: P) => void): () => void {
  const b = bridge();
  if (!inFramework() || !b) return () => {};
  let cancelled = false;
  let unlisten: (() => void) | null = null;
  const settled = (fn: () => void) => {
    if (cancelled) fn();
    else unlisten = fn;
  };
  const failed = (failure: unknown) => {
    report('core', `Could not listen to ${event}: ${messageOf(failure)}.`);
  };
  try {
    b.listen(event, (e) => {
      if (!cancelled) callback(e.payload as P);
    }).then(settled, failed);
  } catch (e) {
    failed(e);
  }
  return () => {
    cancelled = true;
    const fn = unlisten;
    unlisten = null;
    fn?.();
  };
}

export const coreApi = {
  libraryFolder: () => call<string>('library_folder'),
  revealLibrary: () => call<null>('library_reveal'),
  listBooks: () => call<BookEntry[]>('library_list'),
  /** A new book; `entries` (its manuscript's index) are written with it, as a save writes them. */
  createBook: (manifest: Manifest, snapshot: Uint8Array, entries?: Record<string, Uint8Array>) =>
    entries && Object.keys(entries).length > 0
      ? sendFrame<BookEntry>('book_create_with_entries', frameSave(manifest, snapshot, entries))
      : sendFrame<BookEntry>('book_create', frameBook(manifest, snapshot)),
  renameBook: (id: string, title: string) => call<BookEntry>('book_rename', { id, title }),
  duplicateBook: (id: string, title: string) =>
    call<BookEntry>('book_duplicate', { id, title, now: new Date().toISOString() }),
  trashBook: (id: string) => call<null>('book_trash', { id }),
  listTrash: () => call<TrashEntry[]>('trash_list'),
  restoreBook: (id: string) => call<BookEntry>('trash_restore', { id }),
  emptyTrash: () => call<null>('trash_empty'),
  revealBook: (id: string) => call<null>('book_reveal', { id }),
  revealBackups: (id: string) => call<null>('book_reveal_backups', { id }),
  openBook: (id: string) => callBytes('book_open', { id }),
  /** The snapshot `openBook` answers, read without the opening's backup copy. */
  readBook: (id: string) => callBytes('book_read', { id }),
  keepBeforeFormat: (id: string, schema: number) => call<null>('book_keep_before_format', { id, schema }),
  /**
   * Saves the book; with `slices`, its body (a whole book) is framed a step at a time
   * between turns of the page, and sent in a slice of its own.
   */
  saveBook: (manifest: Manifest, snapshot: Uint8Array, entries?: Record<string, Uint8Array>, slices?: SendSlices) =>
    slices
      ? saveInSlices(manifest, snapshot, entries ?? {}, slices)
      : entries && Object.keys(entries).length > 0
        ? sendFrame<BookEntry>('book_save_with_entries', frameSave(manifest, snapshot, entries))
        : sendFrame<BookEntry>('book_save', frameBook(manifest, snapshot)),
  /**
   * Writes the index of a book's manuscript while its file still holds the snapshot of
   * that SHA-256, leaving the rest of the file as it is; false when the book was left
   * alone (its file gone, read-only, or holding another snapshot).
   */
  writeBookIndex: (id: string, snapshotSha256: string, index: Uint8Array) =>
    call<boolean>('book_index_write', index, { 'book-id': id, 'snapshot-sha256': snapshotSha256 }),
  /** The book file's writing journals, or with `kind` "assets" the files placed in it. */
  bookEntryNames: (id: string, kind?: 'journals' | 'assets') => call<string[]>('book_entry_names', kind ? { id, kind } : { id }),
  readBookEntry: (id: string, name: string) => callBytes('book_entry_read', { id, name }),
  journalAppend: (id: string, update: Uint8Array) => call<null>('journal_append', update, { 'book-id': id }),
  journalRead: async (id: string) => unframeJournal(await callBytes('journal_read', { id })),
  journalTrim: (id: string, count: number) => call<null>('journal_trim', { id, count }),
  journalKeepAside: (id: string) => call<null>('journal_keep_aside', { id }),
  takeOpened: () => call<BookEntry[]>('library_take_opened'),
  takeOpenedImports: () => call<string[]>('import_take_opened'),
  /** What the core read of the manuscript at `path`: its XML parts or its decoded text. */
  importRead: (path: string) => call<ImportSource>('import_read', { path }),
  importReadBytes: (name: string, bytes: Uint8Array) => call<ImportSource>('import_read_bytes', frameFile(name, bytes)),
  savePendingImport: (meta: PendingImportMeta, read: unknown, snapshot: Uint8Array) =>
    call<null>('import_pending_save', framePending(meta, read, snapshot)),
  putBackPendingImport: (raw: Uint8Array) => call<null>('import_pending_save', raw),
  listPendingImports: () => call<PendingImportMeta[]>('import_pending_list'),
  loadPendingImport: async (id: string): Promise<LoadedPendingImport> => {
    const raw = await callBytes('import_pending_load', { id });
    return { ...unframePending<PendingImportMeta>(raw), raw };
  },
  dropPendingImport: (id: string) => call<null>('import_pending_drop', { id }),
  exportPreview: (model: unknown) => call<PreviewInfo>('export_preview', { model }),
  exportPageSvg: (id: number, index: number) => call<string>('export_page_svg', { id, index }),
  /** An undefined `markdown` is left out of the arguments; the core reads null the same. */
  exportFile: (model: unknown, format: ExportFormat, markdown?: string | null) =>
    call<ExportedFile>('export_file', markdown === undefined ? { model, format } : { model, format, markdown }),
  /** The PDF of preview `id`, written as the export of the model it was laid out from. */
  exportPreviewPdf: (id: number) => call<ExportedFile>('export_preview_pdf', { id }),
  exportNet: (manifest: Manifest, snapshot: Uint8Array) => call<ExportedFile>('export_net', frameBook(manifest, snapshot)),
  identity: () => call<Identity>('identity_get'),
  identityAddMine: (id: string) => call<Identity>('identity_add_mine', { id }),
  identityRemoveMine: (id: string) => call<Identity>('identity_remove_mine', { id }),
  identityRefuse: (id: string) => call<Identity>('identity_refuse', { id }),
  identityUnrefuse: (id: string) => call<Identity>('identity_unrefuse', { id }),
  identitySetName: (id: string, name: string) => call<Identity>('identity_set_name', { id, name }),
  captureWindow: () => callBytes('capture_window', {}),
  /** Has the shell collect the page's script heap now, once a large part of the page has gone. */
  collectPageGarbage: () => call<null>('page_collect_garbage'),
  mcpStart: () => call<McpInfo>('mcp_start'),
  mcpStop: () => call<null>('mcp_stop'),
  mcpInfo: () => call<McpInfo | null>('mcp_info'),
  mcpRegenerateToken: () => call<McpInfo | null>('mcp_regenerate_token'),
  mcpRespond: (id: number, result: unknown) => call<null>('mcp_respond', { id, result }),
  /** Opens a web, mail or telephone address in the desktop's default program. */
  openLink: (url: string) => call<null>('link_open', { url }),
  /** The bytes of a remote picture or video the writer copies into a book. */
  fetchMedia: (url: string) => callBytes('media_fetch', { url }),

  onLibraryChanged: (callback: (payload: unknown) => void) => listenCore(coreEvents.libraryChanged, callback),
  onOpenedElsewhere: (callback: (payload: unknown) => void) => listenCore(coreEvents.libraryOpened, callback),
  onImportOpenedElsewhere: (callback: (payload: unknown) => void) => listenCore(coreEvents.importOpened, callback),
  onMcpRequest: (callback: (payload: McpRequestEvent) => void) => listenCore<McpRequestEvent>(coreEvents.mcpRequest, callback),
  onMcpClient: (callback: (payload: { client: string }) => void) => listenCore<{ client: string }>(coreEvents.mcpClient, callback),
};

export type CoreApi = typeof coreApi;

export { readStored, writeStored } from './storage';
export { frameBook, frameSave, frameFile, framePending, unframeJournal, unframeRecords, unframePending } from './framing';
export type { JournalRead } from './framing';
