// The saved index of the book's manuscript: read with the book at an opening, and written
// as the book file's entry the next opening reads instead of the whole tree.

import { readSavedIndex, sameFrontiers, writeSavedIndex, type Editor, type Frontier, type SavedIndex } from '../editor';
import { messageOf, report } from '../lib/report';
import { savedIndexEntry } from './book-editor';
import { mark } from './book-timeline';
import type { BookCommands, SessionLike } from './open-book-types';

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

/** What the index's keeping reads of the book. */
export interface IndexedBook {
  readonly id: string;
  readonly editor: Editor | null;
  readonly dirtySince: number | null;
  readonly session: Pick<SessionLike, 'whenCounted'>;
}

/** What the index's keeping is handed besides the book. */
export interface KeepingServices {
  api: Pick<BookCommands, 'writeBookIndex'>;
  /** A pause of the writer's. */
  quiet: () => Promise<void>;
  /** Settles when the book is released. */
  released: Promise<void>;
}

/**
 * Gives a book opened without a valid index of its manuscript (a book from an older
 * version, an index refused as damaged, a file from elsewhere) the index its next
 * opening takes, once this opening's count has read the whole tree and the writer
 * pauses. It is no change of the writer's: only while the document is still the
 * snapshot the core gave (a change is saved with its index anyway), and through the
 * core's own write that leaves the manifest, the snapshot and every other entry of the
 * file as they were; nothing is journaled and the save status stays. A failure is
 * reported and loses nothing.
 */
export async function keepIndex(book: IndexedBook, services: KeepingServices, editor: Editor, digest: Promise<string>, at: Frontier[]): Promise<void> {
  digest.catch(() => {});
  const counted = book.session.whenCounted!();
  const released = services.released;
  const unchanged = () => book.editor === editor && book.dirtySince === null && sameFrontiers(at, editor.doc.frontiers() as Frontier[]);
  try {
    await Promise.race([counted, released]);
    if (!unchanged()) return;
    await Promise.race([services.quiet(), released]);
    if (!unchanged()) return;
    mark('index-writing');
    editor.finishLater();
    const bytes = savedIndexEntries(editor, at)[savedIndexEntry];
    if (!bytes) return;
    if (await services.api.writeBookIndex(book.id, await digest, bytes)) mark('index-written');
  } catch (failure) {
    report('book', `the index of the manuscript of ${book.id} could not be written, its next opening reads the whole book: ${messageOf(failure)}`);
  }
}
