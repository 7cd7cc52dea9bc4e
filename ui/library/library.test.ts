import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { framesHeld } from '../lib/frame-holds';
import type { BookEntry, PendingImportMeta } from '../lib/core';
import { BookError } from '../book/app-data';
import { LibraryModel, listedOrder, type LibraryCommands } from './library.svelte';
import type { OpenBook } from '../book/open-book.svelte';

const at = (id: string, updatedAt?: string, extra: Partial<BookEntry> = {}): BookEntry => ({
  id,
  path: `/books/${id}.velnor`,
  manifest: { format: 1, id, title: `Livre ${id}`, ...(updatedAt ? { updatedAt } : {}) },
  missing: false,
  tooNew: false,
  ...extra,
});

const pendingAt = (id: string, updatedAt: string): PendingImportMeta => ({
  id,
  title: `Import ${id}`,
  fileName: 'a.docx',
  formatKey: 'docx',
  words: 10,
  points: 0,
  createdAt: updatedAt,
  updatedAt,
});

function fakeApi(books: BookEntry[]) {
  const calls: string[] = [];
  const api = {
    libraryFolder: async () => '/home/m/Documents/Velnor',
    listBooks: async () => books.map((b) => ({ ...b })),
    listTrash: async () => [],
    listPendingImports: async () => [],
    trashBook: async (id: string) => {
      calls.push(`trash ${id}`);
      return null;
    },
    restoreBook: async (id: string) => at(id, '2026-12-18T12:00:00Z'),
    takeOpened: async () => [] as BookEntry[],
    onLibraryChanged: () => () => {},
    onOpenedElsewhere: () => () => {},
    onImportOpenedElsewhere: () => () => {},
  } as unknown as LibraryCommands;
  return { api, calls };
}

/** An open book that opens, fails or flushes as told. */
function fakeBook(entry: BookEntry, outcome: () => Promise<void>, log: string[]): OpenBook {
  return {
    entry,
    get id() {
      return entry.id;
    },
    open: outcome,
    flush: async () => void log.push(`flush ${entry.id}`),
    release: () => void log.push(`release ${entry.id}`),
  } as unknown as OpenBook;
}

describe('LibraryModel', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it('lists newest first with pending imports among the books, entries without a date last', () => {
    const listed = listedOrder(
      [at('a', '2026-12-18T10:00:00Z'), at('none'), at('b', '2026-12-18T11:00:00Z')],
      [pendingAt('p', '2026-12-18T10:30:00Z')],
    );
    expect(listed.map((e) => e.id)).toEqual(['b', 'p', 'a', 'none']);
    expect(listed[1]).toMatchObject({ pending: true, path: '', manifest: { title: 'Import p', words: 10 } });
  });

  it('holds the pile frames while a book opens, until the book has replaced the library or the opening failed', async () => {
    const { api } = fakeApi([at('a'), at('bad')]);
    const seen: boolean[] = [];
    const lib = new LibraryModel({} as never, {
      api,
      makeBook: (_app, e) =>
        fakeBook(e, async () => {
          seen.push(framesHeld());
          if (e.id === 'bad') throw new BookError('Step 1>2 failed', new Error('boom'));
        }, []),
    });
    await lib.load();
    await lib.openBook('a');
    await tick();
    expect(framesHeld()).toBe(false);
    await expect(lib.openBook('bad')).rejects.toBeInstanceOf(BookError);
    expect(framesHeld()).toBe(false);
    expect(seen).toEqual([true, true]);
  });

  it('closes a book shown while another was read, the one read last shown, and keeps it when its save fails', async () => {
    const { api } = fakeApi([at('a'), at('b'), at('c')]);
    const log: string[] = [];
    const reads = new Map<string, () => void>();
    const lib = new LibraryModel({} as never, {
      api,
      makeBook: (_app, e) => {
        const book = fakeBook(e, () => new Promise<void>((resolve) => reads.set(e.id, resolve)), log);
        if (e.id === 'b') book.flush = async () => Promise.reject(new Error('disk full'));
        return book;
      },
    });
    await lib.load();
    const slow = lib.openBook('a');
    const quick = lib.openBook('b');
    await vi.waitFor(() => expect([...reads.keys()]).toEqual(['a', 'b']));
    reads.get('b')!();
    await quick;
    expect(lib.open?.id).toBe('b');
    // The book read last cannot replace one whose save fails: that one stays, the other is let go.
    reads.get('a')!();
    await expect(slow).rejects.toThrow('disk full');
    expect([lib.open?.id, log]).toEqual(['b', ['release a']]);

    lib.open!.flush = async () => void log.push('flush b');
    const later = lib.openBook('c');
    await vi.waitFor(() => expect(reads.has('c')).toBe(true));
    const other = lib.openBook('a');
    await vi.waitFor(() => expect(reads.size).toBe(3));
    reads.get('c')!();
    await later;
    reads.get('a')!();
    await other;
    expect([lib.open?.id, log]).toEqual(['a', ['release a', 'flush b', 'release b', 'flush c', 'release c']]);
  });

  it('refuses to trash the open book or an unknown one without asking the core', async () => {
    const { api, calls } = fakeApi([at('a'), at('b')]);
    const log: string[] = [];
    const lib = new LibraryModel({} as never, { api, makeBook: (_app, e) => fakeBook(e, async () => {}, log) });
    await lib.load();
    await lib.openBook('a');
    await expect(lib.trash('a')).rejects.toThrow('the open book cannot be trashed from the library');
    await expect(lib.trash('zz')).rejects.toThrow('no book zz in the library');
    expect(calls).toEqual([]);
    await lib.trash('b');
    expect(calls).toEqual(['trash b']);
    expect(lib.books.map((b) => b.id)).toEqual(['a']);
  });

  it('answers the trashed book even when the trash cannot be listed after it', async () => {
    const { api, calls } = fakeApi([at('a'), at('b')]);
    const warn = vi.mocked(console.warn);
    const lib = new LibraryModel({} as never, { api });
    await lib.load();
    api.listTrash = async () => Promise.reject('disk: the trash folder cannot be read');
    await expect(lib.trash('b')).resolves.toMatchObject({ id: 'b' });
    expect(calls).toEqual(['trash b']);
    expect(lib.books.map((b) => b.id)).toEqual(['a']);
    expect(warn).toHaveBeenCalledWith('[library] the trash could not be listed after a book went in: disk: the trash folder cannot be read');
  });

  it('keeps one entry for a restored book that was still listed', async () => {
    const { api } = fakeApi([at('a'), at('b')]);
    const lib = new LibraryModel({} as never, { api });
    await lib.load();
    await lib.restore('a');
    expect(lib.books.map((b) => b.id)).toEqual(['b', 'a']);
  });

  it('refuses a too-new book before closing the open one; records book errors until the book opens', async () => {
    const { api } = fakeApi([at('a'), at('new', undefined, { tooNew: true }), at('bad')]);
    const log: string[] = [];
    let fail = true;
    const lib = new LibraryModel({} as never, {
      api,
      makeBook: (_app, e) =>
        fakeBook(e, async () => {
          if (e.id === 'bad' && fail) throw new BookError('Step 1>2 failed', new Error('boom'));
        }, log),
    });
    await lib.load();
    await lib.openBook('a');
    await expect(lib.openBook('new')).rejects.toThrow('This book was written with a newer Velnor. Update Velnor to open it.');
    expect(lib.open?.id).toBe('a');
    expect(log).toEqual([]);
    await expect(lib.openBook('bad')).rejects.toBeInstanceOf(BookError);
    expect(log).toEqual(['flush a', 'release a']);
    expect(lib.open).toBeNull();
    expect(lib.failed.get('bad')).toBe('Step 1>2 failed: boom');
    const first = lib.lastFailed;
    await expect(lib.openBook('bad')).rejects.toBeInstanceOf(BookError);
    expect(lib.lastFailed).not.toBe(first);
    fail = false;
    await lib.openBook('bad');
    expect(lib.failed.has('bad')).toBe(false);
  });

  /**
   * The core's queues of handed-over files: a take empties its queue, and a file handed
   * over sends its event only to a listener that is already there (else the event is lost).
   */
  function handOverCore(api: LibraryCommands) {
    const queue = { books: [] as BookEntry[], manuscripts: [] as string[] };
    const heard = { books: null as (() => void) | null, manuscripts: null as (() => void) | null };
    Object.assign(api, {
      takeOpened: async () => queue.books.splice(0),
      onOpenedElsewhere: (f: () => void) => ((heard.books = f), () => {}),
      onImportOpenedElsewhere: (f: () => void) => ((heard.manuscripts = f), () => {}),
    });
    const imports = {
      taken: [] as string[],
      askOpened: async () => queue.manuscripts.splice(0),
      async takeOpened(asked?: Promise<string[]>) {
        this.taken.push(...(await (asked ?? this.askOpened())));
      },
    };
    return {
      queue,
      imports,
      handBook(entry: BookEntry) {
        queue.books.push(entry);
        heard.books?.();
      },
      handManuscript(path: string) {
        queue.manuscripts.push(path);
        heard.manuscripts?.();
      },
    };
  }

  it('takes two handed-over books, replaces their entries and opens the last', async () => {
    const { api } = fakeApi([at('a'), at('b')]);
    const core = handOverCore(api);
    core.queue.books.push(at('b', '2026-12-18T09:00:00Z'), at('c'));
    const log: string[] = [];
    const lib = new LibraryModel({} as never, { api, makeBook: (_app, e) => fakeBook(e, async () => {}, log) });
    await lib.load();
    await lib.follow();
    expect(lib.books.map((b) => b.id)).toEqual(['a', 'b', 'c']);
    expect(lib.books[1].manifest.updatedAt).toBe('2026-12-18T09:00:00Z');
    expect(lib.open?.id).toBe('c');
  });

  it('opens books handed over one after another in turn: the one under way is finished, closed, and the last stays open', async () => {
    const { api } = fakeApi([at('a')]);
    const core = handOverCore(api);
    const log: string[] = [];
    let finishB = () => {};
    let bOpening = false;
    const opening = (e: BookEntry) =>
      e.id === 'b' ? () => ((bOpening = true), new Promise<void>((done) => (finishB = done))) : async () => {};
    const lib = new LibraryModel({} as never, { api, makeBook: (_app, e) => fakeBook(e, opening(e), log) });
    await lib.load();
    await lib.follow();
    core.handBook(at('b'));
    await vi.waitFor(() => expect(bOpening).toBe(true));
    core.handBook(at('c'));
    await tick();
    expect(lib.open).toBeNull();
    finishB();
    await vi.waitFor(() => expect(lib.open?.id).toBe('c'));
    expect(log).toEqual(['flush b', 'release b']);
  });

  it('opens a book and reads a manuscript handed over after the early takes were answered, before anything listened', async () => {
    const { api } = fakeApi([at('a')]);
    const core = handOverCore(api);
    core.queue.manuscripts.push('/m/first.md');
    // The page asks both takes before its code is read (answered at once, in order) ...
    const earlyBooks = api.takeOpened();
    const earlyManuscripts = core.imports.askOpened();
    // ... and then the system hands over a book and a manuscript, whose events nobody hears yet.
    core.handBook(at('late'));
    core.handManuscript('/m/late.md');
    let first = true;
    const takeOpened = api.takeOpened;
    api.takeOpened = () => (first ? ((first = false), earlyBooks) : takeOpened());
    let firstManuscripts = true;
    const askOpened = core.imports.askOpened;
    core.imports.askOpened = () => (firstManuscripts ? ((firstManuscripts = false), earlyManuscripts) : askOpened());
    const lib = new LibraryModel({ imports: core.imports } as never, { api, makeBook: (_app, e) => fakeBook(e, async () => {}, []) });
    await lib.load();
    await lib.follow();
    await vi.waitFor(() => expect(lib.open?.id).toBe('late'));
    await vi.waitFor(() => expect(core.imports.taken).toEqual(['/m/first.md', '/m/late.md']));
    expect(lib.books.map((b) => b.id)).toEqual(['a', 'late']);
    // Handed over once the model listens: the event takes it.
    core.handBook(at('later'));
    await vi.waitFor(() => expect(lib.open?.id).toBe('later'));
  });

  it('keeps the open book’s own entry through a rescan', async () => {
    const { api } = fakeApi([at('a'), at('b')]);
    const lib = new LibraryModel({} as never, { api, makeBook: (_app, e) => fakeBook({ ...e, manifest: { ...e.manifest, words: 812 } }, async () => {}, []) });
    await lib.load();
    await lib.openBook('a');
    await lib.reload();
    expect(lib.books.find((b) => b.id === 'a')!.manifest.words).toBe(812);
  });

  it('makes a book of an import preview, titled Untitled when the title is blank, with its caret at the start', async () => {
    const { createBookEditor } = await import('../book/book-editor');
    const { RegionTypes } = await import('../structure/region-types.svelte');
    const { readStoredCaret, schemaVersion } = await import('../book/app-data');
    const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
    const { api } = fakeApi([]);
    let sent: { manifest: Record<string, unknown>; snapshot: Uint8Array } | null = null;
    (api as unknown as { createBook: unknown }).createBook = async (manifest: Record<string, unknown>, snapshot: Uint8Array) => {
      sent = { manifest, snapshot };
      return at(manifest.id as string);
    };
    const lib = new LibraryModel({} as never, { api });
    const preview = { editor, manifest: () => ({ words: 1200, lastSentence: 'Fin.' }) } as never;
    await lib.importPreview(preview, '   ');
    expect(sent!.manifest).toMatchObject({ title: 'Untitled', words: 1200, lastSentence: 'Fin.', schema: 3 });
    expect(readStoredCaret(editor.doc)).toEqual({ block: editor.tree.roots()[0].id, offset: 0 });
    expect(schemaVersion(editor.doc)).toBe(3);
    expect(lib.books).toHaveLength(1);
    // A preview made into a book and opened: over five seconds when every file runs at once on a loaded machine.
  }, 30_000);
});
