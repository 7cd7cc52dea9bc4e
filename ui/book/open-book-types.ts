// What an open book is told and says: its save status and notices, the commands it sends,
// and what it needs of the application, its session and its goals.

import type { Editor } from '../editor';
import type { coreApi } from '../lib/core';
import type { IdentityService } from '../structure/identity';
import type { TakenEntries } from '../structure/session.svelte';

export type SaveStatus = 'saved' | 'pending' | 'saving' | 'error';

/**
 * What the writer is told about an opening: some of the crash journal could not
 * be read and a copy of it is kept aside (`journalKept`), or none of it could be
 * read and the book opened as it was last saved (`journalUnread`).
 */
export type BookNotice = 'journalKept' | 'journalUnread';

/** The commands an open book sends; the command client by default. */
export type BookCommands = Pick<
  typeof coreApi,
  | 'openBook'
  | 'journalRead'
  | 'keepBeforeFormat'
  | 'journalAppend'
  | 'journalTrim'
  | 'journalKeepAside'
  | 'saveBook'
  | 'writeBookIndex'
  | 'bookEntryNames'
  | 'readBookEntry'
>;

/** What the open book needs of the application root. */
export interface OpenBookApp {
  readonly identity: IdentityService;
  /** The writer's name goes into this computer's writing journal of the book. */
  readonly settings: { readonly author: string };
}

export interface SessionLike {
  load(editor: Editor): Promise<void>;
  /** Starts what `load` reads of the core, before the editor exists. */
  readJournals?(): Promise<unknown>;
  stop(): void;
  closeStretch(): void;
  takeEntries(): TakenEntries | null;
  /** One keystroke of the writer, from the book view's typing state. */
  keystroke?(): void;
  readonly sessions: number;
  readonly firstSessionAt: string | null;
  readonly writingDays: number;
  /** Settles once the book is counted, its whole tree read; a session without it never has the index written. */
  whenCounted?(): Promise<void>;
}

export interface GoalsLike {
  load(): void;
  stop(): void;
}
