// Inside the pile's pause before an opening, through WebKit's Timeline (the remote
// inspector): the 12,750-block manuscript opened by a real click on its row (xdotool)
// with the pile drawn and motion on, each opening in a fresh process: the first without
// a saved index, the next ones from the index the one before wrote. For each it prints
// the opening's steps (our marks, from the pause's start) and every record of at least
// 1 ms from 100 ms into the pause to its end: what kept the end waiting when it ran late.
// VELNOR_BENCH_RUNS openings (default 3). Prints figures; asserts nothing.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/pause-timeline.bench.ts
import { randomUUID } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { startInspected, until } from './heap-snapshot';
import { manuscriptWithJournal } from './manuscript';
import { describeTimeline, flatten, recordTimeline } from './timeline';

test('the pile’s pause before an opening, inside WebKit', async () => {
  const { snapshot } = manuscriptWithJournal(0);
  const setup = await startApp({ motion: true });
  const home = setup.home;
  const id = randomUUID();
  await setup.invoke('book_create', frameBook({ format: 1, schema: 3, id, title: 'Le Long Hiver', words: 250_000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, snapshot));
  await setup.stop({ keepHome: true });
  const title = `document.querySelector('.row[data-id="${id}"] .title')`;
  try {
    for (let i = 0; i < Number(process.env.VELNOR_BENCH_RUNS ?? 3); i++) {
      const { inspector: insp, stop } = await startInspected(home);
      try {
        await until(async () => (await insp.evaluate(`!!${title}`)) === true, 30_000, 'the book’s row');
        await until(async () => (await insp.evaluate(`performance.getEntriesByName('velnor:engine:warmed').length > 0`)) === true, 30_000, 'the warm-up');
        await until(async () => (await insp.evaluate(`(() => { const el = ${title}; if (!el.closest('.row').classList.contains('selected')) el.click(); return el.closest('.row').classList.contains('selected'); })()`)) === true, 30_000, 'the row chosen');
        // The pile turns to the chosen book; the press comes once it rests.
        await sleep(2000);
        const at = await insp.evaluate<{ x: number; y: number }>(`(() => { const box = ${title}.getBoundingClientRect(); return { x: Math.round(window.screenX + box.left + Math.min(40, box.width / 2)), y: Math.round(window.screenY + box.top + box.height / 2) }; })()`);
        spawnSync('xdotool', ['mousemove', String(at.x), String(at.y)]);
        await sleep(400);
        // The press comes once the recording has started.
        setTimeout(() => spawnSync('xdotool', ['click', '1']), 1500);
        const rec = await recordTimeline<number>(
          insp,
          `new Promise((done) => {
            const ready = () => !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]');
            const wait = () => (ready() ? requestAnimationFrame(() => setTimeout(() => done(1))) : setTimeout(wait, 5));
            wait();
          })`,
        );
        const marks = flatten(rec.records).filter(({ record }) => record.type === 'TimeStamp' && String(record.data?.message ?? '').startsWith('velnor:open:')).map(({ record }) => record);
        const t0 = marks.find((m) => m.data!.message === 'velnor:open:pause')?.startTime ?? marks[0]?.startTime ?? 0;
        const markAt = (n: string) => marks.find((m) => m.data!.message === n)?.startTime;
        console.log(`run ${i + 1}${markAt('velnor:open:indexed') ? ' (indexed)' : ''}: ${marks.map((m) => `${String(m.data!.message).slice(12)} ${((m.startTime - t0) * 1000).toFixed(0)}`).join(', ')}`);
        const paused = markAt('velnor:open:paused');
        if (paused) {
          const from = t0 + 0.1;
          const inside = rec.records.filter((r) => (r.endTime ?? r.startTime) > from && r.startTime < paused);
          console.log(`  from 100 ms into the pause to its end:\n${describeTimeline(inside, 1).replace(/^/gm, '    ')}`);
        }
        // The opening's save writes the index the next opening takes.
        await sleep(6000);
      } finally {
        await stop();
      }
    }
  } finally {
    removeTree(home);
  }
}, 20 * 60_000);
