// Inside the frames of the plan asked for the instant a book's text appears, at its first
// opening (no saved index), through WebKit's Timeline (the remote inspector): the book of
// 300 chapters of 10 scenes of 4 paragraphs, stored with its plan closed, is opened by a
// click on its title; in a task after the frame that first holds a screenful of its text
// (2,000 characters) the page is handed Ctrl+J; then the time from that key to the frame
// after the plan's rows are on the page, the plan's and the opening's marks from the key,
// and WebKit's records from the key to that frame (scripts, style recalculations, layouts,
// paints), each of at least 0.5 ms. Each run starts the application afresh on a copy of the
// book never opened. The key is handed to the page, not sent through the X server (the
// inspected application runs without WebDriver): book-open.bench.ts times the writer's
// own key. VELNOR_BENCH_RUNS (default 3). Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/plan-ask-timeline.bench.ts
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { LoroDoc } from 'loro-crdt';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { startInspected, until } from './heap-snapshot';
import { makeBook, manifestOf } from './plan-books';
import { describeTimeline, describeTotals, markTime, recordTimeline } from './timeline';
import { median } from './processes';

const CHAPTERS = 300;
const RUNS = Number(process.env.VELNOR_BENCH_RUNS ?? 3);

/** The page's script: opens the book, hands it Ctrl+J after the first frame with a screenful, settles with the times once the rows are drawn. */
const askAtOnce = (title: string) => `new Promise((done) => {
  const watch = new MutationObserver(() => {
    const root = document.querySelector('.manuscript [data-kelto-root]');
    if (!root || root.textContent.length < 2000) return;
    watch.disconnect();
    requestAnimationFrame(() => setTimeout(() => {
      performance.mark('bench:plan-key');
      const down = performance.now();
      (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'j', code: 'KeyJ', ctrlKey: true, bubbles: true, cancelable: true }));
      const task = performance.now() - down;
      const look = () => {
        if (!document.querySelector('.plan:not(.hidden) [role="treeitem"]')) return requestAnimationFrame(look);
        requestAnimationFrame(() => {
          performance.mark('bench:plan-frame');
          const rows = performance.now() - down;
          setTimeout(() => done({ task, rows }), 50);
        });
      };
      look();
    }, 0));
  });
  watch.observe(document.body, { childList: true, subtree: true, characterData: true });
  ${title}.click();
})`;

test('the plan asked for the instant the text appears, inside WebKit', async () => {
  const made = new LoroDoc();
  made.import(makeBook(CHAPTERS));
  made.getMap('velnor').set('planOpen', false);
  made.commit();
  const snapshot = made.export({ mode: 'snapshot' });
  const ids = Array.from({ length: RUNS }, () => randomUUID());
  // With motion: the plan slides in as a writer's does.
  const setup = await startApp({ motion: true });
  try {
    for (const id of ids) await setup.invoke('book_create', frameBook(manifestOf(id, `Le Plan ${id.slice(0, 4)}`), snapshot));
  } finally {
    await setup.stop({ keepHome: true });
  }
  const times: { task: number; rows: number }[] = [];
  try {
    for (const [i, id] of ids.entries()) {
      const { inspector: insp, stop } = await startInspected(setup.home);
      try {
        const title = `document.querySelector('.row[data-id="${id}"] .title')`;
        await until(async () => (await insp.evaluate(`!!${title}`)) === true, 30_000, 'the book in the library');
        // The engine's warm-up on the library is done, as at a click some seconds after the start.
        await until(async () => (await insp.evaluate(`performance.getEntriesByName('velnor:engine:warmed').length > 0`)) === true, 60_000, 'the warm-up');
        // The row chosen first (a click on another book's row only chooses it), and the pile at rest.
        await until(async () => (await insp.evaluate(`(() => { const row = ${title}.closest('.row'); if (!row.classList.contains('selected')) ${title}.click(); return row.classList.contains('selected'); })()`)) === true, 30_000, 'the row chosen');
        await sleep(1500);
        const asked = await recordTimeline<{ task: number; rows: number }>(insp, askAtOnce(title));
        times.push(asked.value);
        const [from, to] = [markTime(asked.records, 'bench:plan-key'), markTime(asked.records, 'bench:plan-frame')];
        const after = from === null || to === null ? asked.records : asked.records.filter((r) => (r.endTime ?? r.startTime) >= from && r.startTime <= to);
        const marks = await insp.evaluate<string>(`(() => {
          const key = performance.getEntriesByName('bench:plan-key').at(-1).startTime;
          return performance.getEntriesByType('mark').filter((m) => m.startTime >= key - 300 && /^(velnor:(open|plan|goals)|bench:)/.test(m.name)).map((m) => m.name + ' ' + (m.startTime - key).toFixed(1)).join(', ');
        })()`);
        console.log(`run ${i + 1}: the key's listeners ${asked.value.task.toFixed(1)} ms (the plan's mount follows in the microtasks of the same task); the key to the frame after the rows ${asked.value.rows.toFixed(1)} ms (load ${loadavg()[0].toFixed(1)})`);
        console.log(`  marks from the key (ms): ${marks}`);
        console.log(`  WebKit from the key to that frame: ${describeTotals(after)}`);
        console.log(`  records of at least 0.5 ms (ms from the first, +duration):\n${describeTimeline(after, 0.5).replace(/^/gm, '    ')}`);
      } finally {
        await stop();
      }
    }
    console.log(`the plan asked for the instant the text appears, first opening: the key's listeners median ${median(times.map((t) => t.task)).toFixed(1)} ms, to the frame after its rows ${median(times.map((t) => t.rows)).toFixed(1)} ms (${RUNS} runs)`);
  } finally {
    removeTree(setup.home);
  }
}, 30 * 60_000);
