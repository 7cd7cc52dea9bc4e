// Opening the 12,750-block manuscript (250,000 words) in the real application as the
// writer feels it: from the `mousedown` of the activating click on its row in the library
// (a real pointer click through the X server, the row chosen before) to the frame after
// the manuscript holds a screenful of text (2,000 characters), with the pile's pause
// before the opening reported apart. Each run times, each in a freshly started process
// with the pile drawn (motion on), the book's first opening (no saved index) and its
// next one (from the index that opening wrote), each beside MiniBrowser's start just
// before it, with the load average; then the resident memory with the book open and the
// engine's floor. A second test times the plan's first render at a book's first opening
// (no saved index), from the writer's Ctrl+J to the frame after its rows are drawn, asked
// at once after the first screen and 3 s later, beside its goal and the same render at the
// next opening (from the saved index). VELNOR_BENCH_RUNS (default 5); VELNOR_BENCH_AGAINST names a second
// binary (an earlier build) that takes turns with this one in each run. Prints figures;
// asserts nothing.
//   DISPLAY=:19 npx vitest run --config bench/vitest.config.ts bench/book-open.bench.ts
import { randomUUID } from 'node:crypto';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoroDoc } from 'loro-crdt';
import { test } from 'vitest';
import { build } from 'vite';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { activateWindow, keys } from '../tests/e2e/writer';
import { crdtBuildOptions } from '../tools/crdt-build';
import { manuscriptWithJournal } from './manuscript';
import { makeBook } from './plan-books';
import { openDelayMs, pressOpening, type Press } from './press-opening';
import { breakdownOf, describeKinds, list, median, memoryOf } from './processes';
import { miniBrowserDriver, miniBrowserPagePid, miniBrowserStart, serveFolder } from './pages';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const words = 250_000;
const load = () => loadavg()[0];
/** The binaries compared, alternating in each run: VELNOR_BIN's (or the build's), and VELNOR_BENCH_AGAINST's when given. */
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];

/** The steps as "name ms" from the press, in their order. */
const describeMarks = (marks: Record<string, number>) =>
  Object.entries(marks)
    .sort((a, b) => a[1] - b[1])
    .map(([k, v]) => `${k} ${v.toFixed(0)}`)
    .join(', ');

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

interface Figures {
  /** The closed plan's first render, from its start to its mount (ms). */
  plan: number[];
  total: number[];
  less: number[];
  shown: number[];
  pause: number[];
  mini: number[];
  load: number[];
  shares: Map<string, number[]>;
}

const figures = (): Figures => ({ plan: [], total: [], less: [], shown: [], pause: [], mini: [], load: [], shares: new Map() });

/** Adds one press to `into`, with MiniBrowser's start just before it; prints its line. */
function take(into: Figures, which: string, run: number, press: Press, mini: number, loadAt: number): void {
  into.total.push(press.total);
  into.less.push(press.total - (press.pause > 0 ? openDelayMs : 0));
  into.shown.push(press.shown - (press.pause > 0 ? openDelayMs : 0));
  into.pause.push(press.pause);
  into.mini.push(mini);
  into.load.push(loadAt);
  let before = 0;
  for (const [step, at] of Object.entries(press.marks).sort((a, b) => a[1] - b[1])) {
    into.shares.set(step, [...(into.shares.get(step) ?? []), at - before]);
    before = at;
  }
  into.shares.set('to a screenful', [...(into.shares.get('to a screenful') ?? []), press.total - before]);
  console.log(
    `run ${run}, ${which}: ${press.total.toFixed(0)} ms with the pause, ${into.less.at(-1)!.toFixed(0)} ms less its ${openDelayMs} ms (${(into.less.at(-1)! / mini).toFixed(2)}× MiniBrowser's ${mini.toFixed(0)} ms; its first text ${into.shown.at(-1)!.toFixed(0)} ms less the pause; load ${loadAt.toFixed(1)}; the pause ran ${press.pause.toFixed(0)} ms; the mousedown heard after ${press.heard.toFixed(0)} ms); steps from the press: ${describeMarks(press.marks)}`,
  );
}

function summary(which: string, f: Figures): void {
  const ratios = f.less.map((x, i) => x / f.mini[i]);
  console.log(
    `${which}: median ${median(f.less).toFixed(0)} ms less the pause's ${openDelayMs} ms (${median(ratios).toFixed(2)}× MiniBrowser's start, pairs ${ratios.map((r) => r.toFixed(2)).join(', ')}), ${median(f.total).toFixed(0)} ms with it; the first frame with text ${median(f.shown).toFixed(0)} ms less the pause; the pause ran ${median(f.pause).toFixed(0)} ms; MiniBrowser ${median(f.mini).toFixed(0)} ms; load ${list(f.load)}`,
  );
  console.log(`  each step's share (median ms, from the mark before it): ${[...f.shares].map(([k, v]) => `${k} ${median(v).toFixed(0)}`).join(', ')}`);
  console.log(`  the closed plan's first render (its start to its mount): median ${median(f.plan).toFixed(0)} ms (runs: ${list(f.plan)})`);
}

test('opening the 12,750-block manuscript from the press on its row', async () => {
  const { snapshot } = manuscriptWithJournal(0);
  console.log(`book: ${(snapshot.length / 1e6).toFixed(1)} MB snapshot`);
  // The pile is drawn and the pause taken as on the writer's desktop: motion on from the first start.
  const setup = await startApp({ motion: true });
  const home = setup.home;
  await setup.stop({ keepHome: true });
  // One set of figures for each binary; the binaries take turns within each run.
  const sets = binaries.map((binary) => ({ binary, name: binary ?? 'this build', first: figures(), saved: figures(), web: [] as number[], kinds: '' }));
  try {
    for (let i = 0; i < runs; i++) {
      for (const set of sets) {
        const { binary } = set;
        const id = randomUUID();
        const maker = await startApp({ home, motion: true, binary });
        try {
          const manifest = { format: 1, schema: 3, id, title: 'Le Long Hiver', words, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2099-01-01T00:00:00.000Z' };
          await maker.invoke('book_create', frameBook(manifest, snapshot));
        } finally {
          await maker.stop({ keepHome: true });
        }
        for (const [which, into] of [
          ['first opening, no saved index', set.first],
          ['opening after a save, from the saved index', set.saved],
        ] as const) {
          const mini = await miniBrowserStart();
          const loadAt = load();
          const app = await startApp({ home, motion: true, binary });
          try {
            const press = await pressOpening(app, id);
            take(into, `${set.name}, ${which}`, i + 1, press, mini, loadAt);
            // The closed plan's first render, made by the book view (this book has no places: its rows are none).
            const plan = await pageUntil<number>(
              app,
              'the plan’s first render',
              `const s = performance.getEntriesByName('velnor:plan:start').at(-1), r = performance.getEntriesByName('velnor:plan:rendered').at(-1); return s && r && r.startTime >= s.startTime ? r.startTime - s.startTime : null`,
              20_000,
            );
            into.plan.push(plan);
            if (into === set.first) {
              // The opening's first save (its region types written) or, without one, its own
              // writing of the index once the writer pauses, leaves the index the next one takes.
              await pageUntil(app, 'the index written', `return performance.getEntriesByName('velnor:open:index-written').length > 0 || (performance.getEntriesByName('velnor:save:send').length > 0 && document.querySelector('.status[data-status]')?.dataset.status === 'saved')`, 60_000);
              await sleep(2000);
            } else {
              if (press.marks.indexed === undefined) console.log(`  (run ${i + 1}: this opening did not take the saved index)`);
              await sleep(3000);
              set.web.push(memoryOf(app.pagePid!).rss);
              set.kinds = describeKinds(breakdownOf(app.pagePid!));
            }
          } finally {
            await app.stop({ keepHome: true });
          }
        }
      }
    }
    for (const set of sets) {
      summary(`${set.name}, first opening, no saved index`, set.first);
      summary(`${set.name}, opening after a save, from the saved index`, set.saved);
      console.log(`${set.name}, web process with the book open: median ${median(set.web).toFixed(0)} MB (runs: ${list(set.web)}); last run by kind: ${set.kinds}`);
    }
    console.log(`the engine's floor, MiniBrowser with the CRDT engine, the book's document and its first screen: ${await engineFloor(snapshot)}`);
  } finally {
    setup.cleanup();
  }
}, 60 * 60_000);

/** A book of places for the plan: 300 chapters of 10 scenes of 4 paragraphs (15,300 blocks). */
const planChapters = 300;
/** The plan's first render the goal asks for (ms). */
const planGoalMs = 50;

interface PlanAsk {
  /** From the key's own time to the frame after the plan's rows are on the page (ms). */
  rows: number;
  /** From the key to the frame after the plan itself is on the page (ms). */
  panel: number;
}

/**
 * The writer asks for the plan (Ctrl+J through the X server, the book's window focused):
 * the times from the keydown to the frame after the panel shows, and to the frame after
 * its rows are on the page.
 */
async function askPlan(app: VelnorApp): Promise<PlanAsk> {
  await app.script(`
    window.__plan = null;
    addEventListener('keydown', function asked(e) {
      if (e.code !== 'KeyJ') return;
      removeEventListener('keydown', asked, { capture: true });
      const down = e.timeStamp;
      let panel = null;
      const look = () => {
        if (panel === null && document.querySelector('.plan:not(.hidden)')) {
          panel = -1;
          requestAnimationFrame(() => (panel = performance.now() - down));
        }
        if (document.querySelector('.plan:not(.hidden) [role="treeitem"]')) {
          requestAnimationFrame(() => (window.__plan = { rows: performance.now() - down, panel }));
          return;
        }
        requestAnimationFrame(look);
      };
      look();
    }, { capture: true });`);
  activateWindow(app);
  keys('ctrl+j');
  return pageUntil<PlanAsk>(app, 'the plan’s rows', `return window.__plan`, 60_000);
}

test('the plan’s first render at a first opening, asked for by the writer', async () => {
  // Opened with the plan closed: the writer asks for it.
  const made = new LoroDoc();
  made.import(makeBook(planChapters));
  made.getMap('velnor').set('planOpen', false);
  made.commit();
  const snapshot = made.export({ mode: 'snapshot' });
  const setup = await startApp({ motion: true });
  const home = setup.home;
  await setup.stop({ keepHome: true });
  const sets = binaries.map((binary) => ({ binary, name: binary ?? 'this build', atOnce: [] as PlanAsk[], later: [] as PlanAsk[], saved: [] as PlanAsk[], loads: [] as number[] }));
  const line = (what: string, a: PlanAsk) => `${what}: rows ${a.rows.toFixed(0)} ms, the panel ${a.panel.toFixed(0)} ms`;
  try {
    for (let i = 0; i < runs; i++) {
      for (const set of sets) {
        const { binary } = set;
        const [fresh, rested] = [randomUUID(), randomUUID()];
        const maker = await startApp({ home, motion: true, binary });
        try {
          for (const id of [fresh, rested]) {
            const manifest = { format: 1, schema: 3, id, title: `Le Plan ${id.slice(0, 4)}`, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2099-01-01T00:00:00.000Z' };
            await maker.invoke('book_create', frameBook(manifest, snapshot));
          }
        } finally {
          await maker.stop({ keepHome: true });
        }
        set.loads.push(load());
        // Asked for as soon as the first screen of text is drawn, then, in another first
        // opening, 3 s later; then that book's next opening, from the index its first one wrote.
        for (const [id, into, wait] of [
          [fresh, set.atOnce, 0],
          [rested, set.later, 3000],
          [rested, set.saved, 0],
        ] as const) {
          const app = await startApp({ home, motion: true, binary });
          try {
            await pressOpening(app, id);
            if (wait) await sleep(wait);
            const asked = await askPlan(app);
            into.push(asked);
            console.log(`run ${i + 1}, ${set.name}, ${line(into === set.atOnce ? 'first opening, at once' : into === set.later ? 'first opening, 3 s after' : 'after a save, at once', asked)} (load ${load().toFixed(1)})`);
            if (into === set.later) {
              // Closed again, so that the next opening shows it closed too; that change is saved with the index.
              keys('ctrl+j');
              await pageUntil(app, 'the plan closed', `return !!document.querySelector('.plan.hidden')`);
              await sleep(500);
              await pageUntil(app, 'the index saved', `return performance.getEntriesByName('velnor:save:send').length > 0 && document.querySelector('.status[data-status]')?.dataset.status === 'saved'`, 60_000);
              await sleep(1000);
            }
          } finally {
            await app.stop({ keepHome: true });
          }
        }
      }
    }
    for (const set of sets) {
      const m = (of: PlanAsk[], k: keyof PlanAsk) => median(of.map((a) => a[k])).toFixed(0);
      console.log(
        `${set.name}, the plan's first render of ${planChapters} chapters (goal ${planGoalMs} ms; floor: after a save, from the saved index, rows ${m(set.saved, 'rows')} ms): first opening asked at once, rows ${m(set.atOnce, 'rows')} ms (the panel ${m(set.atOnce, 'panel')}); asked 3 s after, rows ${m(set.later, 'rows')} ms (the panel ${m(set.later, 'panel')}); load ${list(set.loads)}`,
      );
    }
  } finally {
    setup.cleanup();
  }
}, 60 * 60_000);
