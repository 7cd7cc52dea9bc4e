// Where the writer is: the open book and its caret, kept in local storage from the
// book's opening to its closing. The page's process can end under the writer (the engine
// crashing, the system taking its memory); the shell then loads the page again, which
// reads this place to reopen the book, from its file and crash journal, at the caret.
// Local storage lives outside the page's process, so what was written survives it.

import { readStored, removeStored, writeStored } from '../lib/storage';
import type { StoredCaret } from '../book/app-data';

export const openPlaceKey = 'velnor.library.openPlace';

export interface OpenPlace {
  id: string;
  caret: StoredCaret | null;
}

const isCaret = (value: unknown): value is StoredCaret =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as StoredCaret).block === 'string' &&
  Number.isInteger((value as StoredCaret).offset) &&
  (value as StoredCaret).offset >= 0;

export function keepPlace(place: OpenPlace): void {
  writeStored(openPlaceKey, JSON.stringify(place));
}

/** The place kept, or null when none is kept or what is kept is not a place. */
export function readPlace(): OpenPlace | null {
  let value: unknown;
  try {
    value = JSON.parse(readStored(openPlaceKey, 'null'));
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { id, caret } = value as { id?: unknown; caret?: unknown };
  if (typeof id !== 'string' || !id) return null;
  return { id, caret: isCaret(caret) ? { block: caret.block, offset: caret.offset } : null };
}

export function forgetPlace(): void {
  removeStored(openPlaceKey);
}
