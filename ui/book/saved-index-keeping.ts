// The saved index of the book's manuscript: read with the book at an opening, and written
// as the book file's entry the next opening reads instead of the whole tree.

import { readSavedIndex, writeSavedIndex, type Editor, type Frontier, type SavedIndex } from '../editor';
import { messageOf, report } from '../lib/report';
import { savedIndexEntry } from './book-editor';
import type { BookCommands } from './open-book-types';

/** The pause a book opened without an index waits, once its tree is read, before its index is written. */
export const indexQuietMs = 1500;

/**
 * What the book's last save wrote down of its tree, read while the core reads the book;
 * null when the book has none or it cannot be read (the editor then reads the tree).
 */
export async function readSaved(api: BookCommands, id: string): Promise<SavedIndex | null> {
  try {
    return readSavedIndex(new TextDecoder().decode(await api.readBookEntry(id, savedIndexEntry)));
  } catch {
    return null;
  }
}

/**
 * What the editor knows of the book's tree at version `at` (that of the snapshot written
 * with it), as the book file's entry the next opening reads instead of the whole tree;
 * none when it cannot be written (that opening then reads the tree).
 */
export function savedIndexEntries(editor: Editor, at: readonly Frontier[]): Record<string, Uint8Array> {
  try {
    return { [savedIndexEntry]: new TextEncoder().encode(writeSavedIndex(editor, at)) };
  } catch (failure) {
    report('book', `the index of the manuscript could not be written, the next opening reads the whole book: ${messageOf(failure)}`);
    return {};
  }
}
