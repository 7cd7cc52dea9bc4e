// One computer's writing journal: a CRDT document of its own, kept in the book file as
// the entry "journals/<install id>.loro", listing stretches of writing and the marks the
// writer set. Only the computer it is named after appends to it.

import { LoroDoc, type LoroList, type LoroMap } from 'loro-crdt';

export const recordKinds = ['stretch', 'cut', 'resume'] as const;
export type RecordKind = (typeof recordKinds)[number];
export type MarkKind = 'cut' | 'resume';

export interface StretchRecord {
  v: 1;
  k: 'stretch';
  from: number;
  to: number;
  offset: number;
  written: number;
  pasted: number;
  removed: number;
  ms: number;
  before?: number;
  after?: number;
}

export interface MarkRecord {
  v: 1;
  k: MarkKind;
  at: number;
  madeAt: number;
}

export type JournalRecord = StretchRecord | MarkRecord;

export type StretchFields = Omit<StretchRecord, 'v' | 'k'>;

const MAX_OFFSET = 1440;
const ENTRY_PREFIX = 'journals/';
const ENTRY_SUFFIX = '.loro';

export function journalEntryName(installId: string): string {
  return ENTRY_PREFIX + installId + ENTRY_SUFFIX;
}

/** The install id a journal entry is named after, or undefined for any other name. */
export function journalInstallId(name: string): string | undefined {
  if (!name.startsWith(ENTRY_PREFIX) || !name.endsWith(ENTRY_SUFFIX)) return undefined;
  const id = name.slice(ENTRY_PREFIX.length, name.length - ENTRY_SUFFIX.length);
  return id === '' ? undefined : id;
}

/** Minutes east of UTC at that moment; never minus zero. */
export function timezoneOffsetMinutes(at: Date | number = Date.now()): number {
  const offset = -new Date(at).getTimezoneOffset();
  return offset === 0 ? 0 : offset;
}

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

function isRecordLike(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** A clean copy holding only the known fields in their order, or undefined. */
export function validRecord(value: unknown): JournalRecord | undefined {
  if (!isRecordLike(value) || value.v !== 1) return undefined;
  const k = value.k;
  if (k === 'cut' || k === 'resume') {
    if (!isCount(value.at) || !isCount(value.madeAt)) return undefined;
    return { v: 1, k, at: value.at, madeAt: value.madeAt };
  }
  if (k !== 'stretch') return undefined;
  const { from, to, offset, written, pasted, removed, ms, before, after } = value;
  if (!isCount(from) || !isCount(to) || !isCount(written) || !isCount(pasted) || !isCount(removed) || !isCount(ms)) {
    return undefined;
  }
  if (to < from) return undefined;
  if (typeof offset !== 'number' || !Number.isInteger(offset) || Math.abs(offset) > MAX_OFFSET) return undefined;
  if (before !== undefined && !isCount(before)) return undefined;
  if (after !== undefined && !isCount(after)) return undefined;
  const out: StretchRecord = { v: 1, k: 'stretch', from, to, offset: offset === 0 ? 0 : offset, written, pasted, removed, ms };
  if (before !== undefined) out.before = before;
  if (after !== undefined) out.after = after;
  return out;
}

/** Two records with the same key are the same record, wherever they were read. */
export function recordKey(record: JournalRecord): string {
  if (record.k === 'stretch') {
    const r = record;
    return [r.k, r.from, r.to, r.offset, r.written, r.pasted, r.removed, r.ms].join(':');
  }
  return [record.k, record.at, record.madeAt].join(':');
}

/** The first of each record, list by list and record by record. */
export function dedupeRecords(lists: readonly (readonly JournalRecord[])[]): JournalRecord[] {
  const seen = new Set<string>();
  const out: JournalRecord[] = [];
  for (const list of lists) {
    for (const record of list) {
      const key = recordKey(record);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(record);
    }
  }
  return out;
}

export function makeStretch(fields: StretchFields): StretchRecord {
  const record = validRecord({ v: 1, k: 'stretch', ...fields });
  if (!record) throw new Error('not a valid stretch: ' + JSON.stringify(fields));
  return record as StretchRecord;
}

export function makeMark(kind: MarkKind, at: number, madeAt: number): MarkRecord {
  const record = validRecord({ v: 1, k: kind, at, madeAt });
  if (!record) throw new Error(`not a valid mark: ${kind} ${at} ${madeAt}`);
  return record as MarkRecord;
}

export function isStretch(record: JournalRecord): record is StretchRecord {
  return record.k === 'stretch';
}

export class WritingJournal {
  readonly installId: string;
  readonly doc: LoroDoc;
  dirty = false;
  /**
   * Counts every change made to the document in this page. A save compares it before
   * and after, so a change made while the save was in flight is saved next time.
   */
  changes = 0;

  constructor(installId: string, doc: LoroDoc = new LoroDoc()) {
    this.installId = installId;
    this.doc = doc;
  }

  static fromBytes(installId: string, bytes: Uint8Array): WritingJournal {
    const doc = new LoroDoc();
    doc.import(bytes);
    return new WritingJournal(installId, doc);
  }

  get entryName(): string {
    return journalEntryName(this.installId);
  }

  private get list(): LoroList {
    return this.doc.getList('records');
  }

  private get header(): LoroMap {
    return this.doc.getMap('header');
  }

  private changed(): void {
    this.doc.commit();
    this.dirty = true;
    this.changes++;
  }

  records(): JournalRecord[] {
    const out: JournalRecord[] = [];
    for (const value of this.list.toArray()) {
      const record = validRecord(value);
      if (record) out.push(record);
    }
    return out;
  }

  append(record: JournalRecord): void {
    const clean = validRecord(record);
    if (!clean) throw new Error('not a valid journal record: ' + JSON.stringify(record));
    this.list.push(clean);
    this.changed();
  }

  author(): string {
    const value = this.header.get('author');
    return typeof value === 'string' ? value : '';
  }

  setAuthor(name: string): void {
    if (this.author() === name) return;
    this.header.set('author', name);
    this.changed();
  }

  alsoMe(): string[] {
    const value = this.header.get('alsoMe');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  }

  /** Writes the sorted, repeat-free list when it differs from the stored one; true when it wrote. */
  setAlsoMe(ids: readonly string[]): boolean {
    const next = [...new Set(ids)].sort();
    const stored = this.alsoMe();
    const same = stored.length === next.length && stored.every((value, i) => value === next[i]);
    if (same) return false;
    this.header.set('alsoMe', next);
    this.changed();
    return true;
  }

  toBytes(): Uint8Array {
    return this.doc.export({ mode: 'snapshot' });
  }

  markSaved(): void {
    this.dirty = false;
  }
}
