// What the export dialog leaves in the page's script heap once it closes: the shell
// collects the heap then, so an object only a full collection frees is gone without
// the page allocating again. The object is made to outlive one collection first, so no
// young-object collection caused by the test's own scripts can free it.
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
