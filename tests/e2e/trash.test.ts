// The trash, the backups and the window capture called from the page of the real
// application, with the files checked on disk after each step.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerText, bytes, createBook, dataFolderIn, sharedHome, until, type Entry } from './books';
import { startApp, type VelnorApp } from './harness';

interface TrashEntry {
  id: string;
  title: string;
  manifest: Record<string, unknown>;
  trashedAt: string;
  daysLeft: number;
}

const ID = '0f6a3c1e-8d2b-4c55-9a7e-2b1d4e5f6a70';
const manifest = { format: 1, id: ID, title: 'Le Grand Hiver', schema: 3, words: 12 };

describe('trash, backups and capture from the page', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  const trashDir = () => join(app.dataFolder, 'trash');
  const ids = async () => (await app.invoke<Entry[]>('library_list')).map((b) => b.id);

  it('trashes a book, lists it and restores it to where it was', async () => {
    const created = await createBook(app, manifest, bytes(1, 2, 3));
    const original = created.path;
    const file = readFileSync(original);

    expect(await app.invoke('book_trash', { id: ID })).toBeNull();
    expect(existsSync(original)).toBe(false);
    expect(readFileSync(join(trashDir(), `${ID}.velnor`)).equals(file)).toBe(true);
    const recordText = readFileSync(join(trashDir(), `${ID}.json`), 'utf8');
    const record = JSON.parse(recordText);
    expect(Object.keys(record)).toEqual(['id', 'title', 'originalPath', 'trashedAt', 'manifest']);
    expect(recordText).toBe(JSON.stringify(record, null, 2));
    expect(record).toMatchObject({ id: ID, title: 'Le Grand Hiver', originalPath: original, manifest });
    expect(await ids()).not.toContain(ID);

    const listed = JSON.parse(await answerText(app, 'trash_list', null)) as TrashEntry[];
    expect(listed).toHaveLength(1);
    expect(Object.keys(listed[0])).toEqual(['id', 'title', 'manifest', 'trashedAt', 'daysLeft']);
    expect(Object.keys(listed[0].manifest)).toEqual(['format', 'id', 'title', 'schema', 'words']);
    expect(listed[0]).toEqual({ id: ID, title: 'Le Grand Hiver', manifest, trashedAt: record.trashedAt, daysLeft: 30 });
    expect(listed[0].trashedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    expect(Math.abs(Date.parse(listed[0].trashedAt) - Date.now())).toBeLessThan(60_000);

    const restored = JSON.parse(await answerText(app, 'trash_restore', { id: ID })) as Entry;
    expect(Object.keys(restored)).toEqual(['id', 'path', 'manifest', 'missing', 'tooNew']);
    expect(restored).toMatchObject({ id: ID, path: original, missing: false });
    expect(readFileSync(original).equals(file)).toBe(true);
    expect(readdirSync(trashDir())).toEqual([]);
    expect(await app.invoke('trash_list')).toEqual([]);
    expect(await ids()).toContain(ID);

    expect(await app.failure('trash_restore', { id: ID })).toMatch(/^disk: /);
    expect(await app.failure('book_trash', { id: 'no-such-book' })).toBe('no book no-such-book in the library');
    expect(await app.failure('book_trash', { id: '../x' })).toBe('bad request: invalid book id "../x"');
  });

  it('keeps a copy at every opening and before a format change', async () => {
    const snapshot = await app.invoke<Buffer>('book_open', { id: ID });
    expect([...snapshot]).toEqual([1, 2, 3]);
    const folder = join(app.dataFolder, 'backups', ID);
    const openings = readdirSync(folder).filter((n) => /^\d+(-\d+)?\.velnor$/.test(n));
    expect(openings).toHaveLength(1);

    expect(await app.invoke('book_keep_before_format', { id: ID, schema: 2 })).toBeNull();
    expect(existsSync(join(folder, 'before-format-2.velnor'))).toBe(true);
    expect(await app.failure('book_keep_before_format', { id: 'nobody', schema: 1 })).toBe('no book nobody in the library');
  });

  it('empties the trash with the book, its journal and its backups', async () => {
    await app.invoke('journal_append', bytes(9, 9), { 'book-id': ID });
    await app.invoke('book_trash', { id: ID });
    expect(await app.invoke<TrashEntry[]>('trash_list')).toHaveLength(1);
    expect(await app.invoke('trash_empty')).toBeNull();
    expect(await app.invoke('trash_list')).toEqual([]);
    expect(readdirSync(trashDir())).toEqual([]);
    expect(existsSync(join(app.dataFolder, 'journal', `${ID}.journal`))).toBe(false);
    expect(existsSync(join(app.dataFolder, 'backups', ID))).toBe(false);
  });

  it('captures the window as a PNG of the window size', async () => {
    const png = await app.invoke<Buffer>('capture_window');
    expect(png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))).toBe(true);
    expect(png.subarray(12, 16).toString('latin1')).toBe('IHDR');
    const size = { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
    const view = await app.script<{ width: number; height: number }>(
      'return { width: Math.round(window.innerWidth * devicePixelRatio), height: Math.round(window.innerHeight * devicePixelRatio) };',
    );
    expect(size).toEqual(view);
    const rect = await app.driver.manage().window().getRect();
    expect(size).toEqual({ width: rect.width, height: rect.height });
    // The image data inflates to one filtered RGBA row per line, and shows a drawn page.
    const idat: Buffer[] = [];
    for (let at = 8; at < png.length; ) {
      const length = png.readUInt32BE(at);
      if (png.subarray(at + 4, at + 8).toString('latin1') === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
      at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(idat));
    expect(raw.length).toBe((size.width * 4 + 1) * size.height);
    expect(new Set(raw).size).toBeGreaterThan(8);
  });
});

describe('the purge of expired trash at start', () => {
  const home = sharedHome('trash');

  it('deletes books trashed 30 days ago with their journal and backups, and keeps the rest', async () => {
    const data = dataFolderIn(home);
    const trash = join(data, 'trash');
    mkdirSync(trash, { recursive: true });
    const day = 86_400_000;
    const trashed = (id: string, at: Date) => {
      const record = {
        id,
        title: `Book ${id}`,
        originalPath: join(home, 'Documents', 'Velnor', `Book ${id}.velnor`),
        trashedAt: at.toISOString().replace(/\.\d{3}Z$/, 'Z'),
        manifest: { format: 1, id, title: `Book ${id}` },
      };
      writeFileSync(join(trash, `${id}.json`), JSON.stringify(record, null, 2));
      writeFileSync(join(trash, `${id}.velnor`), 'trashed book');
      mkdirSync(join(data, 'journal'), { recursive: true });
      writeFileSync(join(data, 'journal', `${id}.journal`), '');
      mkdirSync(join(data, 'backups', id), { recursive: true });
      writeFileSync(join(data, 'backups', id, '1700000000.velnor'), 'copy');
    };
    trashed('expired', new Date(Date.now() - 31 * day));
    trashed('recent', new Date(Date.now() - 2 * day));

    const app = await startApp({ home });
    try {
      await until('the expired book purged', () => readdirSync(trash).sort().join() === 'recent.json,recent.velnor', 10_000, 50);
      expect(existsSync(join(data, 'journal', 'expired.journal'))).toBe(false);
      expect(existsSync(join(data, 'backups', 'expired'))).toBe(false);
      expect(existsSync(join(data, 'journal', 'recent.journal'))).toBe(true);
      const listed = await app.invoke<TrashEntry[]>('trash_list');
      expect(listed.map((e) => [e.id, e.daysLeft])).toEqual([['recent', 28]]);
    } finally {
      await app.stop();
    }
  });
});
