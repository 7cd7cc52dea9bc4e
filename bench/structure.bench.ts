// The plan of a book of 300 chapters, 3,000 scenes and 12,000 paragraphs in the real
// window, each figure beside its floor in the same run:
// - the plan's first render, in its default open state and with all 3,302 rows open (the
//   same book with one region below the scenes, so chapters unfold), beside the first
//   render of the plan of a one-chapter book;
// - Alt+Down on a chapter, and the first chapter dragged to the end of the book (the
//   plan's `moveRegionTo`), key or release to the updated frame, beside the frame after
//   a key that changes nothing;
// - typing with the plan open against the plan closed;
// - the goals' settle after each opening (one task that reads every place's goal), beside
//   the one-chapter book's.
// The first opening of a book has no saved index (the book was made by this benchmark
// straight through the core, as an older version or a refused index leaves it); the
// figures print the first openings apart from those that read the index the last save
// wrote, and VELNOR_BENCH_FIRSTS (default 3) copies of each long book, never opened
// before, give the first openings their own medians. As many copies more of the open book
// carry a stored caret, as a book from an older version does, so that closing it unchanged
// saves nothing: each is opened twice, and the figures print its second opening, which
// takes the index its first one wrote once it had read the tree (velnor:open:index-written),
// apart.
// Prints medians with the load average; asserts nothing about speed.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/structure.bench.ts
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { backToLibrary, openByClick, sharedHome, until } from '../tests/e2e/books';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { dragPrepare, dragRelease, makeBook, manifestOf, PARAGRAPHS, rowKey, rowsChangedBody, SCENES } from './plan-books';

const CHAPTERS = 300;
const OPENINGS = 5;
const MOVES = 12;
const DRAGS = 5;
const KEYS = 60;
const FIRSTS = Number(process.env.VELNOR_BENCH_FIRSTS ?? 3);
const longId = '7b2c3d4e-5f60-4a71-8b92-a3b4c5d6e7f8';
const openId = '8c3d4e5f-6071-4b82-9ca3-b4c5d6e7f809';
const smallId = '9d4e5f60-7182-4c93-8db4-c5d6e7f8091a';

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms over ${s.length}`;
};
const load = () => `load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`;

/**
 * The last first render of the plan, from its start to its mount, the rows it holds, and
 * whether the last opening took a saved index; split into the regions' pass, the rows'
 * derivation and the mount of the rows drawn. At an opening without the saved index the
 * panel mounts at once and its rows follow the reading of the rest of the index
 * (`velnor:plan:read`): its split then is the regions' pass and the rows after that reading,
 * and the mount of the panel alone, and `read` and `rows` say when the reading ended and the
 * rows were made (from the start; NaN when the rows were made at the mount).
 */
const firstRender = (app: VelnorApp) =>
  app.script<{ ms: number; rows: number; indexed: boolean; split: Split; read: number; rowsAt: number }>(
    `const at = (n) => performance.getEntriesByName(n).at(-1)?.startTime ?? NaN;
     const [s, r, d, m] = ['velnor:plan:start', 'velnor:plan:regions', 'velnor:plan:rows', 'velnor:plan:rendered'].map(at);
     const read = at('velnor:plan:read');
     const after = read >= s;
     const opened = performance.getEntriesByName('velnor:open:start').at(-1);
     const indexed = performance.getEntriesByName('velnor:open:indexed').some((i) => i.startTime >= opened.startTime);
     return {
       ms: m - s,
       rows: Number(document.querySelector('.plan [role="treeitem"]').getAttribute('aria-setsize')),
       indexed,
       split: after ? [r - read, d - r, m - s] : [r - s, d - r, m - d],
       read: after ? read - s : NaN,
       rowsAt: after ? d - s : NaN,
     };`,
  );

/** The regions' pass, the rows' derivation, the mount (ms). */
type Split = [number, number, number];
/** Openings that took a saved index, by title. */
const indexedOpenings = new Map<string, number>();
/** The splits of each opening's first render, by title. */
const splits = new Map<string, Split[]>();
/** At each opening whose rows followed the index's reading, its end and the rows' from the plan's start, by title. */
const readings = new Map<string, { read: number; rowsAt: number }[]>();
const describeSplits = (of: Split[]) => {
  // A build without the marks inside the render prints none.
  const m = (i: number) => {
    const xs = of.map((x) => x[i]).filter(Number.isFinite).sort((a, b) => a - b);
    return xs.length ? xs[Math.floor(xs.length / 2)].toFixed(1) : 'unmarked';
  };
  return `the regions' pass ${m(0)} ms, the rows ${m(1)}, the mount of the rows drawn ${m(2)} (medians of ${of.length})`;
};
/** An opening whose rows followed the index's reading: its split and when the reading and the rows ended. */
const describeReading = (title: string, at: number) => {
  const split = splits.get(title)?.[at];
  const reading = readings.get(title)?.[at];
  if (!split || !reading || !Number.isFinite(reading.read)) return 'its rows made at its mount';
  return `the panel's mount ${split[2].toFixed(1)} ms; the index read ${reading.read.toFixed(1)} ms after its start, then the regions' pass ${split[0].toFixed(1)} ms and the rows ${split[1].toFixed(1)}: rows made ${reading.rowsAt.toFixed(1)} ms after its start`;
};

/** The goals' settles after each opening (their one task reads every place), by title. */
const settles = new Map<string, number[]>();

/** The first settle of the goals after the last opening, its start to its end; NaN when none came within 3 s (or a build without its marks). */
async function settleAfterOpening(app: VelnorApp): Promise<number> {
  const end = Date.now() + 3000;
  for (;;) {
    const ms = await app.script<number | null>(
      `const opened = performance.getEntriesByName('velnor:open:start').at(-1).startTime;
       const start = performance.getEntriesByName('velnor:goals:settle').find((e) => e.startTime > opened);
       const done = start && performance.getEntriesByName('velnor:goals:settled').find((e) => e.startTime >= start.startTime);
       return done ? done.startTime - start.startTime : null;`,
    );
    if (ms !== null) return ms;
    if (Date.now() > end) return NaN;
    await sleep(100);
  }
}

/** Opens a book and waits for its plan to hold `rows` rows at least; answers its first render. */
async function openPlan(app: VelnorApp, title: string, rows: number): Promise<number> {
  await openByClick(app, title);
  await until(`the plan of ${title}`, () => app.script<boolean>(`return Number(document.querySelector('.plan [role="treeitem"]')?.getAttribute('aria-setsize')) >= ${rows}`), 120_000);
  const render = await firstRender(app);
  if (render.indexed) indexedOpenings.set(title, (indexedOpenings.get(title) ?? 0) + 1);
  splits.set(title, [...(splits.get(title) ?? []), render.split]);
  readings.set(title, [...(readings.get(title) ?? []), { read: render.read, rowsAt: render.rowsAt }]);
  settles.set(title, [...(settles.get(title) ?? []), await settleAfterOpening(app)]);
  return render.ms;
}

const describeSettles = (of: number[]) => {
  const xs = of.filter(Number.isFinite);
  return xs.length ? `${stats(xs)}${xs.length < of.length ? ` (${of.length - xs.length} unmarked)` : ''}` : 'unmarked';
};

/**
 * Time from an action in the page to the frame after it, the action changing nothing the
 * test waits on: to the frame's callback, and to the first task after that frame was laid
 * out and drawn (its style, layout and painting come after its callbacks).
 */
const frameAfter = (app: VelnorApp, action: string) =>
  app.driver.executeAsyncScript<{ frame: number; painted: number }>(
    `const done = arguments[0];
     const t0 = performance.now();
     ${action}
     requestAnimationFrame(() => {
       const frame = performance.now() - t0;
       setTimeout(() => done({ frame, painted: performance.now() - t0 }));
     });`,
  );

/** Time from now to the frame after the plan's row order changes, in the page. */
const frameAfterRowsChange = (app: VelnorApp, action: string) =>
  app.driver.executeAsyncScript<{ work: number; frame: number; painted: number }>(`const done = arguments[0]; ${rowsChangedBody(action)}`);

async function keyTimes(app: VelnorApp): Promise<number[]> {
  await app.script(`
    const blocks = [...document.querySelectorAll('.manuscript [data-block-type="paragraph"]')];
    const b = blocks[Math.floor(blocks.length / 2)];
    b.scrollIntoView({ block: 'center' });
    const root = document.querySelector('.manuscript [data-kelto-root]');
    root.focus();
    const range = document.createRange();
    range.setStart(b.firstChild, 3);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    window.__keys = [];
    if (!window.__keysOn) {
      window.__keysOn = true;
      let t0 = 0;
      document.addEventListener('keydown', (e) => (t0 = performance.now()), true);
      document.addEventListener('beforeinput', () => requestAnimationFrame(() => window.__keys.push(performance.now() - t0)));
    }`);
  const active = await app.driver.switchTo().activeElement();
  for (let i = 0; i < KEYS; i++) await active.sendKeys(i % 6 === 5 ? ' ' : 'e');
  await sleep(500);
  return app.script<number[]>('return window.__keys');
}

test(`the plan of ${CHAPTERS} chapters, ${CHAPTERS * SCENES} scenes and ${CHAPTERS * SCENES * PARAGRAPHS} paragraphs`, async () => {
  const home = sharedHome('structure-bench');
  const setup = await startApp({ home });
  try {
    await setup.invoke('book_create', frameBook(manifestOf(longId, 'Le Long Plan'), makeBook(CHAPTERS)));
    await setup.invoke('book_create', frameBook(manifestOf(openId, 'Le Plan Ouvert'), makeBook(CHAPTERS, true)));
    await setup.invoke('book_create', frameBook(manifestOf(smallId, 'Le Petit Plan'), makeBook(1)));
    const [long, open, resumed] = [makeBook(CHAPTERS), makeBook(CHAPTERS, true), makeBook(CHAPTERS, true, true)];
    for (let k = 1; k <= FIRSTS; k++) {
      await setup.invoke('book_create', frameBook(manifestOf(randomUUID(), `Le Long Plan ${k}`), long));
      await setup.invoke('book_create', frameBook(manifestOf(randomUUID(), `Le Plan Ouvert ${k}`), open));
      await setup.invoke('book_create', frameBook(manifestOf(randomUUID(), `Le Plan Repris ${k}`), resumed));
    }
  } finally {
    await setup.stop({ keepHome: true });
  }

  const app = await startApp({ home });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });

    // First renders, each book opened in turn: the long plan as it opens, all of it open, and the small one.
    const closed: number[] = [];
    const open: number[] = [];
    const small: number[] = [];
    console.log(`plan first renders: ${load()}`);
    for (let i = 0; i < OPENINGS; i++) {
      for (const [title, rows, into] of [
        ['Le Long Plan', CHAPTERS, closed],
        ['Le Plan Ouvert', CHAPTERS * (SCENES + 1), open],
        ['Le Petit Plan', 1, small],
      ] as const) {
        into.push(await openPlan(app, title, rows));
        await backToLibrary(app);
        await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
      }
    }
    console.log(`plan first render, every chapter open (${CHAPTERS * (SCENES + 1) + 2} rows): ${stats(open)}`);
    console.log(`plan first render, ${CHAPTERS} chapters in the default open state: ${stats(closed)}`);
    console.log(`  of which the first opening, no saved index: every chapter open ${open[0].toFixed(1)} ms, default ${closed[0].toFixed(1)} ms`);
    console.log(`    at that opening, every chapter open: ${describeReading('Le Plan Ouvert', 0)}; default: ${describeReading('Le Long Plan', 0)}`);
    console.log(`  and the later ones, from the index the last save wrote: every chapter open ${stats(open.slice(1))}; default ${stats(closed.slice(1))}`);
    console.log(`    split, every chapter open: ${describeSplits(splits.get('Le Plan Ouvert')!.slice(1))}; default: ${describeSplits(splits.get('Le Long Plan')!.slice(1))}`);
    console.log(`  the goals' settle after the opening (one task), from the index: every chapter open ${describeSettles(settles.get('Le Plan Ouvert')!.slice(1))}; default ${describeSettles(settles.get('Le Long Plan')!.slice(1))}; the first opening, no saved index: ${describeSettles(settles.get('Le Plan Ouvert')!.slice(0, 1))}, ${describeSettles(settles.get('Le Long Plan')!.slice(0, 1))}; the one-chapter book ${describeSettles(settles.get('Le Petit Plan')!)}`);
    console.log(`  floor, the plan of a one-chapter book: ${stats(small)} (${load()})`);
    console.log(`  openings that took a saved index: ${['Le Long Plan', 'Le Plan Ouvert'].map((t) => `${t} ${indexedOpenings.get(t) ?? 0} of ${OPENINGS}`).join(', ')}`);

    // First openings only: copies of the two long books never opened before.
    if (FIRSTS > 0) {
      const firstOpen: number[] = [];
      const firstClosed: number[] = [];
      for (let k = 1; k <= FIRSTS; k++) {
        for (const [title, rows, into] of [
          [`Le Long Plan ${k}`, CHAPTERS, firstClosed],
          [`Le Plan Ouvert ${k}`, CHAPTERS * (SCENES + 1), firstOpen],
          ['Le Petit Plan', 1, small],
        ] as const) {
          into.push(await openPlan(app, title, rows));
          await backToLibrary(app);
          await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
        }
      }
      console.log(`plan first render at a book's first opening (no saved index), every chapter open: ${stats(firstOpen)}`);
      console.log(`plan first render at a book's first opening (no saved index), default open state: ${stats(firstClosed)}`);
      // Those renders are the panel's mount: its rows follow the reading of the rest of the index.
      const rowsOf = (title: string) => {
        const xs = [...readings].filter(([t]) => t.startsWith(`${title} `) && / \d+$/.test(t)).flatMap(([, r]) => r.map((x) => x.rowsAt)).filter(Number.isFinite);
        return xs.length ? stats(xs) : 'made at the mount';
      };
      console.log(`  their rows, made once the rest of the index was read, from the plan's start: every chapter open ${rowsOf('Le Plan Ouvert')}; default ${rowsOf('Le Long Plan')}`);
      console.log(`  floor, the plan of a one-chapter book: ${stats(small.slice(OPENINGS))} (${load()})`);
      const copies = [...indexedOpenings].filter(([t]) => / \d+$/.test(t)).length;
      console.log(`  of those first openings, ${copies} of ${2 * FIRSTS} took a saved index`);

      // A book from an older version opened, left open until its index is written (or 10 s), closed unchanged, opened again.
      const resumedFirst: number[] = [];
      const resumedSecond: number[] = [];
      const indexWritten = () =>
        app.script<boolean>(
          `const w = performance.getEntriesByName('velnor:open:index-written').at(-1);
           return !!w && w.startTime > performance.getEntriesByName('velnor:open:start').at(-1).startTime`,
        );
      let written = 0;
      const writes: number[] = [];
      for (let k = 1; k <= FIRSTS; k++) {
        const title = `Le Plan Repris ${k}`;
        resumedFirst.push(await openPlan(app, title, CHAPTERS * (SCENES + 1)));
        const since = Date.now();
        while (Date.now() - since < 10_000 && !(await indexWritten())) await sleep(200);
        if (await indexWritten()) {
          written++;
          // From the quiet moment to the core's answer: the page writes the index, the core rewrites the file.
          writes.push(await app.script<number>(`return performance.getEntriesByName('velnor:open:index-written').at(-1).startTime - performance.getEntriesByName('velnor:open:index-writing').at(-1).startTime`));
        }
        await backToLibrary(app);
        await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
        resumedSecond.push(await openPlan(app, title, CHAPTERS * (SCENES + 1)));
        await backToLibrary(app);
        await until('the library', () => app.script<boolean>(`return !document.querySelector('.book')`));
      }
      const secondIndexed = [...indexedOpenings].filter(([t]) => t.startsWith('Le Plan Repris')).reduce((n, [, c]) => n + c, 0);
      console.log(`a book from an older version (caret stored, closed unchanged), every chapter open: first opening ${stats(resumedFirst)}; second opening ${stats(resumedSecond)} (${load()})`);
      console.log(`  its index written while open in ${written} of ${FIRSTS}${writes.length ? ` (the write, page and core: ${stats(writes)})` : ''}; openings of it that took a saved index: ${secondIndexed} of ${2 * FIRSTS}`);
    }

    // Alt+Down on a chapter, beside a key on a row that changes nothing.
    await openPlan(app, 'Le Long Plan', CHAPTERS);
    await sleep(1000);
    const moves: number[] = [];
    const works: number[] = [];
    const idle: number[] = [];
    const idlePainted: number[] = [];
    const movesPainted: number[] = [];
    console.log(`moves: ${load()}`);
    for (let i = 0; i < MOVES; i++) {
      const still = await frameAfter(app, rowKey(3 + i, 'Shift', false));
      idle.push(still.frame);
      idlePainted.push(still.painted);
      const r = await frameAfterRowsChange(app, rowKey(3 + i, 'ArrowDown', true));
      moves.push(r.frame);
      movesPainted.push(r.painted);
      works.push(r.work);
      await sleep(300);
    }
    console.log(`Alt+Down on a chapter, key to the updated frame: ${stats(moves)} (to the change: ${stats(works)}; to the frame drawn: ${stats(movesPainted)})`);
    console.log(`  the first two after the opening, key to the updated frame: ${moves.slice(0, 2).map((m) => m.toFixed(1)).join(', ')} ms; to the frame drawn: ${movesPainted.slice(0, 2).map((m) => m.toFixed(1)).join(', ')} ms`);

    // The first chapter dragged to the end of the book with pointer events of the page.
    const drags: number[] = [];
    const dragWorks: number[] = [];
    const dragsPainted: number[] = [];
    for (let i = 0; i < DRAGS; i++) {
      await app.script(`document.querySelector('.plan .list').scrollTop = 0`);
      await sleep(200);
      const ready = await app.script<boolean>(dragPrepare);
      if (!ready) {
        console.log('no drop line at the end of the book');
        break;
      }
      const still = await frameAfter(app, `document.querySelector('.plan .list').dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }));`);
      idle.push(still.frame);
      idlePainted.push(still.painted);
      const r = await frameAfterRowsChange(app, dragRelease);
      drags.push(r.frame);
      dragWorks.push(r.work);
      dragsPainted.push(r.painted);
      await sleep(500);
    }
    if (drags.length) console.log(`the first chapter dropped at the end, release to the updated frame: ${stats(drags)} (to the change: ${stats(dragWorks)}; to the frame drawn: ${stats(dragsPainted)})`);
    console.log(`  floor, a key that changes nothing to the next frame: ${stats(idle)}; to that frame drawn: ${stats(idlePainted)} (${load()})`);

    // Typing in the manuscript with the plan open, then closed.
    const typedOpen = await keyTimes(app);
    await app.script(`document.querySelector('.plan-toggle').click()`);
    await until('the plan closed', () => app.script<boolean>(`return !!document.querySelector('.plan.hidden')`));
    const typedClosed = await keyTimes(app);
    console.log(`key to next frame, plan open: ${stats(typedOpen)}`);
    console.log(`key to next frame, plan closed: ${stats(typedClosed)} (${load()})`);
  } finally {
    await app.stop();
  }
});
