// The pictures of an open book, kept in its file: taken in, saved once and
// freed, read back after a new opening, refused when the file could not hold
// them, and the older layout moved out of the document only by the save that
// writes its files.
import { LoroDoc, LoroMap } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry } from '../lib/core';
import { createBookEditor } from './book-editor';
import { AssetStore, assetIdOf, FileRejectedError, type TextBlock } from '../editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { markCreated } from './app-data';
import { BookAssetStore, BOOK_LIMITS } from './book-assets';
import { OpenBook } from './open-book.svelte';
import { FakeBookCore } from './testing/fake-core';

const ID = '3d2f0a51-7c1e-4b8a-9d0f-6a5b4c3d2e1f';
const entry: BookEntry = { id: ID, path: '/books/Night.velnor', manifest: { format: 1, id: ID, title: 'Night', schema: 3 }, missing: false, tooNew: false };
const session = () => ({ load: async () => {}, stop: () => {}, closeStretch: () => {}, takeEntries: () => null, sessions: 0, firstSessionAt: null, writingDays: 0 });
const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) } } as never;
const books: OpenBook[] = [];

afterEach(() => {
  for (const b of books.splice(0)) b.release();
  vi.restoreAllMocks();
});

async function open(core: FakeBookCore): Promise<OpenBook> {
  const book = new OpenBook(app, entry, { api: core, session, goals: () => ({ load: () => {}, stop: () => {} }), versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.20.0' }) });
  books.push(book);
  await book.open();
  await book.saving;
  return book;
}

function snapshot(build: (doc: LoroDoc, editor: ReturnType<typeof createBookEditor>) => void = () => {}): Uint8Array {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, 'Once');
  build(editor.doc, editor);
  editor.doc.commit();
  markCreated(editor.doc, '0.3.3');
  const bytes = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return bytes;
}

function png(size: number, seed = 1): File {
  const bytes = new Uint8Array(size);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  for (let i = 8; i < size; i++) bytes[i] = (i * 7 + seed) & 0xff;
  return new File([bytes], `p${seed}.png`, { type: 'image/png' });
}

async function addPicture(book: OpenBook, file: File): Promise<string> {
  const editor = book.editor!;
  const { ref } = await AssetStore.get(editor).ingest(file);
  editor.edits.insertPending('image', { ref, status: 'ready' });
  await editor.commit();
  await book.saving;
  return ref;
}

describe('the pictures of a book', () => {
  it('a picture taken in is saved at once as an entry of the file, sent once, and read back after a new opening', async () => {
    const core = new FakeBookCore(entry, snapshot());
    const book = await open(core);
    const file = png(5000);
    const ref = await addPicture(book, file);
    const id = await assetIdOf(new Uint8Array(await file.arrayBuffer()));
    const sent = core.saves.flatMap((s) => Object.keys(s.entries ?? {}).filter((name) => name.startsWith('assets/')));
    expect(sent).toEqual([`assets/${id}`]);
    expect(ref).toBe(`kelto-asset:${id}`);
    expect(book.assets!.waiting).toBe(0);

    book.changed();
    await book.save();
    expect(Object.keys(core.saves.at(-1)!.entries ?? {}).filter((name) => name.startsWith('assets/'))).toEqual([]);

    book.release();
    const again = await open(core);
    const store = AssetStore.get(again.editor!);
    expect(await store.bytesOf(id)).toEqual(new Uint8Array(await file.arrayBuffer()));
  });

  it('reads files of the book file only once the book can be edited', async () => {
    const core = new FakeBookCore(entry, snapshot());
    const first = await open(core);
    await addPicture(first, png(300));
    first.release();
    core.log.length = 0;
    const book = new OpenBook(app, entry, { api: core, session, goals: () => ({ load: () => {}, stop: () => {} }), versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.20.0' }) });
    books.push(book);
    const opening = book.open();
    await opening;
    const readsBefore = core.log.indexOf(core.log.find((l) => l.startsWith('book_entry_read assets/'))!);
    expect(readsBefore === -1 || readsBefore > core.log.indexOf('journal_read ' + ID)).toBe(true);
    await AssetStore.get(book.editor!).whenIdle();
    expect(core.log.some((l) => l.startsWith('book_entry_read assets/'))).toBe(true);
  });

  it.each([
    ['a file larger than a book entry can be', { ...BOOK_LIMITS, entry: 1000 }, 2000, 'The file is too large (2 KB); a book holds files of 1000 B at most.'],
    ['one file too many', { ...BOOK_LIMITS, entries: 3 + 1 + BOOK_LIMITS.reserveEntries + 1 }, 100, 'The book already holds 1 files, the most it can hold.'],
    ['a book nearly full', { ...BOOK_LIMITS, total: BOOK_LIMITS.reserveBytes + 150 }, 100, 'The book already holds nearly 128 MB of files, the most it can hold.'],
  ])('%s is refused with its limit named, before anything is saved', async (_, limits, size, message) => {
    const names = async () => [] as string[];
    const texts = { tooLarge: (s: string, l: string) => `The file is too large (${s}); a book holds files of ${l} at most.`, bookFull: (l: string) => `The book already holds nearly ${l} of files, the most it can hold.`, tooMany: (n: number) => `The book already holds ${n} files, the most it can hold.` };
    const store = new BookAssetStore(ID, { bookEntryNames: names, readBookEntry: async () => new Uint8Array() }, { limits, texts, sizeOf: () => 0 });
    await store.load();
    const first = new Uint8Array(100);
    if (size === 100) store.put('sha256-' + 'a'.repeat(64), first, { mime: 'image/png', name: 'a', size: 100 });
    let refused: unknown = null;
    try {
      store.put('sha256-' + 'b'.repeat(64), new Uint8Array(size), { mime: 'image/png', name: 'b', size });
    } catch (e) {
      refused = e;
    }
    expect(refused).toBeInstanceOf(FileRejectedError);
    expect((refused as FileRejectedError).reason).toEqual({ code: 'too-large', message });
    expect(store.forSave().ids.length).toBe(size === 100 ? 1 : 0);
  });
});

describe('a book in the older layout', () => {
  // A picture whose bytes sit inside the document, named by a key of the map `assets`.
  const bytes = new Uint8Array(new TextEncoder().encode('\x89PNG\r\n\x1a\nolder picture'));
  const older = (around = 0) =>
    snapshot((doc, editor) => {
      const paragraphs = () => {
        for (let i = 0; i < around; i++) (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, `Paragraph ${i} of the book.`);
      };
      paragraphs();
      const entry = doc.getMap('assets').setContainer('pic1', new LoroMap());
      entry.set('data', bytes);
      entry.set('type', 'image/png');
      entry.set('name', 'old.png');
      editor.edits.insertPending('image', { ref: 'kelto-asset:pic1', status: 'ready' });
      paragraphs();
    });

  // A block is made only once something reads it (the view near the writer, the save's
  // last sentence from the end): a picture whose block is not made yet is moved all the
  // same, or the file keeps a reference to the entry it dropped.
  it.each([
    ['at the start of the book', 0],
    ['in the middle of the book', 20],
  ])('moves its pictures into the book file, %s; they leave the document only in the save that writes them', async (_, around) => {
    const core = new FakeBookCore(entry, older(around));
    const book = await open(core);
    await AssetStore.get(book.editor!).whenIdle();
    await book.saving;
    const id = await assetIdOf(bytes);
    const writes = core.saves.findIndex((s) => s.entries?.[`assets/${id}`]);
    const drops = core.saves.findIndex((s) => {
      const doc = new LoroDoc();
      doc.import(s.snapshot);
      return doc.getMap('assets').get('pic1') === undefined;
    });
    expect(writes).toBeGreaterThanOrEqual(0);
    expect(drops).toBeGreaterThanOrEqual(writes);
    expect(book.editor!.doc.getMap('assets').keys()).toEqual([]);
    const refs = (doc: LoroDoc) => doc.getTree('blocks').getNodes().map((n) => n.data.get('ref')).filter((r) => r !== undefined);
    expect(refs(book.editor!.doc)).toEqual([`kelto-asset:${id}`]);

    book.release();
    const again = await open(core);
    expect(refs(again.editor!.doc)).toEqual([`kelto-asset:${id}`]);
    expect(await AssetStore.get(again.editor!).bytesOf(id)).toEqual(bytes);
  });

  it('killed after the move but before the save, it opens again with every picture', async () => {
    const core = new FakeBookCore(entry, older());
    core.failSave = 'the disk is gone';
    const book = await open(core);
    await AssetStore.get(book.editor!).whenIdle();
    await book.saving.catch(() => {});
    // The crash: the file still holds the older snapshot, the journal what was written since.
    book.release();
    core.failSave = null;
    const journalled = new LoroDoc();
    journalled.import(core.snapshot);
    for (const r of core.journal) journalled.import(r);
    expect((journalled.getMap('assets').get('pic1') as LoroMap).get('data')).toEqual(bytes);

    const again = await open(core);
    await AssetStore.get(again.editor!).whenIdle();
    await again.saving;
    const id = await assetIdOf(bytes);
    expect(core.files.get(`assets/${id}`)).toEqual(bytes);
    const store = AssetStore.get(again.editor!);
    expect(await store.bytesOf(id)).toEqual(bytes);
  });
});
