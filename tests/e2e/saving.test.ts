// The saves of an open book in the real window: their snapshot made by the book's replica
// on a thread of its own, the file then holding what the writer typed, and its index
// standing for that snapshot (the next opening takes it instead of reading the tree).
import { LoroDoc } from 'loro-crdt';
import { describe, expect, it } from 'vitest';
import { backToLibrary, createBook, novelSnapshot, openByClick, statusOf, treeOf, typeInManuscript, until, zipEntry } from './books';
import { startApp } from './harness';
import { readFileSync } from 'node:fs';
import { savePartBytes } from '../../ui/lib/core';
import { frameSave } from '../../ui/lib/framing';
import { soon } from './wait';

const ID = '7d2e4f6a-8b0c-4d1e-a3f5-9c7b5a3e1d0f';
const manifest = { format: 1, schema: 3, id: ID, title: 'Les Salines', words: 0, createdAt: '2025-04-01T08:00:00.000Z', updatedAt: '2025-04-02T09:30:00.000Z' };

const measures = (name: string) => `return performance.getEntriesByName('velnor:save:${name}').length`;

describe('the saves of an open book', () => {
  it("are made from the replica's snapshot: the file holds what was typed and opens from its index", async () => {
    const snapshot = await novelSnapshot(
      `
    #chapter Les salines
${Array.from({ length: 20 }, (_, i) => `      p Le sel ${i} blanchissait sous le soleil.`).join('\n')}`,
      'fr',
    );
    const app = await startApp();
    try {
      const entry = await createBook(app, manifest, snapshot);
      await app.reload();
      await openByClick(app, 'Les Salines');
      // The replica takes the opening's snapshot once the page is idle; the first change saves through its thread.
      await typeInManuscript(app, ' Et la mer.');
      await soon(() => app.script<number>(measures('replica')), 'a save through the replica').toBeGreaterThan(0);
      await soon(() => statusOf(app)).toBe('saved');
      // None of the saves made its snapshot on the page.
      expect(await app.script<number>(measures('snapshot'))).toBe(0);

      const saved = new LoroDoc();
      saved.import(zipEntry(entry.path, 'book.loro')!);
      const chapter = treeOf(saved)[0] as Record<string, string[]>;
      expect(Object.values(chapter)[0].at(-1)).toBe('paragraph Le sel 19 blanchissait sous le soleil. Et la mer.');
      const index = JSON.parse(zipEntry(entry.path, 'index/manuscript.json')!.toString('utf8')) as { at: [string, number][] };
      expect(index.at).toEqual(saved.frontiers().map((f) => [f.peer, f.counter]));

      await backToLibrary(app);
      await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
      await openByClick(app, 'Les Salines');
      await soon(() =>
        app.script<boolean>(
          `const opened = performance.getEntriesByName('velnor:open:start').at(-1);
           return performance.getEntriesByName('velnor:open:indexed').some((m) => m.startTime >= opened.startTime)`,
        ),
      ).toBe(true);
    } finally {
      await app.stop();
    }
  });

  it('of a long book go in parts: the file holds what was typed, and parts out of order leave it as last saved', async () => {
    // Words drawn from a fixed sequence, so that the snapshot stays long once compressed.
    let seed = 7;
    const word = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return 'sel mer vent dune sable phare rive houle brume marais'.split(' ')[seed % 10] + String.fromCharCode(97 + (seed >> 8) % 26);
    };
    const paragraph = (i: number) => `      p ${i} ${Array.from({ length: 12_000 }, word).join(' ')}.`;
    const snapshot = await novelSnapshot(`
    #chapter Les salines
${Array.from({ length: 40 }, (_, i) => paragraph(i)).join('\n')}`, 'fr');
    expect(snapshot.length).toBeGreaterThan(2 * savePartBytes);
    const app = await startApp();
    try {
      const entry = await createBook(app, manifest, snapshot);
      await app.reload();
      await openByClick(app, 'Les Salines');
      // The shell's calls are fetches: the parts are counted as they leave.
      await app.script(`
        const fetched = window.fetch;
        window.__parts = 0;
        window.fetch = (url, init) => (String(url).endsWith('/ipc/book_save_part') && window.__parts++, fetched(url, init));`);
      await typeInManuscript(app, ' Et la mer.');
      await soon(() => app.script<number>(measures('done')), 'a save').toBeGreaterThan(0);
      await soon(() => statusOf(app)).toBe('saved');
      expect(await app.script<number>('return window.__parts')).toBeGreaterThanOrEqual(3);
      const saved = new LoroDoc();
      saved.import(zipEntry(entry.path, 'book.loro')!);
      const chapter = treeOf(saved)[0] as Record<string, string[]>;
      expect(Object.values(chapter)[0].at(-1)).toMatch(/^paragraph 39 .* Et la mer\.$/);

      // Parts sent through the shell as the page sends them, one skipped: refused, nothing written.
      const before = readFileSync(entry.path);
      const body = frameSave(manifest, snapshot, {});
      const headers = (part: number) => ({ 'book-id': ID, 'body-id': 'skipped', part: String(part), parts: '3', size: String(body.length) });
      const third = Math.ceil(body.length / 3);
      expect(await app.invoke('book_save_part', body.subarray(0, third), headers(0))).toBeNull();
      expect(await app.failure('book_save_part', body.subarray(2 * third), headers(2))).toBe('bad request: part 2 of body skipped came before part 1');
      expect(await app.failure('book_save_part', body.subarray(third, 2 * third), headers(1))).toBe(
        'bad request: part 1 of body skipped came without the parts before it',
      );
      expect(readFileSync(entry.path).equals(before)).toBe(true);
    } finally {
      await app.stop();
    }
  });
});
