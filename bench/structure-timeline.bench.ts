// Inside the frames of the plan's moves, through WebKit's Timeline (the remote inspector):
// for Alt+Down on a chapter, the first chapter dropped at the end of the book, and the
// plan's first render with every chapter open (its second opening, from the index the
// first one wrote) and the 1.5 s after it (the goals' settle), which style recalculations,
// layouts (with their root), paints (with their area) and composites WebKit runs, beside
// our scripts, and how long each takes.
// The book is the structure benchmark's: 300 chapters of 10 scenes of 4 paragraphs.
//
// The application runs without WebDriver (its session does not start beside the
// inspector's HTTP server), with its own HOME and bus, driven through Runtime.evaluate.
// VELNOR_BENCH_MOVES (default 6) moves and drags; VELNOR_BENCH_TIMELINE_ALL=1 prints every
// record of each action, not only the last one's; VELNOR_BENCH_TIMELINE_TRY runs scripts of
// one's own and prints what each repaints; VELNOR_BENCH_MARKS=<prefix> prints the page's
// marks of that prefix after each move. Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/structure-timeline.bench.ts
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { Inspector, startInspected } from './heap-snapshot';
import { dragPrepare, dragRelease, makeBook, manifestOf, rowKey, rowsChanged, SCENES } from './plan-books';
import { describeSamples, describeTimeline, describeTotals, markTime, recordTimeline, type Recording } from './timeline';
import { median } from './processes';

const CHAPTERS = 300;
const MOVES = Number(process.env.VELNOR_BENCH_MOVES ?? 6);
// Every chapter open (one region below the scenes), and the default open state.
const openId = '8c3d4e5f-6071-4b82-9ca3-b4c5d6e7f809';
const longId = '7b2c3d4e-5f60-4a71-8b92-a3b4c5d6e7f8';
const load = () => `load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`;

async function until(check: () => Promise<boolean>, ms: number, what: string): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check().catch(() => false))) {
    if (Date.now() > end) throw new Error(`${what}: not after ${ms} ms`);
    await sleep(100);
  }
}

const rows = `Number(document.querySelector('.plan [role="treeitem"]')?.getAttribute('aria-setsize'))`;

async function open(insp: Inspector, bookId: string, atLeast: number): Promise<void> {
  const row = `document.querySelector('.row[data-id="${bookId}"] .title')`;
  await until(async () => (await insp.evaluate(`!!${row}`)) === true, 30_000, 'the book in the library');
  await until(
    async () => {
      if (await insp.evaluate<boolean>(`!!document.querySelector('.book')`)) return true;
      await insp.evaluate(`${row}?.click()`);
      await sleep(300);
      return insp.evaluate<boolean>(`!!document.querySelector('.book')`);
    },
    30_000,
    'the book screen',
  );
  await until(async () => (await insp.evaluate<number>(rows)) >= atLeast, 120_000, 'the plan');
}

async function back(insp: Inspector): Promise<void> {
  await insp.evaluate(`document.querySelector('.library-button').click()`);
  await until(async () => !(await insp.evaluate<boolean>(`!!document.querySelector('.book')`)), 30_000, 'the library');
}

/** The plan's first render at the second opening of the book with every chapter open (the first has no saved index; closing it saves one). */
async function firstRender(insp: Inspector): Promise<void> {
  await open(insp, openId, CHAPTERS * (SCENES + 1));
  await sleep(2000);
  await back(insp);
  await sleep(3000);
  const opening = await recordTimeline<number>(
    insp,
    `new Promise((done) => {
      document.querySelector('.row[data-id="${openId}"] .title').click();
      const wait = () => ${rows} >= ${CHAPTERS * (SCENES + 1)} ? requestAnimationFrame(() => setTimeout(() => done(performance.now()))) : setTimeout(wait, 5);
      wait();
    })`,
    true,
  );
  const [start, rendered, opened, indexed] = await insp.evaluate<number[]>(
    `['velnor:plan:start', 'velnor:plan:rendered', 'velnor:open:start', 'velnor:open:indexed'].map((n) => performance.getEntriesByName(n).at(-1)?.startTime ?? -1)`,
  );
  console.log(`plan first render, every chapter open, ${indexed >= opened ? 'from the saved index' : 'WITHOUT a saved index'}: ${(rendered - start).toFixed(1)} ms (${load()}); the opening's WebKit totals: ${describeTotals(opening.records)}`);
  console.log(`  records of the opening of at least 1 ms:\n${describeTimeline(opening.records, 1).replace(/^/gm, '    ')}`);
  const marked = await marks(insp);
  if (marked) console.log(`  the opening's marks: ${marked}`);
  const [from, to] = [markTime(opening.records, 'velnor:plan:start'), markTime(opening.records, 'velnor:plan:rendered')];
  if (from !== null && to !== null) console.log(`  the plan's first render on the inspector's clock: ${((to - from) * 1000).toFixed(1)} ms; its script: ${describeSamples(opening.samples, from, to)}`);
  // The profiler's samples may carry another clock than the records: then the whole opening's.
  if (opening.samples.length && (from === null || to === null || !opening.samples.some((x) => x.timestamp >= from && x.timestamp <= to)))
    console.log(`  the opening's script, every sample: ${describeSamples(opening.samples, -Infinity, Infinity, 60)}`);
  // What comes after it, while the writer meets the book: the goals' settle (400 ms after
  // the book's count) and the rest of the opening's late work, each task of at least 3 ms.
  const after = await recordTimeline<number>(insp, `new Promise((done) => setTimeout(() => done(performance.now()), 1500))`);
  const longest = after.records.reduce((m, r) => Math.max(m, ((r.endTime ?? r.startTime) - r.startTime) * 1000), 0);
  console.log(`  the 1.5 s after the first render: longest record ${longest.toFixed(1)} ms; WebKit totals: ${describeTotals(after.records)}; records of at least 3 ms:\n${describeTimeline(after.records, 3).replace(/^/gm, '    ')}`);
  const settle = await insp.evaluate<number>(
    `(() => { const s = performance.getEntriesByName('velnor:goals:settle').at(-1), d = performance.getEntriesByName('velnor:goals:settled').at(-1); return s && d && d.startTime >= s.startTime ? d.startTime - s.startTime : -1; })()`,
  );
  console.log(`  the goals' settle after the opening: ${settle < 0 ? 'unmarked' : `${settle.toFixed(1)} ms`}`);
  await sleep(500);
  await back(insp);
}

interface Timed {
  work: number;
  frame: number;
  painted: number;
}

/** With VELNOR_BENCH_MARKS, the page's marks of that prefix since the last call, each with its time from the first (then cleared). */
async function marks(insp: Inspector): Promise<string> {
  const prefix = process.env.VELNOR_BENCH_MARKS;
  if (!prefix) return '';
  return insp.evaluate<string>(`(() => {
    const m = performance.getEntriesByType('mark').filter((e) => e.name.startsWith(${JSON.stringify(prefix)}));
    for (const e of m) performance.clearMarks(e.name);
    return m.map((e, i) => e.name + ' +' + (i ? e.startTime - m[i - 1].startTime : 0).toFixed(1)).join(', ');
  })()`);
}

function report(what: string, runs: Recording<Timed>[]): void {
  const m = (f: (t: Timed) => number) => median(runs.map((r) => f(r.value))).toFixed(1);
  console.log(`${what}: to the change ${m((t) => t.work)} ms, to the frame callback ${m((t) => t.frame)} ms, to the frame drawn ${m((t) => t.painted)} ms (medians of ${runs.length}, ${load()})`);
  runs.forEach((r, i) => console.log(`  ${i + 1}: ${r.value.painted.toFixed(1)} ms drawn; ${describeTotals(r.records)}`));
  const shown = process.env.VELNOR_BENCH_TIMELINE_ALL ? runs : runs.slice(-1);
  for (const r of shown) console.log(`  records of one (ms from the first, +duration):\n${describeTimeline(r.records).replace(/^/gm, '    ')}`);
  // The first one after the opening, and a later one: our script's first run against its warm one.
  for (const [k, r] of [[1, runs[0]], [runs.length, runs.at(-1)!]] as const) if (r.samples.length) console.log(`  script of ${k}: ${describeSamples(r.samples)}`);
  // The samples are sparse: those of every run but the first, together, say where a warm one's script goes.
  const warm = runs.slice(1).flatMap((r) => r.samples);
  if (warm.length) console.log(`  script of runs 2 to ${runs.length} together: ${describeSamples(warm)}`);
}

test('the plan moves and first render, inside WebKit', async () => {
  const setup = await startApp();
  try {
    await setup.invoke('book_create', frameBook(manifestOf(openId, 'Le Plan Ouvert'), makeBook(CHAPTERS, true)));
    await setup.invoke('book_create', frameBook(manifestOf(longId, 'Le Long Plan'), makeBook(CHAPTERS)));
  } finally {
    await setup.stop({ keepHome: true });
  }
  const home = setup.home;
  // VELNOR_BENCH_APP_ENV (JSON) adds to the application's environment, e.g. another renderer.
  const { inspector: insp, stop } = await startInspected(home, JSON.parse(process.env.VELNOR_BENCH_APP_ENV ?? '{}') as Record<string, string>);
  try {
    await sleep(3000);

    if (!process.env.VELNOR_BENCH_TIMELINE_TRY) await firstRender(insp);
    await open(insp, longId, CHAPTERS);
    await sleep(2000);

    // What a change repaints: VELNOR_BENCH_TIMELINE_TRY holds scripts parted by ";;", each run in turn.
    for (const change of (process.env.VELNOR_BENCH_TIMELINE_TRY ?? '').split(';;').filter((c) => c.trim())) {
      // A script may leave a note for the log in window.__tryNote.
      const tried = await recordTimeline<{ ms: number; note?: string }>(
        insp,
        `new Promise((done) => { window.__tryNote = undefined; const t0 = performance.now(); ${change}; requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0, note: window.__tryNote }))); })`,
      );
      console.log(`tried ${change}: ${tried.value.ms.toFixed(1)} ms to the frame drawn${tried.value.note ? ` (${tried.value.note})` : ''}; ${describeTotals(tried.records)}\n${describeTimeline(tried.records, 0.5).replace(/^/gm, '    ')}`);
      await sleep(300);
    }

    await marks(insp);
    const moves: Recording<Timed>[] = [];
    for (let i = 0; i < MOVES; i++) {
      moves.push(await recordTimeline<Timed>(insp, rowsChanged(rowKey(3 + i, 'ArrowDown', true)), true));
      const marked = await marks(insp);
      if (marked) console.log(`Alt+Down ${i + 1}, marks: ${marked}`);
      await sleep(300);
    }
    report('Alt+Down on a chapter', moves);

    const drags: Recording<Timed>[] = [];
    for (let i = 0; i < MOVES; i++) {
      await insp.evaluate(`document.querySelector('.plan .list').scrollTop = 0`);
      await sleep(200);
      let ready = await insp.evaluate<boolean>(`(() => { ${dragPrepare} })()`);
      // The rows at the end are drawn after the list's scroll event: aim again once they are.
      for (let k = 0; k < 20 && !ready; k++) {
        await sleep(100);
        ready = await insp.evaluate<boolean>(`window.dispatchEvent(new PointerEvent('pointermove', window.__dropAt)), !!document.querySelector('.plan .drop-line')`);
      }
      if (!ready) throw new Error('no drop line at the end of the book');
      drags.push(await recordTimeline<Timed>(insp, rowsChanged(dragRelease), true));
      const marked = await marks(insp);
      if (marked) console.log(`drag ${i + 1}, marks: ${marked}`);
      await sleep(500);
    }
    report('the first chapter dropped at the end', drags);

    const floor: Recording<Timed>[] = [];
    for (let i = 0; i < MOVES; i++) {
      floor.push(await recordTimeline<Timed>(insp, `new Promise((done) => { const t0 = performance.now(); ${rowKey(3 + i, 'Shift', false)} requestAnimationFrame(() => { const frame = performance.now() - t0; setTimeout(() => done({ work: 0, frame, painted: performance.now() - t0 })); }); })`));
      await sleep(200);
    }
    report('floor, a key that changes nothing', floor);
  } finally {
    await stop();
    removeTree(home);
  }
}, 20 * 60_000);
