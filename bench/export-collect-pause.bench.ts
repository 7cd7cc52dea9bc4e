// The pause of a full collection of the page's script heap with the export dialog open
// and its whole preview shown, in the real window, over books of 250,000 and 1,000,000
// words (bench/export-book.ts): the preview is scrolled a little every frame while the
// page asks the shell for the collection (`page_collect_garbage`), and the frames before,
// during and after it are timed, beside the time from the ask to the answer and the web
// processes' RSS before and 3 s after it. Where the build has a long book's heap
// collected once its preview is shown, the reading comes 5 s after that one: its pause
// is the same (the live heap is marked either way), and the RSS shows what a second one
// would still give back. Each run starts the
// application afresh, once per binary in turn (VELNOR_BENCH_AGAINST names a second
// binary). Medians of VELNOR_BENCH_RUNS (default 3). Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-collect-pause.bench.ts
// VELNOR_BENCH_WORDS=250000 reads one size alone.
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { bookAtRest, exportBook, exportBookHome } from './export-book';
import { addKinds, helpersOf, kindsOf } from './memory-kinds';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const sizes = process.env.VELNOR_BENCH_WORDS ? [Number(process.env.VELNOR_BENCH_WORDS)] : [250_000, 1_000_000];
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];

function webRss(root: number): number {
  const { web } = helpersOf(root);
  return addKinds(web.map(kindsOf)).totalRss;
}

const shownPages = `return (() => {
  const pages = document.querySelector('.export .pages');
  const img = pages?.querySelector('[data-page="0"] img');
  return !!(pages && pages.getAttribute('aria-busy') === 'false' && img && img.complete && img.naturalWidth > 0);
})()`;

// Frames for 1 s, the collection asked, frames for 1 s after its answer; the preview
// scrolled 12 px a frame throughout, as a slow wheel would.
const measure = `return (async () => {
  const table = document.querySelector('.export .table');
  const frames = [];
  let running = true;
  const frame = (now) => {
    frames.push(now);
    if (table) table.scrollTop += 12;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  await new Promise((r) => setTimeout(r, 1000));
  const asked = performance.now();
  await window.__VELNOR__.invoke('page_collect_garbage');
  const answered = performance.now();
  await new Promise((r) => setTimeout(r, 1000));
  running = false;
  return { frames, asked, answered };
})()`;

interface Run {
  answer: number;
  longestBefore: number;
  longestDuring: number;
  longestAfter: number;
  before: number;
  after: number;
}

function longestGap(frames: number[], from: number, to: number): number {
  let longest = 0;
  for (let i = 1; i < frames.length; i++) if (frames[i] > from && frames[i - 1] < to) longest = Math.max(longest, frames[i] - frames[i - 1]);
  return longest;
}

async function oneRun(home: string, id: string, binary: string | undefined, words: number): Promise<Run> {
  const app = await bookAtRest(home, id, binary);
  try {
    await sleep(3000);
    await app.script(`document.querySelector('.export-button').click()`);
    await pageUntil(app, 'the whole preview', shownPages, 300_000, 100);
    await sleep(5000);
    const before = webRss(app.pid);
    const { frames, asked, answered } = await app.script<{ frames: number[]; asked: number; answered: number }>(measure);
    await sleep(3000);
    const after = webRss(app.pid);
    const run = {
      answer: answered - asked,
      longestBefore: longestGap(frames, asked - 1000, asked),
      longestDuring: longestGap(frames, asked, answered),
      longestAfter: longestGap(frames, answered, answered + 1000),
      before,
      after,
    };
    console.log(
      `${words} words, ${binary ?? 'this build'}: asked → answered ${run.answer.toFixed(0)} ms; longest frame before ${run.longestBefore.toFixed(0)} ms, ` +
        `during ${run.longestDuring.toFixed(0)} ms, after ${run.longestAfter.toFixed(0)} ms; web RSS ${before.toFixed(0)} → ${after.toFixed(0)} MB; load ${loadavg()[0].toFixed(1)}`,
    );
    return run;
  } finally {
    await app.stop({ keepHome: true });
  }
}

test.each(sizes)("a collection's pause with the export dialog open over a book of %i words", async (words) => {
  const id = '5d1c7a2e-3b4f-4e8a-9c6d-2f1e0a9b8c7d';
  const setup = await exportBookHome(exportBook(words), words, id);
  const results = new Map<string | undefined, Run[]>(binaries.map((b) => [b, []]));
  try {
    for (let i = 0; i < runs; i++) for (const binary of binaries) results.get(binary)!.push(await oneRun(setup.home, id, binary, words));
    for (const [binary, all] of results) {
      const m = (pick: (r: Run) => number) => median(all.map(pick)).toFixed(0);
      console.log(
        `${words} words, ${binary ?? 'this build'}, medians of ${all.length}: asked → answered ${m((r) => r.answer)} ms; longest frame before ${m((r) => r.longestBefore)} ms, ` +
          `during ${m((r) => r.longestDuring)} ms, after ${m((r) => r.longestAfter)} ms; web RSS ${m((r) => r.before)} → ${m((r) => r.after)} MB`,
      );
    }
  } finally {
    setup.cleanup();
  }
}, 3_600_000);
