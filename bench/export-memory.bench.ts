// The web process's memory around the export dialog, in the real window, over books of
// 250,000 and 1,000,000 words (chapters of scenes, every fourth paragraph a dialogue
// line, italics): the book open alone (the anchor, read in the same process just
// before), the dialog open with the whole book's preview shown (its first pages drawn),
// and 35 s after the dialog closed (WebKit's memory-pressure poll has come by then). Each
// run starts the application afresh, once per binary in turn (VELNOR_BENCH_AGAINST names
// a second binary, an earlier build), so builds are interleaved on a loaded machine. The
// figures are the web processes' RSS summed, beside the footprint WebKit's
// memory-pressure handler weighs, and what grew by kind of mapping (bench/memory-kinds.ts);
// the dialog's share is its reading less the anchor's, over the anchor. Medians of
// VELNOR_BENCH_RUNS (default 3).
// Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-memory.bench.ts
// VELNOR_BENCH_WORDS=250000 reads one size alone.
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { bookAtRest, exportBook, exportBookHome } from './export-book';
import { addKinds, helpersOf, kindNames, kindsOf, type KindName } from './memory-kinds';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const sizes = process.env.VELNOR_BENCH_WORDS ? [Number(process.env.VELNOR_BENCH_WORDS)] : [250_000, 1_000_000];
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];
/** How long after closing the dialog the process is read again. */
const closedRestMs = 35_000;
/** How long the page rests before each reading once what it waits for is there. */
const settleMs = 5000;

interface Reading {
  rss: number;
  footprint: number;
  kinds: Record<KindName, number>;
}

function readWeb(root: number): Reading {
  const { web } = helpersOf(root);
  if (!web.length) throw new Error(`no web process below ${root}`);
  const all = addKinds(web.map(kindsOf));
  return { rss: all.totalRss, footprint: all.footprint, kinds: all.rss };
}

interface Run {
  book: Reading;
  open: Reading;
  closed: Reading;
}

const shownPages = `return (() => {
  const pages = document.querySelector('.export .pages');
  const img = pages?.querySelector('[data-page="0"] img');
  return !!(pages && pages.getAttribute('aria-busy') === 'false' && img && img.complete && img.naturalWidth > 0);
})()`;

async function oneRun(home: string, id: string, binary: string | undefined, words: number): Promise<Run> {
  const app = await bookAtRest(home, id, binary);
  try {
    await sleep(settleMs);
    const book = readWeb(app.pid);
    await app.script(`document.querySelector('.export-button').click()`);
    await pageUntil(app, 'the whole preview', shownPages, 300_000, 100);
    await sleep(settleMs);
    const open = readWeb(app.pid);
    await app.script(`document.querySelector('.export .back').click()`);
    await pageUntil(app, 'the dialog closed', `return !document.querySelector('.export')`, 30_000, 100);
    await sleep(closedRestMs);
    const closed = readWeb(app.pid);
    console.log(
      `${words} words, ${binary ?? 'this build'}: book ${book.rss.toFixed(0)} MB, dialog open ${open.rss.toFixed(0)} MB, ` +
        `closed 35 s ${closed.rss.toFixed(0)} MB (footprint ${book.footprint.toFixed(0)} / ${open.footprint.toFixed(0)} / ${closed.footprint.toFixed(0)}); load ${loadavg()[0].toFixed(1)}`,
    );
    return { book, open, closed };
  } finally {
    await app.stop({ keepHome: true });
  }
}

test.each(sizes)('the export dialog\'s memory over a book of %i words', async (words) => {
  const id = '5d1c7a2e-3b4f-4e8a-9c6d-2f1e0a9b8c7d';
  const setup = await exportBookHome(exportBook(words), words, id);
  // Opened once before the runs: the book's first opening holds more than the later
  // ones, and would be read as the first binary's anchor only.
  const first = await bookAtRest(setup.home, id, undefined);
  await sleep(settleMs);
  await first.stop({ keepHome: true });
  const results = new Map<string | undefined, Run[]>(binaries.map((b) => [b, []]));
  try {
    for (let i = 0; i < runs; i++) for (const binary of binaries) results.get(binary)!.push(await oneRun(setup.home, id, binary, words));
    for (const [binary, all] of results) {
      const m = (pick: (r: Run) => number) => median(all.map(pick));
      const book = m((r) => r.book.rss);
      const open = m((r) => r.open.rss);
      const closed = m((r) => r.closed.rss);
      console.log(
        `${words} words, ${binary ?? 'this build'}, medians of ${all.length}: book open alone ${book.toFixed(0)} MB; ` +
          `dialog open ${open.toFixed(0)} MB (+${m((r) => r.open.rss - r.book.rss).toFixed(0)} MB, ${(m((r) => (r.open.rss - r.book.rss) / r.book.rss) * 100).toFixed(0)}% of the book's); ` +
          `35 s after closing ${closed.toFixed(0)} MB (+${m((r) => r.closed.rss - r.book.rss).toFixed(0)} MB); ` +
          `footprint ${m((r) => r.book.footprint).toFixed(0)} / ${m((r) => r.open.footprint).toFixed(0)} / ${m((r) => r.closed.footprint).toFixed(0)} MB`,
      );
      const growth = (pick: (r: Run) => Reading) => kindNames.map((k) => `${k} ${m((r) => pick(r).kinds[k] - r.book.kinds[k]).toFixed(0)}`).join(', ');
      console.log(`  RSS over the book's by kind (MB), dialog open: ${growth((r) => r.open)}; 35 s after closing: ${growth((r) => r.closed)}`);
    }
  } finally {
    setup.cleanup();
  }
}, 3_600_000);
