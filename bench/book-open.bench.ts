// Opening the 12,750-block manuscript (250,000 words) whose crash journal holds 2,000
// records, in the real application, each run the first opening of a freshly started
// process: from the click that opens it in the library window to an editable
// manuscript with its blocks on the page, each step's share, and the resident memory
// of both processes with the book open. Prints the figures; asserts nothing about speed.
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { backToLibrary } from '../tests/e2e/books';
import { manuscriptWithJournal } from './manuscript';
import { breakdownOf, describeKinds, list, median, memoryOf, type Breakdown } from './processes';
import { miniBrowserDriver, miniBrowserPagePid, miniBrowserStart, serveFolder } from './pages';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { crdtBuildOptions } from '../tools/crdt-build';
import { pageUntil, sleep } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const words = 250_000;
const records = 2000;

/** The engine's warm-up on the library (its mark), as the timed click finds it: done or not, and how long it took. */
async function warmUpBefore(app: VelnorApp): Promise<string> {
  const warmed = await app.script<{ at: number; ms: number; painted: number; now: number } | null>(`
    const w = performance.getEntriesByName('velnor:engine:warmed')[0];
    const p = performance.getEntriesByName('velnor:start:painted')[0];
    return w ? { at: w.startTime, ms: w.detail, painted: p ? p.startTime : 0, now: performance.now() } : null`);
  return warmed ? `warm-up done ${(warmed.at - warmed.painted).toFixed(0)} ms after the first paint (its thread ${warmed.ms.toFixed(0)} ms)` : 'warm-up not done at the click';
}

async function timeOpening(app: VelnorApp): Promise<{ total: number; blocks: number; steps: string; marks: Record<string, number> }> {
  // The first click selects the row (once the library has drawn it: back from a book on a
  // loaded machine it may not have yet); the timed second one opens the book.
  await pageUntil(app, 'the book’s row', `return !!document.querySelector('.row[data-row="1"] .title')`);
  await app.script(`document.querySelector('.row[data-row="1"] .title').click()`);
  return app.driver.executeAsyncScript<{ total: number; blocks: number; steps: string; marks: Record<string, number> }>(`
    const done = arguments[0];
    const start = performance.now();
    const ready = () => {
      const root = document.querySelector('.manuscript [data-kelto-root][contenteditable="true"]');
      const n = root ? root.querySelectorAll('[data-block-id]').length : 0;
      return n > 0 ? n : 0;
    };
    const watch = new MutationObserver(() => {
      const n = ready();
      if (n) {
        watch.disconnect();
        // One frame more: the text is laid out and the caret can be placed.
        requestAnimationFrame(() => {
          const steps = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velnor:open:') && m.startTime >= start);
          done({ total: performance.now() - start, blocks: n, steps: steps.map((m) => m.name.slice(12) + ' ' + (m.startTime - start).toFixed(0)).join(', '), marks: Object.fromEntries(steps.map((m) => [m.name.slice(12), m.startTime - start])) });
        });
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    document.querySelector('.row[data-row="1"] .title').click();
  `);
}

/**
 * The engine's own floor for the memory of an open book: WebKitGTK's MiniBrowser with
 * the CRDT engine loaded, the book's document imported and its first screen of text
 * on the page; the resident memory of its web process by kind.
 */
async function engineFloor(snapshot: Uint8Array): Promise<string> {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-engine-floor-'));
  const root = join(import.meta.dirname, 'open');
  await build({ configFile: false, root, base: './', logLevel: 'error', ...crdtBuildOptions, build: { outDir: dir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: { engine: join(root, 'engine.html') } } } });
  writeFileSync(join(dir, 'book.loro'), snapshot);
  const site = await serveFolder(dir);
  const mini = await miniBrowserDriver();
  try {
    const driver = await mini.connect();
    try {
      await driver.get(`${site.origin}/engine.html`);
      await driver.wait(async () => driver.executeScript<boolean>('return document.body.dataset.done === "true"'), 60_000);
      await sleep(5000);
      const pid = miniBrowserPagePid(mini.home);
      return pid ? `${memoryOf(pid).rss.toFixed(0)} MB (${describeKinds(breakdownOf(pid))})` : 'its web process was not found';
    } finally {
      await driver.quit().catch(() => {});
    }
  } finally {
    mini.stop();
    await site.close();
  }
}

test('opening the 12,750-block manuscript with a journal of 2,000 records', async () => {
  const built = performance.now();
  const { snapshot, journal } = manuscriptWithJournal(records);
  console.log(
    `book: ${(snapshot.length / 1e6).toFixed(1)} MB snapshot, ${journal.length} records (${journal.reduce((n, r) => n + r.length, 0)} bytes), built in ${(performance.now() - built).toFixed(0)} ms`,
  );
  const setup = await startApp();
  const home = setup.home;
  const id = '3d1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d';
  const manifest = { format: 1, schema: 3, id, title: 'Le Long Hiver', words, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
  await setup.invoke('book_create', frameBook(manifest, snapshot));
  await setup.stop({ keepHome: true });

  const totals: number[] = [];
  const shares = new Map<string, number[]>();
  const core: number[] = [];
  const web: number[] = [];
  const seconds: number[] = [];
  const plain: number[] = [];
  const atOnce: number[] = [];
  const mini: number[] = [];
  let kinds: { core: Breakdown; web: Breakdown } | undefined;
  for (let i = 0; i < runs; i++) {
    // The floor, in the same run: WebKitGTK's MiniBrowser starting on a one-line page.
    mini.push(await miniBrowserStart());
    // Each run starts with the same journal: the opening's own save trims it.
    const app = await startApp({ home });
    try {
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      for (const record of journal) await app.invoke('journal_append', record, { 'book-id': id });
      const warmUp = await warmUpBefore(app);
      const { total, blocks, steps, marks } = await timeOpening(app);
      totals.push(total);
      // Each step's share: from the step before it (or the click) to its own mark.
      let before = 0;
      for (const [step, at] of Object.entries(marks).sort((a, b) => a[1] - b[1])) {
        shares.set(step, [...(shares.get(step) ?? []), at - before]);
        before = at;
      }
      shares.set('to editable', [...(shares.get('to editable') ?? []), total - before]);
      await sleep(3000);
      core.push(memoryOf(app.pid).rss);
      web.push(memoryOf(app.pagePid!).rss);
      kinds = { core: breakdownOf(app.pid), web: breakdownOf(app.pagePid!) };
      // The same book again in the same process: the code of the opening has run once.
      await backToLibrary(app);
      // Its journal holds the same records again (the saved book has them already).
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      for (const record of journal) await app.invoke('journal_append', record, { 'book-id': id });
      await sleep(1000);
      const again = await timeOpening(app);
      seconds.push(again.total);
      console.log(`run ${i + 1}, second opening: ${again.total.toFixed(0)} ms (steps at ms: ${again.steps})`);
      // And as a book is usually opened: its journal empty (trimmed at its last save).
      await backToLibrary(app);
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      await sleep(1000);
      const clean = await timeOpening(app);
      plain.push(clean.total);
      console.log(`run ${i + 1}, third opening, no journal: ${clean.total.toFixed(0)} ms (steps at ms: ${clean.steps})`);
      console.log(`run ${i + 1}: ${total.toFixed(0)} ms to an editable manuscript of ${blocks} blocks (steps at ms: ${steps}; ${warmUp})`);
      // For the next opening: the journal again, in a process that then stops.
      await backToLibrary(app);
      await app.invoke('journal_trim', { id, count: 1_000_000 }).catch(() => null);
      for (const record of journal) await app.invoke('journal_append', record, { 'book-id': id });
    } finally {
      await app.stop({ keepHome: true });
    }
    // The first opening of a fresh process clicked as soon as the library is mounted: what
    // the engine's warm-up on the library has had no time for.
    const quick = await startApp({ home });
    try {
      const warmUp = await warmUpBefore(quick);
      const early = await timeOpening(quick);
      atOnce.push(early.total);
      console.log(`run ${i + 1}, clicked as soon as the library is mounted: ${early.total.toFixed(0)} ms (steps at ms: ${early.steps}; ${warmUp})`);
    } finally {
      await quick.stop({ keepHome: true });
    }
  }
  console.log(`MiniBrowser, launch to a one-line page loaded: median ${median(mini).toFixed(0)} ms`);
  console.log(`click to editable: median ${median(totals).toFixed(0)} ms over ${runs} runs, ${(median(totals) / median(mini)).toFixed(2)}× MiniBrowser's start`);
  console.log(`clicked as soon as the library is mounted: median ${median(atOnce).toFixed(0)} ms, ${(median(atOnce) / median(mini)).toFixed(2)}× MiniBrowser's start`);
  console.log(`second opening in the same process: median ${median(seconds).toFixed(0)} ms`);
  console.log(`an opening without a journal in the same process: median ${median(plain).toFixed(0)} ms, ${(median(plain) / median(mini)).toFixed(2)}× MiniBrowser's start`);
  console.log(`each step's share (median ms, from the mark before it): ${[...shares].map(([k, v]) => `${k} ${median(v).toFixed(0)}`).join(', ')}`);
  console.log(`resident memory with the book open: core ${median(core).toFixed(0)} MB, web process ${median(web).toFixed(0)} MB (runs: ${list(web)})`);
  if (kinds) console.log(`by kind, last run, book open: core: ${describeKinds(kinds.core)}; web process: ${describeKinds(kinds.web)}`);
  console.log(`the engine's floor, MiniBrowser with the CRDT engine, the book's document and its first screen: ${await engineFloor(snapshot)}`);
  setup.cleanup();
});
