// The open book's side of its crash journal: every local change appended at once, one
// call at a time and in order; the records a save holds trimmed once it answered; the
// records read at an opening counted, so that the first save trims them all.

import type { Editor } from '../editor';
import { messageOf, report } from '../lib/report';
import type { BookCommands } from './open-book-types';
import type { UnsavedText } from './unsaved-text';

/** What the journal reads of its book. */
export interface JournalingBook {
  readonly id: string;
  readonly editor: Editor | null;
  /** Told each change the journal was given, and each it refused. */
  readonly unsaved: UnsavedText;
}

export class CrashJournal {
  /** The journal's calls, one at a time: settles once every call queued so far ended. */
  queue: Promise<void> = Promise.resolve();
  /** The records the journal holds that no trim was queued for yet. */
  journaled = 0;
  /**
   * Set when the crash journal could not be read, or held records that could
   * not be read and no copy of it could be kept: nothing is trimmed from it in
   * this opening.
   */
  trimsHeld = false;

  readonly #book: JournalingBook;
  readonly #api: Pick<BookCommands, 'journalAppend' | 'journalTrim'>;

  constructor(book: JournalingBook, api: Pick<BookCommands, 'journalAppend' | 'journalTrim'>) {
    this.#book = book;
    this.#api = api;
  }

  record(update: Uint8Array): void {
    if (update.length === 0) return;
    const book = this.#book;
    const id = book.id;
    const doc = book.editor?.doc;
    const change = doc ? book.unsaved.recorded(doc) : null;
    this.enqueue(async () => {
      try {
        await this.#api.journalAppend(id, update);
      } catch (failure) {
        // A book released meanwhile has nothing left to lose (and its document is gone).
        if (doc && change && book.editor?.doc === doc) book.unsaved.refused(doc, change);
        throw failure;
      }
      this.journaled += 1;
    });
  }

  enqueue(task: () => Promise<void>): Promise<void> {
    this.queue = this.queue.then(task).catch((failure) => {
      report('book', `crash journal: ${messageOf(failure)}`);
    });
    return this.queue;
  }

  /**
   * The count leaves `journaled` when the trim is queued, so a save taken
   * before this trim ran never counts the same records twice; a failed trim
   * gives them back for the next one.
   */
  trim(count: number): void {
    if (count === 0 || this.trimsHeld) return;
    const id = this.#book.id;
    this.journaled -= count;
    this.enqueue(async () => {
      try {
        await this.#api.journalTrim(id, count);
      } catch (failure) {
        this.journaled += count;
        throw failure;
      }
    });
  }

  /**
   * Imports the journal's updates into the editor; every record read counts as journaled, refused ones too, so
   * the save that follows trims them all. False when there was none.
   */
  replay(editor: Editor, updates: readonly Uint8Array[], records = updates.length): boolean {
    if (records === 0) return false;
    // The document holds them already: one batch, which changes nothing.
    if (updates.length > 0) editor.doc.importBatch([...updates]);
    this.journaled = records;
    return true;
  }
}
