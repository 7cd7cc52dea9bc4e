// The saves of an open book in the real window: their snapshot made by the book's replica
// on a thread of its own, the file then holding what the writer typed, and its index
// standing for that snapshot (the next opening takes it instead of reading the tree).
import { LoroDoc } from 'loro-crdt';
import { describe, expect, it } from 'vitest';
import { backToLibrary, createBook, novelSnapshot, openByClick, statusOf, treeOf, typeInManuscript, until, zipEntry } from './books';
import { startApp } from './harness';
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
      // The replica has started once the opening's page is idle; the first change saves through it.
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
});
