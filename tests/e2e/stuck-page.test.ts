// A page that cannot answer never holds the window: when its process has ended, or it
// does not hear a close request within a few seconds, a close from the window manager
// closes the window and the application quits, its book's changes in the crash journal.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { sleep } from './wait';

let app: VelnorApp | undefined;
let page: number | undefined;

afterEach(async () => {
  if (page) {
    try {
      process.kill(page, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await app?.stop();
  app = undefined;
  page = undefined;
});

const ID = '1f2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b';

test.each([
  ['whose process was killed', 'SIGKILL'],
  ['that is stuck', 'SIGSTOP'],
] as const)('a close from the window manager ends the application with a page %s', async (_, signal) => {
  app = await startApp();
  // A change the page sent before it went: it waits in the crash journal.
  await app.invoke('journal_append', new Uint8Array([1, 2, 3]), { 'book-id': ID });
  page = app.pagePid;
  expect(page, 'the page runs in a process of its own').toBeDefined();
  process.kill(page!, signal);
  expect(await app.closeFromWindowManager()).toBe(true);
  await app.waitForExit(15_000);
  const journal = join(app.dataFolder, 'journal', `${ID}.journal`);
  expect(existsSync(journal)).toBe(true);
  expect([...readFileSync(journal)]).toEqual([3, 0, 0, 0, 1, 2, 3]);
});

// A killed page's process takes its own windows with it while the close looks for the
// application's: whatever the moment of the kill in the page's first instants, the close
// finds the window and the application ends.
test('a close from the window manager ends the application whenever in its first moments the page is killed', async () => {
  for (const delay of [0, 6, 12, 18, 24, 30, 36, 42]) {
    app = await startApp();
    await sleep(delay);
    page = app.pagePid;
    process.kill(page!, 'SIGKILL');
    expect(await app.closeFromWindowManager(), `the window found with the page killed ${delay} ms after its start`).toBe(true);
    await app.waitForExit(15_000);
    await app.stop();
    app = undefined;
    page = undefined;
  }
});

test('a page that hears the close request still decides', async () => {
  app = await startApp();
  await app.recordEvent('velnor://close-requested');
  await app.script(`window.__keptFetch = window.fetch;
    window.fetch = (url, init) => String(url).includes('destroy') ? Promise.reject(new Error('kept')) : window.__keptFetch(url, init);`);
  expect(await app.closeFromWindowManager()).toBe(true);
  expect(await app.waitForEvent('velnor://close-requested')).toBeNull();
  // Well past the wait for an answer: the page heard it and keeps the window.
  await new Promise((r) => setTimeout(r, 4_000));
  expect(app.running).toBe(true);
  await app.script(`window.fetch = window.__keptFetch`);
});
