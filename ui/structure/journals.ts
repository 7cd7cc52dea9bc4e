// The writing journals of one book as this computer sees them: its own, those of the
// writer's other computers, and summaries of everybody else's.

import { coreApi } from '../lib/core';
import { loadCrdt } from '../lib/crdt';
import { messageOf, report } from '../lib/report';
import type { IdentityService } from './identity';
import { journalEntryName, journalInstallId, WritingJournal, type JournalRecord } from './journal';

export interface JournalSummary {
  id: string;
  name: string;
  alsoMe: string[];
  records: JournalRecord[];
}

/** What the journals need of the core: the book's entry names and one entry's bytes. */
export interface JournalEntrySource {
  bookEntryNames(bookId: string): Promise<string[]>;
  readBookEntry(bookId: string, name: string): Promise<Uint8Array>;
}

export function journalSummary(journal: WritingJournal): JournalSummary {
  return { id: journal.installId, name: journal.author(), alsoMe: journal.alsoMe(), records: journal.records() };
}

function logLeftOut(id: string, failure: unknown): void {
  report('journals', `the journal of ${id} could not be read, it is left out: ${messageOf(failure)}`);
}

async function installIdsOf(source: JournalEntrySource, bookId: string): Promise<string[]> {
  const ids: string[] = [];
  for (const name of await source.bookEntryNames(bookId)) {
    const id = journalInstallId(name);
    if (id !== undefined && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

async function readJournal(source: JournalEntrySource, bookId: string, id: string): Promise<WritingJournal> {
  return WritingJournal.fromBytes(id, await source.readBookEntry(bookId, journalEntryName(id)));
}

export class WritingJournals {
  readonly ownId: string;
  own: WritingJournal;
  others: WritingJournal[];
  foreign: JournalSummary[];
  private readonly source: JournalEntrySource;

  private constructor(
    ownId: string,
    own: WritingJournal,
    others: WritingJournal[],
    foreign: JournalSummary[],
    source: JournalEntrySource,
  ) {
    this.ownId = ownId;
    this.own = own;
    this.others = others;
    this.foreign = foreign;
    this.source = source;
  }

  static async load(
    bookId: string,
    identity: { id: string; mine: readonly string[] },
    source: JournalEntrySource = coreApi,
  ): Promise<WritingJournals> {
    // Read while a book opens, perhaps before the engine is loaded: no journal is made
    // before it is, or the whole book's journals would be left out for the session.
    const [ids] = await Promise.all([installIdsOf(source, bookId), loadCrdt()]);
    const own = ids.includes(identity.id)
      ? await readJournal(source, bookId, identity.id)
      : new WritingJournal(identity.id);
    const others: WritingJournal[] = [];
    for (const id of identity.mine) {
      if (id === identity.id || !ids.includes(id) || others.some((j) => j.installId === id)) continue;
      try {
        others.push(await readJournal(source, bookId, id));
      } catch (failure) {
        logLeftOut(id, failure);
      }
    }
    const foreign: JournalSummary[] = [];
    for (const id of ids) {
      if (id === identity.id || identity.mine.includes(id)) continue;
      try {
        foreign.push(journalSummary(await readJournal(source, bookId, id)));
      } catch (failure) {
        logLeftOut(id, failure);
      }
    }
    return new WritingJournals(identity.id, own, others, foreign, source);
  }

  /** Brings `others` and `foreign` in line with a changed list of the writer's computers. */
  async syncMine(bookId: string, mine: readonly string[]): Promise<void> {
    const ids = await installIdsOf(this.source, bookId);
    for (const journal of this.others.filter((j) => !mine.includes(j.installId))) {
      this.others = this.others.filter((j) => j !== journal);
      this.foreign.push(journalSummary(journal));
    }
    for (const id of mine) {
      if (id === this.ownId || !ids.includes(id) || this.others.some((j) => j.installId === id)) continue;
      const journal = await readJournal(this.source, bookId, id);
      this.others.push(journal);
      this.foreign = this.foreign.filter((s) => s.id !== id);
    }
  }

  lists(): JournalRecord[][] {
    return [this.own.records(), ...this.others.map((j) => j.records())];
  }

  append(record: JournalRecord, authorName: string, alsoMe: readonly string[]): void {
    this.own.append(record);
    this.own.setAuthor(authorName);
    this.own.setAlsoMe(alsoMe);
  }

  get ownRecordCount(): number {
    return this.own.records().length;
  }

  get dirty(): boolean {
    return this.own.dirty;
  }

  /** The own journal's change counter (see `WritingJournal.changes`). */
  get changes(): number {
    return this.own.changes;
  }

  entries(): Record<string, Uint8Array> | undefined {
    if (!this.own.dirty) return undefined;
    return { [this.own.entryName]: this.own.toBytes() };
  }

  markSaved(): void {
    this.own.markSaved();
  }
}

/** The book's journals for this computer, or null (logged) when they cannot be opened. */
export async function loadBookJournals(
  app: { identity: IdentityService },
  bookId: string,
  source: JournalEntrySource = coreApi,
): Promise<WritingJournals | null> {
  try {
    const identity = await app.identity.get();
    return await WritingJournals.load(bookId, { id: identity.id, mine: identity.mine }, source);
  } catch (failure) {
    report(
      'journals',
      `the writing journals of this book could not be opened, no record is read or written this time: ${messageOf(failure)}`,
    );
    return null;
  }
}
