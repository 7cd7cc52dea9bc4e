// A book killed at every moment around an autosave opens again exactly as the page
// showed it: the same blocks, the same ids and uids, the same text. Each round types
// across one autosave, kills the application before, during or just after the next,
// and opens the book as a writer does, holding Return a little: a key still down when
// the book shows must not reach it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { LoroDoc } from 'loro-crdt';
import { afterAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { journalSettled, openByClick, statusOf, until, zipEntry, type Entry } from './books';
import { Key } from 'selenium-webdriver';
import { activateWindow, holdKey, newBook, typeInManuscript } from './writer';
import { soon } from './wait';

/** The page's blocks as the manuscript draws them: id, type, text. */
const pageBlocks = (app: VelnorApp) =>
  app.script<string[]>(
    `return [...document.querySelectorAll('.manuscript [data-block-id]')].map((e) => [e.dataset.blockId, e.dataset.blockType, e.textContent].join(' | '))`,
  );

/** The crash journal's records as the core keeps them: a length, then the bytes. */
function journalRecords(app: VelnorApp, id: string): Uint8Array[] {
  const file = join(app.dataFolder, 'journal', `${id}.journal`);
  let bytes: Buffer;
  try {
    bytes = readFileSync(file);
  } catch (failure) {
    // None yet, or the save that just ended took it away between two looks.
    if ((failure as NodeJS.ErrnoException).code === 'ENOENT') return [];
    throw failure;
  }
  const out: Uint8Array[] = [];
  for (let at = 0; at + 4 <= bytes.length; ) {
    const n = bytes.readUInt32LE(at);
    out.push(bytes.subarray(at + 4, at + 4 + n));
    at += 4 + n;
  }
  return out;
}

/** Every block of a document: id, type, uid and text, in reading order. */
function documentBlocks(doc: LoroDoc): string[] {
  const out: string[] = [];
  const walk = (nodes: { id: string; data: { get(k: string): unknown }; children(): unknown[] | undefined }[]) => {
    for (const n of nodes) {
      const text = n.data.get('text') as { toString(): string } | undefined;
      out.push([n.id, n.data.get('type'), n.data.get('uid'), text?.toString() ?? ''].join(' | '));
      walk((n.children() ?? []) as typeof nodes);
    }
  };
  walk(doc.getTree('blocks').roots() as never);
  return out;
}

/** The book as it stands on disk: its saved snapshot with the crash journal's records on top. */
function bookOnDisk(app: VelnorApp, entry: Entry, journal = true): string[] {
  const doc = new LoroDoc();
  doc.import(zipEntry(entry.path, 'book.loro')!);
  if (journal) for (const record of journalRecords(app, entry.id)) doc.import(record);
  return documentBlocks(doc);
}

type Moment = 'before the autosave' | 'as the autosave runs' | 'just after the autosave';

/** Waits for the moment of the kill, the journal holding every keystroke already. */
async function reach(app: VelnorApp, moment: Moment, id: string): Promise<void> {
  if (moment === 'as the autosave runs') {
    await until('the autosave under way', async () => (await statusOf(app)) !== 'pending', 30_000, 5);
  } else if (moment === 'just after the autosave') {
    await until('the autosave and its trim', async () => (await statusOf(app)) === 'saved' && journalRecords(app, id).length === 0);
  }
}

describe('a book killed around an autosave', () => {
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  const rounds: Moment[] = ['before the autosave', 'as the autosave runs', 'just after the autosave'];

  it('opens with the blocks, ids and text the page showed, whatever the moment, run after run', async () => {
    app = await startApp();
    await newBook(app, 'Conte');
    await openByClick(app, 'Conte');
    const home = app.home;
    for (const [run, moment] of [...rounds, ...rounds].entries()) {
      const a = app;
      // A sentence, an autosave, then more of it: the record written after the save.
      await typeInManuscript(a, `${run === 0 ? '' : ' '}Il était une fois`);
      await until('the save', async () => (await statusOf(a)) === 'saved');
      await typeInManuscript(a, run % 2 ? ' encore.' : ` encore.${Key.RETURN}Et puis`);
      const [entry] = await a.invoke<Entry[]>('library_list');
      await journalSettled(a, entry.id);
      await reach(a, moment, entry.id);
      const shown = await pageBlocks(a);
      const written = bookOnDisk(a, entry);
      await a.kill();

      app = await startApp({ home });
      const b = app;
      // Opened from the keyboard, the Return held long enough to repeat.
      await until('the book selected', () => b.script<boolean>(`return document.querySelector('.row.selected .title')?.textContent === 'Conte'`));
      await b.script(`document.querySelector('.library').focus()`);
      activateWindow(b);
      await holdKey('Return', 1200);
      await until(`the book as the page showed it ${moment} (run ${run})`, async () => (await pageBlocks(b)).join('\n') === shown.join('\n'), 30_000);
      await until('the save of the replayed journal', async () => (await statusOf(b)) === 'saved' && journalRecords(b, entry.id).length === 0);
      await soon(() => pageBlocks(b), moment).toEqual(shown);
      expect(bookOnDisk(b, entry, false), moment).toEqual(written);
    }
  });
});
