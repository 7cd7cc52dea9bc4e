// A book an older version wrote, without the index of its manuscript: once its opening
// has read the whole tree, the index is written beside its snapshot while the book stays
// as the library lists it (nothing saved, the same entry), and its next opening takes it.
import { describe, expect, it } from 'vitest';
import type { EditorBlock } from '../../ui/editor';
import { storeCaret } from '../../ui/book/app-data';
import { backToLibrary, createBook, answerText, novelSnapshot, openByClick, statusOf, until, zipEntry } from './books';
import { startApp } from './harness';
import { soon } from './wait';

const ID = '3e8b1c5d-2a4f-4b6e-9d7c-1f0a2b3c4d6e';
const manifest = { format: 1, schema: 3, id: ID, title: 'Les Peupliers', words: 0, createdAt: '2025-03-01T08:00:00.000Z', updatedAt: '2025-03-02T09:30:00.000Z' };
const sentence = (n: number) => `Le vent ${n} tournait sur la lande et la mer montait.`;

describe('a book without the index of its manuscript', () => {
  it('has it written once opened, is listed as before, and opens from it the next time', async () => {
    // The caret was stored where the writer left it: closing the book unchanged saves nothing.
    const snapshot = await novelSnapshot(
      `
    #chapter Les peupliers
${Array.from({ length: 30 }, (_, i) => `      p ${sentence(i)}`).join('\n')}
    #chapter La lande
      #scene
${Array.from({ length: 30 }, (_, i) => `        p ${sentence(i + 30)}`).join('\n')}`,
      'fr',
      (editor) => storeCaret(editor.doc, { block: (editor.children[0] as EditorBlock & { children: EditorBlock[] }).children[0].uid!, offset: 3 }),
    );
    const app = await startApp();
    try {
      const entry = await createBook(app, manifest, snapshot);
      expect(zipEntry(entry.path, 'index/manuscript.json')).toBeNull();
      const listed = await answerText(app, 'library_list', null);
      expect(listed).toContain(ID);
      // The window learns of a book it did not make when its page starts again.
      await app.reload();
      await openByClick(app, 'Les Peupliers');
      const written = () => app.script<number>(`return performance.getEntriesByName('velnor:open:index-written').length`);
      // The count, the writer's pause and the write: a loaded machine may take a while.
      await soon(written, 'the index written', 90_000).toBe(1);
      expect(zipEntry(entry.path, 'index/manuscript.json')).not.toBeNull();
      expect(zipEntry(entry.path, 'book.loro')).toEqual(Buffer.from(snapshot));
      expect(await answerText(app, 'library_list', null)).toBe(listed);
      expect(await statusOf(app)).toBe('saved');

      await backToLibrary(app);
      await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
      // Closed unchanged: the snapshot is the one the index stands for.
      expect(zipEntry(entry.path, 'book.loro')).toEqual(Buffer.from(snapshot));
      await openByClick(app, 'Les Peupliers');
      await soon(() =>
        app.script<boolean>(
          `const opened = performance.getEntriesByName('velnor:open:start').at(-1);
           return performance.getEntriesByName('velnor:open:indexed').some((m) => m.startTime >= opened.startTime)`,
        ),
      ).toBe(true);
      expect(await written()).toBe(1);
    } finally {
      await app.stop();
    }
  });
});
