// The paper pile's frames in the real window at the library's size (1280 × 800, the
// pile's panel 520 × 590), motion on: the new book's sheet falling (Up to the draft's
// row), the 80,138-word pile settling in (Down to its row), then that pile only
// breathing. Prints each stretch's frame cost (simulation and drawing, from the page's
// own figures) and its frame rate (frames drawn over the stretch's time), medians over
// VELNOR_BENCH_RUNS runs (default 5), alternating with VELNOR_BENCH_AGAINST's binary
// when given, with the load. Asserts nothing.
import { readFileSync } from 'node:fs';
import { test } from 'vitest';
import { Key } from 'selenium-webdriver';
import { frameBook } from '../ui/lib/framing';
import { removeTree, startApp } from '../tests/e2e/harness';
import { element, sleep, until } from '../tests/e2e/writer';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const binaries: (string | undefined)[] = [...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : []), undefined];
const nameOf = (b: string | undefined) => b ?? 'this build';
const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))] ?? NaN;

interface Frame {
  simulate: number;
  render: number;
  drawn: number;
}

interface Stretch {
  /** Median and 95th percentile of a frame's whole cost, ms; the drawing's median. */
  median: number;
  p95: number;
  render: number;
  /** Frames drawn a second over the stretch. */
  rate: number;
  /** The share of the canvas a frame drew, median. */
  drawn: number;
}

function stretch(frames: Frame[], seconds: number): Stretch {
  const whole = frames.map((f) => f.simulate + f.render);
  return {
    median: percentile(whole, 0.5),
    p95: percentile(whole, 0.95),
    render: percentile(frames.map((f) => f.render), 0.5),
    rate: frames.length / seconds,
    drawn: percentile(frames.map((f) => f.drawn), 0.5),
  };
}

/** The frames the page drew while `act` runs and `seconds` pass. */
async function framesOver(app: Awaited<ReturnType<typeof startApp>>, seconds: number, act: () => Promise<void>): Promise<Frame[]> {
  await app.script('window.__velnorPileTiming = []; return null');
  await act();
  await sleep(seconds * 1000);
  return app.script<Frame[]>('const f = window.__velnorPileTiming; delete window.__velnorPileTiming; return f');
}

async function run(binary: string | undefined, home: string): Promise<{ fall: Stretch; settle: Stretch; breath: Stretch }> {
  const app = await startApp({ home, motion: true, binary });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await element(app, '.row[data-row="2"]');
    await until('the long book shown', () => app.script<boolean>(`return document.querySelector('.pile')?.dataset.book === '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d'`));
    await sleep(4000);
    const list = await element(app, '.library');
    // The draft's sheet falls for about two seconds; the long pile settles in about half of one.
    const fall = await framesOver(app, 1.5, () => list.sendKeys(Key.ARROW_UP));
    await sleep(3000);
    const settle = await framesOver(app, 0.5, () => list.sendKeys(Key.ARROW_DOWN));
    await sleep(4000);
    const breath = await framesOver(app, 20, async () => {});
    return { fall: stretch(fall, 1.5), settle: stretch(settle, 0.5), breath: stretch(breath, 20) };
  } finally {
    await app.stop({ keepHome: true });
  }
}

test('the pile’s frames: a fall, a settle, the breathing', async () => {
  const setup = await startApp();
  const home = setup.home;
  await setup.invoke('book_create', frameBook({ format: 1, id: '0f7a3c10-8d2e-4b6a-9c1d-3e4f5a6b7c8d', title: 'Court', words: 800, updatedAt: '2026-01-01T00:00:00.000Z' }, new Uint8Array([1])));
  await setup.invoke('book_create', frameBook({ format: 1, id: '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d', title: 'Le Long Hiver', words: 80138, updatedAt: '2026-02-01T00:00:00.000Z' }, new Uint8Array([1])));
  await setup.stop({ keepHome: true });
  // Motion on: the HOME's settings no longer ask for reduced motion.
  removeTree(`${home}/.config/gtk-3.0`);
  const results = new Map<string | undefined, { fall: Stretch; settle: Stretch; breath: Stretch }[]>(binaries.map((b) => [b, []]));
  const loads: string[] = [];
  try {
    for (let i = 0; i < runs; i++) {
      loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '));
      for (const b of i % 2 === 0 ? binaries : [...binaries].reverse()) results.get(b)!.push(await run(b, home));
    }
  } finally {
    removeTree(home);
  }
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  for (const b of binaries) {
    const rs = results.get(b)!;
    for (const kind of ['fall', 'settle', 'breath'] as const) {
      const m = (f: (s: Stretch) => number) => median(rs.map((r) => f(r[kind])));
      console.log(
        `${nameOf(b)}, ${kind}: a frame ${m((s) => s.median).toFixed(1)} ms (p95 ${m((s) => s.p95).toFixed(1)}; drawing ${m((s) => s.render).toFixed(1)}), ` +
          `${m((s) => s.rate).toFixed(1)} frames a second, ${(100 * m((s) => s.drawn)).toFixed(0)} % of the canvas a frame`,
      );
    }
  }
}, 40 * 60_000);
