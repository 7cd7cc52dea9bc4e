// The second start of a writer's library: a home holding a book of 80,000 words, whose
// pile and figures the first screen shows, started again and again; launch to the
// library's first paint and the page's own steps from its navigation (the same marks as
// window.bench.ts), and the figures the painted screen showed. VELNOR_BENCH_RUNS second
// starts (default 6) of each binary, VELNOR_BIN's (or the build's) and
// VELNOR_BENCH_AGAINST's when given, taking turns. After each start, the time a number
// formatter takes to make: about 10 ms in a page that has made none, which tells whether
// the start paid for one (a difference the launch's own noise hides on a loaded machine).
// Prints figures; asserts nothing.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/library-start.bench.ts
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { ensureWindowManager, removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { manuscriptDoc } from './manuscript';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 6);
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];
const WORDS = 80_000;
const steps = ['parsed', 'code', 'started', 'mounted', 'first content', 'painted'] as const;

interface Start {
  painted: number;
  steps: number[];
  figures: string;
  /** Making a number formatter once the screen is painted, ms. */
  formatter: number;
}

/** A home whose library holds one book of `WORDS` words, shown by the library at its start. */
async function writersHome(binary: string | undefined): Promise<string> {
  const doc = manuscriptDoc(4);
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  const now = new Date().toISOString();
  const manifest = { format: 1, schema: 3, id: randomUUID(), title: 'Le Long Hiver', words: WORDS, createdAt: now, updatedAt: now };
  const setup = await startApp({ binary });
  try {
    await setup.invoke('book_create', frameBook(manifest, doc.export({ mode: 'snapshot' })));
  } finally {
    await setup.stop({ keepHome: true });
  }
  return setup.home;
}

async function startOf(app: VelnorApp): Promise<Start> {
  // The marks of the start, read once the frame after the first paint has begun.
  for (let i = 0; i < 250; i++) {
    if (await app.script<boolean>('return performance.getEntriesByName("velnor:start:painted").length > 0')) break;
    await sleep(20);
  }
  const [origin, marks, figures] = await app.script<[number, number[], string]>(`
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
    const n = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return [performance.timeOrigin,
      [n ? n.domInteractive : NaN, at('velnor:start:code'), at('velnor:start:started'), at('velnor:start:mounted'), paint ? paint.startTime : NaN, at('velnor:start:painted')],
      document.querySelector('.pile-stage .figures')?.textContent ?? ''];
  `);
  const formatter = await app.script<number>(`const t = performance.now(); new Intl.NumberFormat(document.documentElement.lang || 'en').format(80000); return performance.now() - t;`);
  return { painted: origin + marks[5] - app.launchedAt, steps: marks, figures, formatter };
}

test(`second starts of a library holding a book of ${WORDS.toLocaleString('en')} words`, async () => {
  ensureWindowManager();
  const homes = new Map<string | undefined, string>();
  const starts = new Map<string | undefined, Start[]>(binaries.map((b) => [b, []]));
  const loads: string[] = [];
  try {
    for (const b of binaries) {
      const home = await writersHome(b);
      homes.set(b, home);
      // The first start after the book was made: the web view's caches filled.
      await (await startApp({ binary: b, home })).stop({ keepHome: true });
    }
    for (let i = 0; i < runs; i++) {
      loads.push(loadavg().map((l) => l.toFixed(1)).join(' '));
      for (const b of i % 2 === 0 ? binaries : [...binaries].reverse()) {
        const app = await startApp({ binary: b, home: homes.get(b) });
        try {
          starts.get(b)!.push(await startOf(app));
        } finally {
          await app.stop({ keepHome: true });
        }
      }
    }
  } finally {
    for (const home of homes.values()) removeTree(home);
  }
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  for (const [b, s] of starts) {
    const name = b ?? 'this build';
    const painted = s.map((x) => x.painted);
    console.log(`${name}, launch to the library's first paint: median ${median(painted).toFixed(0)} ms (${list(painted)})`);
    console.log(`${name}, the page's steps from the navigation, medians in ms: ${steps.map((step, i) => `${step} ${median(s.map((x) => x.steps[i])).toFixed(0)}`).join(', ')}`);
    console.log(`${name}, the figures on the first screen: ${[...new Set(s.map((x) => x.figures))].join(' / ')}`);
    console.log(`${name}, a number formatter made after the first paint: median ${median(s.map((x) => x.formatter)).toFixed(1)} ms (${list(s.map((x) => x.formatter))})`);
  }
}, 30 * 60_000);
