// The library and the crash journal driven from the page of the real application: a
// book created, listed, opened, saved, renamed and duplicated, its journal appended to,
// read and trimmed, with the files on disk checked after each step.
import { copyFileSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { frameBook, frameSave, unframeRecords } from '../../ui/lib/framing';
import { answerText, bytes, createBook, type Entry } from './books';
import { startApp, type VelnorApp } from './harness';

const ID = '3c9e1f20-5b7a-4d8e-9f01-a2b3c4d5e6f7';
const INSTALL = 'e4d1c0b9-a8f7-4e6d-8c5b-4a3f2e1d0c9b';
const u32 = (n: number) => Buffer.from(Uint32Array.of(n).buffer);
const record = (b: Uint8Array) => Buffer.concat([u32(b.length), Buffer.from(b)]);

// The zip entries of a book file, from its central directory (stored names only).
function entryNames(path: string): string[] {
  const zip = readFileSync(path);
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const names: string[] = [];
  for (let i = 0; i < count; i++) {
    const nameLength = zip.readUInt16LE(at + 28);
    names.push(zip.subarray(at + 46, at + 46 + nameLength).toString('utf8'));
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return names;
}

describe('library and crash journal from the page', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  const index = () => readFileSync(join(app.dataFolder, 'library.json'), 'utf8');
  const indexed = () => JSON.parse(index()).books as Entry[];
  const journalFile = () => join(app.dataFolder, 'journal', `${ID}.journal`);

  it('creates, lists, opens, saves, renames and duplicates a book', async () => {
    const manifest = { format: 1, id: ID, title: 'La Nuit', schema: 3, words: 0 };
    const created = await createBook(app, manifest, bytes(1, 2, 3));
    const first = join(app.libraryFolder, 'La Nuit.velnor');
    expect(created).toEqual({ id: ID, path: first, manifest, missing: false, tooNew: false });
    expect(entryNames(first)).toEqual(['mimetype', 'manifest.json', 'book.loro']);
    const onDisk = { id: ID, path: first, manifest, missing: false, tooNew: false };
    expect(index()).toBe(JSON.stringify({ version: 1, books: [onDisk] }, null, 2));

    const listed = JSON.parse(await answerText(app, 'library_list', null)) as Entry[];
    expect(listed).toEqual([created]);
    expect(Object.keys(listed[0])).toEqual(['id', 'path', 'manifest', 'missing', 'tooNew']);
    expect(Object.keys(listed[0].manifest)).toEqual(['format', 'id', 'title', 'schema', 'words']);
    expect(await app.invoke('library_folder')).toBe(app.libraryFolder);

    const opened = await app.invoke<Buffer>('book_open', { id: ID });
    expect([...opened]).toEqual([1, 2, 3]);
    expect(readdirSync(join(app.dataFolder, 'backups', ID))).toHaveLength(1);

    const saved = await app.invoke<Entry>('book_save', frameBook({ ...manifest, words: 7 }, bytes(4, 5)));
    expect(saved.manifest.words).toBe(7);
    expect(indexed()[0].manifest.words).toBe(7);
    expect([...(await app.invoke<Buffer>('book_open', { id: ID }))]).toEqual([4, 5]);

    const journal = `journals/${INSTALL}.loro`;
    const withEntries = await app.invoke<Entry>(
      'book_save_with_entries',
      frameSave({ ...manifest, words: 9 }, bytes(6), { [journal]: bytes(7, 8) }),
    );
    expect(withEntries.manifest.words).toBe(9);
    expect(entryNames(first)).toEqual(['mimetype', 'manifest.json', 'book.loro', journal]);
    expect(await app.invoke('book_entry_names', { id: ID })).toEqual([journal]);
    expect([...(await app.invoke<Buffer>('book_entry_read', { id: ID, name: journal }))]).toEqual([7, 8]);
    expect(await app.failure('book_entry_read', { id: ID, name: 'book.loro' })).toBe(
      'bad request: invalid entry name "book.loro"',
    );

    const renamed = await app.invoke<Entry>('book_rename', { id: ID, title: '  Le Jour ' });
    const second = join(app.libraryFolder, 'Le Jour.velnor');
    expect(renamed).toMatchObject({ id: ID, path: second, manifest: { title: 'Le Jour', words: 9 } });
    expect(existsSync(first)).toBe(false);
    expect(entryNames(second)).toContain(journal);
    expect(indexed()[0].path).toBe(second);

    const now = '2026-12-18T20:00:00.500Z';
    const copy = await app.invoke<Entry>('book_duplicate', { id: ID, title: 'Le Jour', now });
    expect(copy.id).not.toBe(ID);
    expect(copy.path).toBe(join(app.libraryFolder, 'Le Jour 2.velnor'));
    expect(copy.manifest).toMatchObject({ id: copy.id, title: 'Le Jour', createdAt: now, words: 9 });
    expect(entryNames(copy.path)).toContain(journal);
    expect(indexed().map((b) => b.id)).toEqual([ID, copy.id]);
    expect(readdirSync(app.libraryFolder).sort()).toEqual(['Le Jour 2.velnor', 'Le Jour.velnor']);

    expect(await app.failure('book_create', frameBook(manifest, bytes()))).toBe(`bad request: a book ${ID} already exists`);
    expect(await app.failure('book_save', { id: ID })).toBe('bad request: expected raw bytes');
    expect(await app.failure('book_open', { id: 'nope' })).toBe('no book nope in the library');
  });

  it('appends to, reads and trims the crash journal', async () => {
    const updates = [bytes(1), bytes(), bytes(2, 3, 4)];
    for (const update of updates) {
      expect(await app.invoke('journal_append', update, { 'book-id': ID })).toBeNull();
    }
    expect(readFileSync(journalFile()).equals(Buffer.concat(updates.map(record)))).toBe(true);

    const read = await app.invoke<Buffer>('journal_read', { id: ID });
    expect(unframeRecords(new Uint8Array(read)).map((r) => [...r])).toEqual([[1], [], [2, 3, 4]]);

    expect(await app.invoke('journal_trim', { id: ID, count: 2 })).toBeNull();
    expect(readFileSync(journalFile()).equals(record(bytes(2, 3, 4)))).toBe(true);
    expect(await app.invoke('journal_trim', { id: ID, count: 5 })).toBeNull();
    expect(existsSync(journalFile())).toBe(false);
    expect([...(await app.invoke<Buffer>('journal_read', { id: ID }))]).toEqual([0, 0, 0, 0]);

    expect(await app.failure('journal_append', bytes(1))).toBe('bad request: missing header book-id');
    expect(await app.failure('journal_append', { a: 1 }, { 'book-id': ID })).toBe('bad request: expected raw bytes');
    expect(await app.failure('journal_append', bytes(1), { 'book-id': '../x' })).toBe(
      'bad request: invalid book id "../x"',
    );
    expect(existsSync(join(app.dataFolder, 'journal', '..', 'x.journal'))).toBe(false);
  });

  it('tells the page when a book file appears in the library folder', async () => {
    await app.recordEvent('library://changed');
    writeFileSync(join(app.libraryFolder, 'notes.txt'), 'not a book');
    copyFileSync(join(app.libraryFolder, 'Le Jour.velnor'), join(app.libraryFolder, 'Copied.velnor'));
    expect(await app.waitForEvent('library://changed')).toBeNull();
    const books = await app.invoke<Entry[]>('library_list');
    const copied = books.find((b) => b.path === join(app.libraryFolder, 'Copied.velnor'));
    expect(copied).toBeDefined();
    expect(books.filter((b) => b.id === copied!.id)).toHaveLength(1);
  });
});
