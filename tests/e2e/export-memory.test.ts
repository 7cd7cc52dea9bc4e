// What the export dialog leaves in the page's script heap once it closes: the shell
// collects the heap then, so an object only a full collection frees is gone without
// the page allocating again; and a long book's whole preview, once shown, has the heap
// collected while the dialog stays open. The object is made to outlive one collection
// first, so no young-object collection caused by the test's own scripts can free it.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, openFirstForTyping } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';
import { until } from './wait';

describe("the export dialog's memory after it closes", () => {
  let app: VelnorApp;
  let home: string | undefined;
  let extension = '';
  let written = Buffer.alloc(0);

  beforeAll(async () => {
    const setup = await startApp();
    const now = new Date().toISOString();
    const spec = ['One', 'Two'].map((title) => `#chapter ${title}\n  p The tide came in over the flats and the birds rose.`).join('\n');
    await createBook(setup, { format: 1, schema: 3, id: '6e2b4c8a-1d3f-4a5b-9c7d-8e0f1a2b3c4d', title: 'Tides', words: 22, createdAt: now, updatedAt: now }, await novelSnapshot(spec));
    await setup.stop({ keepHome: true });
    // The copy of the page's extension the first start wrote, damaged at its full size: the
    // next start must write it again rather than have the web process load it.
    const run = join(setup.home, '.run');
    const [copy] = readdirSync(run, { recursive: true, encoding: 'utf8' }).filter((f) => f.endsWith('libvelnor-page-memory.so'));
    extension = join(run, copy);
    written = readFileSync(extension);
    writeFileSync(extension, Buffer.alloc(written.length, 0x2a));
    app = await startApp({ home: setup.home });
    home = setup.home;
  });

  it('writes a damaged copy of its page extension again at the start', () => {
    expect(readFileSync(extension).equals(written)).toBe(true);
  });

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('has the page collected once the dialog is gone', async () => {
    const a = app;
    await openFirstForTyping(a);
    await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);
    await until('the first page shown', () => a.script<boolean>(`return !!document.querySelector('.export .pages [data-page="0"] img')`));

    // The shell answers the page's request once the collection has run.
    await a.script(`window.heldThrough = Array.from({ length: 20000 }, (_, i) => ({ i })); window.weakly = new WeakRef(window.heldThrough);`);
    expect(await a.invoke('page_collect_garbage')).toBeNull();
    await a.script(`delete window.heldThrough`);

    await a.script(`document.querySelector('.export .back').click()`);
    await until('the dialog closed', () => a.script<boolean>(`return !document.querySelector('.export')`));
    await until('the object collected', () => a.script<boolean>(`return window.weakly.deref() === undefined`), 30_000);
  });
});

/** Twenty chapters of 50 paragraphs of 200 words: 200,000 words, the shortest book whose preview is collected after. */
function longBook(): Promise<Uint8Array> {
  const sentence = 'the tide came in over the flats and the birds rose above the dunes where the wind ran all night';
  const paragraph = Array.from({ length: 10 }, () => sentence).join(' ') + '.';
  const chapters = Array.from({ length: 20 }, (_, c) => `#chapter Chapter ${c + 1}\n${Array.from({ length: 50 }, () => `  p ${paragraph}`).join('\n')}`);
  return novelSnapshot(chapters.join('\n'));
}

describe("a long book's export preview", () => {
  let app: VelnorApp;
  let home: string | undefined;

  beforeAll(async () => {
    const setup = await startApp();
    const now = new Date().toISOString();
    await createBook(setup, { format: 1, schema: 3, id: '7f3c5d9b-2e4a-4b6c-8d0e-9f1a2b3c4d5e', title: 'Flats', words: 200_000, createdAt: now, updatedAt: now }, await longBook());
    await setup.stop({ keepHome: true });
    app = await startApp({ home: setup.home });
    home = setup.home;
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('has the page collected once its whole preview is shown, the dialog still open', async () => {
    const a = app;
    await openFirstForTyping(a);
    await a.script(`window.heldThrough = Array.from({ length: 20000 }, (_, i) => ({ i })); window.weakly = new WeakRef(window.heldThrough);`);
    expect(await a.invoke('page_collect_garbage')).toBeNull();
    await a.script(`delete window.heldThrough`);

    await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);
    await until('the whole preview shown', () =>
      a.script<boolean>(`
        const pages = document.querySelector('.export .pages');
        return pages?.getAttribute('aria-busy') === 'false' && !!pages.querySelector('[data-page="0"] img');`),
    90_000);
    await until('the object collected', () => a.script<boolean>(`return window.weakly.deref() === undefined`), 20_000);
    expect(await a.script<boolean>(`return !!document.querySelector('.export')`)).toBe(true);
  }, 180_000);
});
