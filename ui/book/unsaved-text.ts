// What of the open book no file holds: the changes from the first one the crash journal
// refused (a full disk, a journal that cannot be written) until a save holds them. A
// journal missing one change cannot bring back the ones after it, so everything from
// that change on is at stake, whatever the later appends did.

import type { LoroDoc, OpId } from 'loro-crdt';
import { countWordsInText, type Frontier } from '../editor';

/** One local change as the journal was given it: the document's version before and after it. */
export interface RecordedChange {
  readonly before: OpId[];
  readonly after: OpId[];
}

/** Whether the change that brought the document to `after` is part of the document at `at`. */
function holds(doc: LoroDoc, at: OpId[], after: OpId[]): boolean {
  const order = doc.cmpFrontiers(after, at);
  return order === 0 || order === -1;
}

export class UnsavedText {
  /** The document's version after the last change recorded (where the next one starts). */
  #last: OpId[] = [];
  /** The version the last save wrote; a refusal of a change it holds loses nothing. */
  #saved: OpId[] = [];
  /** The refused changes no save holds yet, oldest first. */
  #refused: RecordedChange[] = [];

  /** The document as opened: its file and journal hold it. */
  start(doc: LoroDoc): void {
    this.#last = doc.frontiers();
    this.#saved = this.#last;
  }

  /** A local change, just committed, goes to the journal: its versions, for `refused`. */
  recorded(doc: LoroDoc): RecordedChange {
    const before = this.#last;
    const after = doc.frontiers();
    this.#last = after;
    return { before, after };
  }

  /** The journal could not take the change. */
  refused(doc: LoroDoc, change: RecordedChange): void {
    if (holds(doc, this.#saved, change.after)) return;
    this.#refused.push(change);
  }

  /** A save wrote the document at `at`: the refused changes it holds are in a file now. */
  saved(doc: LoroDoc, at: readonly Frontier[]): void {
    const version = at.map((f) => ({ ...f })) as unknown as OpId[];
    this.#saved = version;
    this.#refused = this.#refused.filter((change) => !holds(doc, version, change.after));
  }

  /** Whether closing now would lose changes. */
  get atStake(): boolean {
    return this.#refused.length > 0;
  }

  /**
   * The words of the text that no file holds: those written into the document since the
   * version before the first refused change (text typed and deleted again meanwhile is
   * not counted); null when nothing is at stake.
   */
  wordsAtStake(doc: LoroDoc): number | null {
    const first = this.#refused[0];
    if (!first) return null;
    // Inserts side by side are one run of text (a word may span two styles); text kept
    // or removed between them, or another text, parts them.
    let text = '';
    for (const [, diff] of doc.diff(first.before, doc.frontiers(), false)) {
      if (diff.type !== 'text') continue;
      for (const step of diff.diff) text += typeof step.insert === 'string' ? step.insert : '\n';
      text += '\n';
    }
    return countWordsInText(text);
  }
}
