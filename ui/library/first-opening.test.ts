// A book is written with the index of its manuscript where it is made (an import, a new
// book), so that its first opening takes its tree from that index as any later one
// does: the index equals what a full read of the book's document gives.
import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry, Manifest } from '../lib/core';
import type { Editor } from '../editor/core/editor';
import { TOP } from '../editor/core/block-index';
import { readSavedIndex, writeSavedIndex, type Frontier, type SavedIndex } from '../editor/core/saved-index';
import { createBookEditor, savedIndexEntry } from '../book/book-editor';
import { loadCrdt } from '../lib/crdt';
import { RegionTypes } from '../structure/region-types.svelte';
import type { ContentItem } from '../import/analysis/result';
import { PreviewBook } from '../import/preview-book';
import { LibraryModel } from './library.svelte';
import { OpenBook } from './open-book.svelte';
import { FakeBookCore } from './testing/fake-core';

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
    void preview.engine!.regions.list;
    await library.importPreview(preview, 'Le Grand Hiver');
    preview.release();
  }
  return core!;
}

async function opened(core: FakeBookCore): Promise<OpenBook> {
  const book = new OpenBook(app, core.entry, {
    api: core,
    session: () => ({ load: async () => {}, stop: () => {}, closeStretch: () => {}, takeEntries: () => null, sessions: 0, firstSessionAt: null, writingDays: 0 }),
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
    const editor = book.engine!;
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
