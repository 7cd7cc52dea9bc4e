// A book is written with the index of its manuscript where it is made (an import, a new
// book), so that its first opening takes its tree from that index as any later one
// does: the index equals what a full read of the book's document gives.
import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry, Manifest } from '../lib/core';
import { type Editor, TOP, readSavedIndex, writeSavedIndex, type Frontier, type SavedIndex } from '../editor';
import { createBookEditor, savedIndexEntry } from '../book/book-editor';
import { loadCrdt } from '../lib/crdt';
import { RegionTypes } from '../structure/region-types.svelte';
import type { ContentItem } from '../import/analysis/result';
import { PreviewBook } from '../import/preview-book';
import { LibraryModel } from './library.svelte';
import { OpenBook } from '../book/open-book.svelte';
import { FakeBookCore, gate, sessionStandIn } from '../book/testing/fake-core';

const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) }, settings: { author: '' } } as never;

/** Three chapters of two scenes of three paragraphs, with a paragraph before the first. */
const content: ContentItem[] = [
  { type: 'paragraph', runs: [{ text: 'Avant tout.' }] },
  ...[1, 2, 3].flatMap((c): ContentItem[] => [
    { type: 'heading', role: 'chapter', placeType: 'chapter', label: `Chapitre ${c}`, title: `Titre ${c}` },
    ...[1, 2].flatMap((s): ContentItem[] => [
      ...(s > 1 ? [{ type: 'sceneBreak' } as ContentItem] : []),
      ...[1, 2, 3].map((p): ContentItem => ({ type: 'paragraph', runs: [{ text: `Le vent ${c} ${s} ${p} tournait.`, ...(p === 2 ? { italic: true as const } : {}) }] })),
    ]),
  ]),
];

/** What a full read of the book's document gives: the index an editor writes once it has read every node. */
function freshIndex(snapshot: Uint8Array): SavedIndex {
  const doc = new LoroDoc();
  doc.import(snapshot);
  const editor = createBookEditor(snapshot, RegionTypes.read(doc) ?? RegionTypes.fromTemplate());
  try {
    editor.finishLater();
    void editor.wordCounts.total;
    void editor.regions.list;
    return readSavedIndex(writeSavedIndex(editor, editor.doc.frontiers() as Frontier[]))!;
  } finally {
    editor.destroy();
    doc.free();
  }
}

/** The editor's index as a tree of [id, type, children]. */
const indexed = (e: Editor) => {
  const walk = (ids: readonly string[]): unknown[] => ids.map((id) => [id, e.index.typeOf(id), walk(e.index.holdsChildren(id) ? e.index.childIds(id) : [])]);
  return walk(e.index.childIds(TOP));
};

/** The book as the core keeps it once the library made it. */
async function made(how: 'import' | 'new'): Promise<FakeBookCore> {
  let core: FakeBookCore | null = null;
  const createBook = async (manifest: Manifest, snapshot: Uint8Array, entries?: Record<string, Uint8Array>) => {
    const entry: BookEntry = { id: manifest.id, path: `/books/${manifest.title}.velnor`, manifest, missing: false, tooNew: false };
    core = new FakeBookCore(entry, snapshot);
    for (const [name, bytes] of Object.entries(entries ?? {})) core.files.set(name, bytes);
    return entry;
  };
  const library = new LibraryModel(app, { api: { createBook } as never });
  if (how === 'new') await library.create('Le Grand Hiver');
  else {
    const preview = await PreviewBook.from(app, () => 'Le Grand Hiver', content);
    // The review shows the plan: the places and their types are read, as the writer sees them.
    void preview.editor!.regions.list;
    await library.importPreview(preview, 'Le Grand Hiver');
    preview.release();
  }
  return core!;
}

async function opened(core: FakeBookCore): Promise<OpenBook> {
  const book = new OpenBook(app, core.entry, {
    api: core,
    session: () => sessionStandIn(),
    goals: () => ({ load: () => {}, stop: () => {} }),
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
  });
  await book.open();
  return book;
}

describe('the first opening of a book the library made', () => {
  beforeEach(async () => {
    await loadCrdt();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  // A new book's one empty block is not counted at its making: its count is read when asked for.
  it.each([
    ['imported', 'import', 1 + 3 * (1 + 2 * 4), true],
    ['new', 'new', 1, false],
  ] as const)('a book %s is written with an index equal to a full read, and opens from it', async (_name, how, nodes, counted) => {
    const core = await made(how);
    const written = core.files.get(savedIndexEntry);
    expect(written, 'the index written with the book').toBeDefined();
    const saved = readSavedIndex(new TextDecoder().decode(written))!;
    const fresh = freshIndex(core.snapshot);
    expect(saved.parent.size).toBe(nodes);
    expect(saved).toEqual({ ...fresh, words: counted ? fresh.words : new Map() });

    const book = await opened(core);
    const editor = book.editor!;
    expect(editor.fromSavedIndex).toBe(true);
    // Taken from the index: the words it holds are known before any text is read.
    const ids = [...editor.index.ids()];
    expect(ids.map((id) => editor.wordCounts.known(id))).toEqual(ids.map((id) => saved.words.get(id)));
    const again = createBookEditor(core.snapshot, RegionTypes.fromTemplate());
    expect(indexed(editor)).toEqual(indexed(again));
    expect(editor.regions.list.map((r) => [r.id, r.type])).toEqual(again.regions.list.map((r) => [r.id, r.type]));
    again.destroy();
    book.release();
  });
});

describe('a book opened without a valid index', () => {
  beforeEach(async () => {
    await loadCrdt();
  });
  afterEach(() => vi.restoreAllMocks());

  /** The imported book as an older version left it: its file holds `index` as its index, or none. */
  async function older(index: 'none' | 'damaged' | 'stale'): Promise<FakeBookCore> {
    const core = await made('import');
    if (index === 'none') core.files.delete(savedIndexEntry);
    if (index === 'damaged') core.files.set(savedIndexEntry, new TextEncoder().encode('{"v":1,"nodes":[1'));
    if (index === 'stale') {
      // The index of a version before the last change of the snapshot.
      const doc = new LoroDoc();
      doc.import(core.snapshot);
      doc.getMap('velnor').set('planOpen', true);
      doc.commit();
      core.snapshot = doc.export({ mode: 'snapshot' });
      doc.free();
    }
    return core;
  }

  /** Opens the book with a session whose count and the writer's pause the test ends. */
  async function openedHeld(core: FakeBookCore) {
    const counted = gate();
    const quiet = gate();
    const book = new OpenBook(app, core.entry, {
      api: core,
      session: (book) =>
        sessionStandIn({
          // What the session's count does before it settles: every node and every block's words read.
          whenCounted: () =>
            counted.promise.then(() => {
              book.editor?.finishLater();
              void book.editor?.wordCounts.total;
            }),
        }),
      goals: () => ({ load: () => {}, stop: () => {} }),
      versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
      quiet: () => quiet.promise,
    });
    await book.open();
    return { book, counted, quiet };
  }

  /** Lets the page's promises run: what would be written early is written by then. */
  const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

  it.each(['none', 'damaged', 'stale'] as const)('with %s, the index equal to a full read is written once the tree is read, and the next opening takes it', async (index) => {
    const core = await older(index);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const entry = structuredClone(core.entry);
    const snapshot = core.snapshot;
    const { book, counted, quiet } = await openedHeld(core);
    expect(book.editor!.fromSavedIndex).toBe(false);
    // The plan reads the places' types, as the book view's first render does.
    void book.editor!.regions.list;
    await settle();
    expect(core.indexWrites, 'nothing before the count has read the tree').toEqual([]);
    counted.open();
    await settle();
    expect(core.indexWrites, 'nothing before the writer pauses').toEqual([]);
    quiet.open();
    await book.indexing;
    expect(core.indexWrites.map((w) => w.written)).toEqual([true]);
    const written = readSavedIndex(new TextDecoder().decode(core.files.get(savedIndexEntry)))!;
    expect(written).toEqual(freshIndex(snapshot));
    // No change of the writer's: no save, nothing journaled, the same entry and status.
    expect(core.saves).toEqual([]);
    expect(core.journal).toEqual([]);
    expect(core.snapshot).toBe(snapshot);
    expect(book.entry).toEqual(entry);
    expect(book.status).toBe('saved');
    expect(warn).not.toHaveBeenCalled();
    book.release();

    const again = await opened(core);
    expect(again.editor!.fromSavedIndex).toBe(true);
    expect(indexed(again.editor!)).toEqual(indexed(createBookEditor(snapshot, RegionTypes.fromTemplate())));
    again.release();
  });

  it('a write that fails is reported and loses nothing; a file left alone or a book changed or closed first gets no index this way', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const cases: { name: string; make: (core: FakeBookCore) => void; act?: (book: OpenBook) => void; writes: boolean[]; reported: boolean }[] = [
      { name: 'a failed write', make: (core) => (core.failIndex = 'disk full'), writes: [], reported: true },
      { name: 'a read-only file', make: (core) => (core.readOnly = true), writes: [false], reported: false },
      { name: 'another snapshot in the file', make: (core) => (core.snapshot = new Uint8Array([1, 2, 3])), writes: [false], reported: false },
      { name: 'a change of the writer first', make: () => {}, act: (book) => book.changed(), writes: [], reported: false },
      { name: 'the book closed first', make: () => {}, act: (book) => book.release(), writes: [], reported: false },
    ];
    for (const c of cases) {
      warn.mockClear();
      const core = await older('none');
      const before = new Map(core.files);
      const { book, counted, quiet } = await openedHeld(core);
      const snapshot = core.snapshot;
      c.make(core);
      c.act?.(book);
      counted.open();
      quiet.open();
      await book.indexing;
      expect(core.indexWrites.map((w) => w.written), c.name).toEqual(c.writes);
      expect(core.files, c.name).toEqual(before);
      expect(core.saves, c.name).toEqual([]);
      expect(warn.mock.calls.some(([text]) => String(text).includes('could not be written')), c.name).toBe(c.reported);
      book.release();
      if (c.name === 'a failed write') {
        core.failIndex = null;
        expect(core.snapshot).toBe(snapshot);
        const again = await opened(core);
        expect(again.editor!.fromSavedIndex, 'the next opening reads the tree').toBe(false);
        again.release();
      }
    }
  });
});
