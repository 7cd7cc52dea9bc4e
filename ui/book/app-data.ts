// A book document's application data (the CRDT map `velnor`), its format
// markers and the steps that bring an older document up to date. The core
// never looks inside the document: everything here runs in the page.

import { LoroDoc, type LoroTreeNode } from 'loro-crdt';
import { version as bundledLoroVersion } from 'loro-crdt/package.json';
import { getAppVersion } from '../lib/framework';
import { UidIndex, repairTreeUids, soundUidIndex } from '../editor';
import { getAppData, setAppData, silentOrigin } from '../structure/app-data';
import { emptyLegacyStats } from '../structure/stats';

export { appDataKey, statsKey, silentOrigin, getAppData, setAppData, setAppDataMany, subscribeAppData, readLegacyStats } from '../structure/app-data';
export { emptyLegacyStats };

export const caretKey = 'caret';
export const planOpenKey = 'planOpen';
export const schemaPrefix = 'schema:';
export const readerPrefix = 'reader:';
/** The reader format this program knows. */
export const knownReaderFormat = 1;
export const keltoVersion = '0.1.9';
/** The CRDT library's version, read from the package bundled with this build. */
export const loroVersion: string = bundledLoroVersion;

export const migrateOrigin = `${silentOrigin}:migrate`;
export const healOrigin = `${silentOrigin}:heal`;
export const createOrigin = `${silentOrigin}:create`;

// ---- errors ------------------------------------------------------------------

import { BookError } from './book-error';

export { BookError };

export class BookTooNewError extends Error {
  constructor(
    readonly floor: number,
    readonly known: number,
  ) {
    super(`This book was written with a newer Velnor (it needs format ${floor}, this one knows ${known}). Update Velnor to open it.`);
    this.name = 'BookTooNewError';
  }
}

// ---- caret and flags ------------------------------------------------------------

export interface StoredCaret {
  block: string;
  offset: number;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function readStoredCaret(doc: LoroDoc): StoredCaret | null {
  const value = getAppData(doc, caretKey);
  if (!isPlainObject(value)) return null;
  const { block, offset } = value;
  if (typeof block !== 'string' || typeof offset !== 'number' || !Number.isFinite(offset)) return null;
  return { block, offset };
}

export function storeCaret(doc: LoroDoc, caret: StoredCaret): void {
  setAppData(doc, caretKey, { block: caret.block, offset: caret.offset });
}

export function sameCaret(a: StoredCaret | null | undefined, b: StoredCaret | null | undefined): boolean {
  return a?.block === b?.block && a?.offset === b?.offset;
}

/** What `caretAtStart` needs of an editor: its document and its block tree. */
export interface TreeHolder {
  readonly doc: LoroDoc;
  readonly tree: { roots(): { id: string }[] };
}

/** The caret at the very start, for a book made from an imported manuscript. */
export function caretAtStart(editor: TreeHolder): void {
  const first = editor.tree.roots()[0];
  if (first) storeCaret(editor.doc, { block: first.id, offset: 0 });
}

export function readPlanOpen(doc: LoroDoc): boolean {
  return getAppData(doc, planOpenKey) === true;
}

// ---- format markers -------------------------------------------------------------

/** The integer a marker key names after its prefix, or null when it names none. */
function markerNumber(rest: string): number | null {
  const trimmed = rest.trim();
  if (!/^\d+(\.0*)?$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return Number.isSafeInteger(n) ? n : null;
}

export function highestMarker(doc: LoroDoc, prefix: string, fallback: number): number {
  let best = fallback;
  for (const key of doc.getMap('velnor').keys()) {
    if (!key.startsWith(prefix)) continue;
    const n = markerNumber(key.slice(prefix.length));
    if (n !== null && n > best) best = n;
  }
  return best;
}

export const schemaVersion = (doc: LoroDoc): number => highestMarker(doc, schemaPrefix, 1);
export const readerFormat = (doc: LoroDoc): number => highestMarker(doc, readerPrefix, 1);

/** Sets the markers of one step; the caller commits. */
export function writeFormatMarkers(doc: LoroDoc, to: number, floor: boolean, app: string): void {
  const map = doc.getMap('velnor');
  map.set(schemaPrefix + to, { app });
  if (floor) map.set(readerPrefix + to, { app });
}

// ---- blocks, as the migrations see them ------------------------------------------

export function blocksInOrder(doc: LoroDoc): LoroTreeNode[] {
  const out: LoroTreeNode[] = [];
  const walk = (nodes: LoroTreeNode[]) => {
    for (const node of nodes) {
      out.push(node);
      walk(node.children() ?? []);
    }
  };
  walk(doc.getTree('blocks').roots());
  return out;
}

export function blockType(node: LoroTreeNode): string {
  const type = node.data.get('type');
  return typeof type === 'string' ? type : '';
}

function blockText(node: LoroTreeNode): string {
  const text = node.data.get('text') as unknown;
  if (typeof text === 'string') return text;
  if (text && typeof (text as { toString(): string }).toString === 'function' && typeof (text as { length?: unknown }).length === 'number') {
    return (text as { toString(): string }).toString();
  }
  return '';
}

// ---- format steps -----------------------------------------------------------------

export interface FormatStep {
  to: number;
  run: (doc: LoroDoc) => void;
  heal?: (doc: LoroDoc) => void;
  floor?: boolean;
  /** The heal checks the blocks' uids: an editor with stable ids does it as it loads them. */
  healsUids?: boolean;
}

// The uid index each document's last uid check or repair left, for the editor
// that opens the document next: it then skips its own repair.
const checkedUids = new WeakMap<LoroDoc, UidIndex>();

const repairUids = (doc: LoroDoc) => {
  const tree = doc.getTree('blocks');
  let index = soundUidIndex(tree);
  if (!index) {
    index = new UidIndex();
    repairTreeUids(tree, index);
  }
  checkedUids.set(doc, index);
};

export const formatSteps: readonly FormatStep[] = [
  { to: 2, run: repairUids, heal: repairUids, healsUids: true },
  { to: 3, run: () => {} },
];

export function currentSchema(steps: readonly FormatStep[] = formatSteps): number {
  return steps.length ? steps[steps.length - 1].to : 1;
}

export function checkStepChain(steps: readonly FormatStep[]): void {
  steps.forEach((step, i) => {
    if (step.to !== i + 2) throw new BookError(`the steps are not a chain: step ${i} goes to ${step.to}, not ${i + 2}`);
  });
}

export function checkTextsUnchanged(before: readonly string[], after: readonly string[]): void {
  if (before.length !== after.length) {
    throw new BookError(`the migration changed the number of blocks (${before.length} to ${after.length})`);
  }
  const index = before.findIndex((text, i) => text !== after[i]);
  if (index >= 0) throw new BookError(`the migration changed block ${index} (the text or the order)`);
}

const textsOf = (doc: LoroDoc) => blocksInOrder(doc).map(blockText);

export function runMigrationSteps(doc: LoroDoc, steps: readonly FormatStep[], app: string): void {
  const before = textsOf(doc);
  let current = schemaVersion(doc);
  for (const step of steps) {
    if (step.to <= current) continue;
    try {
      step.run(doc);
      writeFormatMarkers(doc, step.to, step.floor === true, app);
      doc.commit({ origin: migrateOrigin, message: `velnor:migrate:${current}>${step.to}` });
    } catch (failure) {
      throw new BookError(`Step ${current}>${step.to} failed`, failure);
    }
    current = step.to;
  }
  checkTextsUnchanged(before, textsOf(doc));
}

export function runHealSteps(doc: LoroDoc, steps: readonly FormatStep[], uids = true): void {
  const schema = schemaVersion(doc);
  for (const step of steps) if (step.to <= schema && step.heal && (uids || !step.healsUids)) step.heal(doc);
  doc.commit({ origin: healOrigin, message: 'velnor:heal' });
}

export function markCreated(doc: LoroDoc, app = 'unknown', steps: readonly FormatStep[] = formatSteps): void {
  for (const step of steps) writeFormatMarkers(doc, step.to, step.floor === true, app);
  doc.commit({ origin: createOrigin, message: 'velnor:create' });
}

export interface MigrateOptions {
  /** Keeps a copy of the book before a format change; given the schema the document had. */
  keep?: (schema: number) => Promise<void>;
  app?: string;
  /** The reader format this program knows. */
  format?: number;
  /**
   * Receives each crash-journal update the CRDT library refuses, with its
   * index; without it a refused update fails the migration.
   */
  refused?: (index: number, failure: unknown) => void;
  /**
   * The document opens in an editor with stable ids, which checks every uid as it
   * loads the blocks and repairs them when needed: the heal leaves the uids to it
   * rather than reading every node twice.
   */
  uidsInEditor?: boolean;
  /** Called with the document once the snapshot is in, before the journal and the format steps. */
  afterSnapshot?: (doc: LoroDoc) => void;
  /** Called once the journal's updates are in, before the format steps. */
  afterJournal?: () => void;
}

export interface Migrated {
  /** The migrated document's snapshot (exported at its first read). */
  snapshot: Uint8Array;
  /** The migrated document itself, for a caller that edits it rather than importing `snapshot`. */
  doc: LoroDoc;
  migrated: boolean;
  from: number;
  to: number;
  /**
   * The uid index of the result's document when the heal has just checked
   * or repaired its uids; the book editor takes it instead of repairing again.
   */
  verifiedUids?: UidIndex;
}

/**
 * Imports the crash journal's updates in one batch, much faster than one by
 * one; a refused update goes to `refused`, or fails the import without it.
 */
function importUpdates(doc: LoroDoc, updates: readonly Uint8Array[], refused?: (index: number, failure: unknown) => void): void {
  if (updates.length === 0) return;
  const batch = [...updates];
  // A journal nearly always imports whole: one batch without an outcome made for each
  // record (about a tenth of the import of 2,000 records in WebKit).
  try {
    doc.importBatch(batch);
    return;
  } catch {
    // A record failed, and the others are in, or the batch failed as a whole and nothing
    // is: the detailed import says which. The records already in import again as nothing.
  }
  let detail: ReturnType<LoroDoc['importBatchDetailed']> | null = null;
  try {
    detail = doc.importBatchDetailed(batch);
  } catch {
    // The batch failed before anything came in: one by one below.
    detail = null;
  }
  if (detail && detail.rollbackError === null) {
    detail.blobs.forEach((blob, index) => {
      if (blob.type !== 'failed') return;
      if (!refused) throw new Error(blob.error);
      refused(index, blob.error);
    });
    return;
  }
  // The batch failed as a whole (an update whose header does not decode):
  // one by one, so the others still come in.
  batch.forEach((update, index) => {
    if (!refused) {
      doc.import(update);
      return;
    }
    try {
      doc.import(update);
    } catch (failure) {
      refused(index, failure);
    }
  });
}

export async function migrateBook(
  snapshot: Uint8Array,
  updates: readonly Uint8Array[] = [],
  steps: readonly FormatStep[] = formatSteps,
  options: MigrateOptions = {},
): Promise<Migrated> {
  checkStepChain(steps);
  const app = options.app ?? 'unknown';
  const format = options.format ?? knownReaderFormat;
  const doc = new LoroDoc();
  if (snapshot.length > 0) doc.import(snapshot);
  options.afterSnapshot?.(doc);
  importUpdates(doc, updates, options.refused);
  options.afterJournal?.();
  const reader = readerFormat(doc);
  if (reader > format) throw new BookTooNewError(reader, format);
  const from = schemaVersion(doc);
  const target = currentSchema(steps);
  const version = doc.oplogVersion();
  if (from < target) {
    if (options.keep) await options.keep(from);
    runMigrationSteps(doc, steps, app);
  }
  runHealSteps(doc, steps, options.uidsInEditor !== true);
  const changed = from < target || doc.oplogVersion().compare(version) !== 0 || updates.length > 0;
  let exported: Uint8Array | null = changed ? null : snapshot;
  const result: Migrated = {
    get snapshot() {
      exported ??= doc.export({ mode: 'snapshot' });
      return exported;
    },
    doc,
    migrated: from < target,
    from,
    to: schemaVersion(doc),
  };
  const verifiedUids = checkedUids.get(doc);
  if (verifiedUids) result.verifiedUids = verifiedUids;
  return result;
}

// ---- manifests and versions ---------------------------------------------------------

export interface NewManifest {
  format: number;
  schema: number;
  id: string;
  title: string;
  words: number;
  createdAt: string;
  updatedAt: string;
  [key: string]: unknown;
}

export function newManifest(title: string): NewManifest {
  const now = new Date().toISOString();
  return { format: 1, schema: currentSchema(), id: crypto.randomUUID(), title, words: 0, createdAt: now, updatedAt: now };
}

export interface WriterVersions {
  velnor: string;
  kelto: string;
  loro: string;
}

export async function writerVersions(): Promise<WriterVersions> {
  let velnor = 'unknown';
  try {
    velnor = await getAppVersion();
  } catch {
    // An unknown version is written as such; the book still saves.
  }
  return { velnor, kelto: keltoVersion, loro: loroVersion };
}

