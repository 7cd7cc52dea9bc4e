// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry } from '../lib/core';
import type { OpenBook } from '../book/open-book.svelte';
import type { StoredCaret } from '../book/app-data';
import { LibraryModel, type LibraryCommands } from './library.svelte';
import { openPlaceKey, readPlace } from './open-place';

const at = (id: string): BookEntry => ({
  id,
  path: `/books/${id}.velnor`,
  manifest: { format: 1, id, title: `Livre ${id}` },
  missing: false,
  tooNew: false,
});

const api = (books: BookEntry[]) =>
  ({
    libraryFolder: async () => '/home/m/Documents/Velnor',
    listBooks: async () => books.map((b) => ({ ...b })),
    listTrash: async () => [],
    listPendingImports: async () => [],
    takeOpened: async () => [],
    onLibraryChanged: () => () => {},
    onOpenedElsewhere: () => () => {},
    onImportOpenedElsewhere: () => () => {},
  }) as unknown as LibraryCommands;

/** An open book whose opening takes the stored caret unless it is given one to resume (a class, as the real one is). */
class FakeBook {
  caret: StoredCaret | null = null;
  resumeCaret: StoredCaret | null = null;
  onCaret: ((caret: StoredCaret) => void) | null = null;
  constructor(
    readonly entry: BookEntry,
    readonly stored: StoredCaret | null,
    readonly opened: OpenBook[],
  ) {}
  get id() {
    return this.entry.id;
  }
  async open() {
    this.caret = this.resumeCaret ?? this.stored;
    this.opened.push(this as unknown as OpenBook);
  }
  async flush() {}
  release() {}
}

const fakeBook = (entry: BookEntry, stored: StoredCaret | null, opened: OpenBook[]) => new FakeBook(entry, stored, opened) as unknown as OpenBook;

async function library(books: BookEntry[], stored: StoredCaret | null = null) {
  const opened: OpenBook[] = [];
  const lib = new LibraryModel({} as never, { api: api(books), makeBook: (_app, e) => fakeBook(e, stored, opened) });
  await lib.load();
  return { lib, opened };
}

describe('the place of the open book', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it('is kept from the opening, follows the caret, and goes with the closing', async () => {
    const { lib } = await library([at('a'), at('b')], { block: 'p1', offset: 4 });
    expect(readPlace()).toBeNull();
    const a = await lib.openBook('a');
    expect(readPlace()).toEqual({ id: 'a', caret: { block: 'p1', offset: 4 } });
    a.onCaret?.({ block: 'p2', offset: 9 });
    expect(readPlace()).toEqual({ id: 'a', caret: { block: 'p2', offset: 9 } });
    // Another book opened in its place: the place is that book's, and the first one's caret no longer counts.
    await lib.openBook('b');
    a.onCaret?.({ block: 'p3', offset: 1 });
    expect(readPlace()).toEqual({ id: 'b', caret: { block: 'p1', offset: 4 } });
    await lib.closeBook();
    expect(localStorage.getItem(openPlaceKey)).toBeNull();
  });

  it('reopens the book at the caret kept, once, after the page was loaded again', async () => {
    const first = await library([at('a'), at('b')], { block: 'p1', offset: 0 });
    const a = await first.lib.openBook('b');
    a.onCaret?.({ block: 'p7', offset: 12 });

    // The page's process ended: a new page reads what the old one kept.
    const { lib, opened } = await library([at('a'), at('b')], { block: 'p1', offset: 0 });
    await lib.resumePlace();
    expect(lib.open?.id).toBe('b');
    expect(opened.map((b) => [b.id, b.resumeCaret, b.caret])).toEqual([['b', { block: 'p7', offset: 12 }, { block: 'p7', offset: 12 }]]);
    expect(readPlace()).toEqual({ id: 'b', caret: { block: 'p7', offset: 12 } });
    await lib.resumePlace();
    expect(opened).toHaveLength(1);
  });

  it.each([
    ['a book no longer in the library', JSON.stringify({ id: 'gone', caret: null })],
    ['a place that is not one', '{"id": 3}'],
    ['text that is not JSON', '{not json'],
  ])('opens nothing for %s, and forgets it', async (_, kept) => {
    localStorage.setItem(openPlaceKey, kept);
    const { lib, opened } = await library([at('a')]);
    await lib.resumePlace();
    expect(opened).toEqual([]);
    expect(lib.open).toBeNull();
    expect(localStorage.getItem(openPlaceKey)).toBeNull();
  });

  it('takes a kept place without a readable caret as the book alone', async () => {
    localStorage.setItem(openPlaceKey, JSON.stringify({ id: 'a', caret: { block: 'p1', offset: -2 } }));
    expect(readPlace()).toEqual({ id: 'a', caret: null });
  });
});
