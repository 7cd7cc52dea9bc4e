// The library page's own work from its mount to the painted mark, inside WebKit, through
// its Timeline (the remote inspector): the page loaded again in a running application (the
// inspector attaches only to a page that exists, so this is a reload, not a start; the
// process is warm, the order of the work the same), once over an empty library and once
// over a library holding a book, VELNOR_BENCH_RUNS reloads (default 2) of each. Prints
// each reload's records of at least 0.2 ms and every rendering step between the two
// marks: the script's style and layout, the frames, their paints. Asserts nothing.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/library-frames.bench.ts
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { startInspected, type Inspector } from './heap-snapshot';
import { manuscriptDoc } from './manuscript';
import { flatten, type TimelineRecord } from './timeline';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 2);
const rendering = new Set(['RenderingFrame', 'Paint', 'Layout', 'RecalculateStyles', 'Composite', 'FireAnimationFrame']);

/** The Timeline's records of one reload of the page, until its painted mark has surely passed. */
async function reloadRecords(inspector: Inspector): Promise<TimelineRecord[]> {
  const records: TimelineRecord[] = [];
  const off = inspector.on('Timeline.eventRecorded', (p) => records.push(p.record as TimelineRecord));
  try {
    await inspector.call('Page.enable').catch(() => undefined);
    await inspector.call('Timeline.enable').catch(() => undefined);
    await inspector.call('Timeline.setInstruments', { instruments: ['Timeline'] }).catch(() => undefined);
    await inspector.call('Timeline.start', { maxCallStackDepth: 0 });
    // The answer may never come: the page it was asked of goes away.
    await inspector.evaluate('setTimeout(() => location.reload(), 20); 1').catch(() => undefined);
    await sleep(2500);
    await inspector.call('Timeline.stop');
    await sleep(500);
  } finally {
    off();
  }
  return records;
}

/** The records from the mount's mark to the painted one, in ms from the mount. */
function describeMountToPaint(records: TimelineRecord[]): string {
  const flat = flatten(records);
  const mark = (name: string) => flat.find(({ record }) => record.type === 'TimeStamp' && record.data?.message === name)?.record.startTime;
  const [mounted, painted] = [mark('velnor:start:mounted'), mark('velnor:start:painted')];
  if (mounted === undefined || painted === undefined) return '  (the marks were not recorded)';
  const lines = [`  mounted → painted ${((painted - mounted) * 1000).toFixed(1)} ms`];
  for (const { record: r, depth } of flat) {
    if (r.startTime < mounted || r.startTime > painted) continue;
    const ms = ((r.endTime ?? r.startTime) - r.startTime) * 1000;
    if (ms < 0.2 && r.type !== 'TimeStamp' && !rendering.has(r.type)) continue;
    const what = r.type === 'TimeStamp' ? String(r.data?.message ?? '') : r.type === 'RenderingFrame' ? String(r.data?.name ?? '') : '';
    lines.push(`  ${'  '.repeat(depth)}${((r.startTime - mounted) * 1000).toFixed(1)} +${ms.toFixed(2)} ${r.type} ${what}`.trimEnd());
  }
  return lines.join('\n');
}

test('the library page from its mount to its painted mark, inside WebKit', async () => {
  for (const withBook of [false, true]) {
    const setup = await startApp();
    const home = setup.home;
    if (withBook) {
      const now = new Date().toISOString();
      const manifest = { format: 1, schema: 3, id: randomUUID(), title: 'Memory', words: 0, createdAt: now, updatedAt: now };
      await setup.invoke('book_create', frameBook(manifest, manuscriptDoc(1).export({ mode: 'snapshot' })));
    }
    await setup.stop({ keepHome: true });
    const { inspector, stop } = await startInspected(home);
    try {
      await sleep(3000);
      for (let i = 0; i < runs; i++) {
        const records = await reloadRecords(inspector);
        console.log(`${withBook ? 'a library holding a book' : 'an empty library'}, reload ${i + 1} (load ${loadavg().map((l) => l.toFixed(1)).join(' ')}):\n${describeMountToPaint(records)}`);
      }
    } finally {
      await stop();
      removeTree(home);
    }
  }
}, 10 * 60_000);
