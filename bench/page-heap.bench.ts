// The web process's memory split further than its mappings: the page's script heap by
// kind of object (a heap snapshot through WebKitGTK's remote inspector), the largest
// objects with what holds them, the page's element count and the process's threads by
// name (with what their stacks hold), on the idle library and
// with the 12,750-block manuscript open (opened from its saved index, as after its first
// save), and after a second opening (back to the library and opened again), each run a
// freshly started process. Resident memory is read before the
// snapshot, whose full collection then shows what was garbage ("after a collection").
//
// The application runs here without WebDriver (WebKitWebDriver's session does not start
// beside the inspector's HTTP server): started with its own HOME and session bus, and
// driven through the inspector's Runtime.evaluate. VELNOR_BENCH_RUNS (default 3); the
// snapshots are written to VELNOR_BENCH_HEAP_DIR when it is set. Prints figures; asserts
// nothing.
import { test } from 'vitest';
import { cpSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeTree } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { miniBrowserPagePid } from './pages';
import { breakdownOf, describeKinds, describeThreads, list, median, memoryOf } from './processes';
import { describeHeap, homeWithIndexedBook, Inspector, largestHeld, openBookThrough, startInspected, type HeapSplit } from './heap-snapshot';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const bookId = '3d1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d';

interface Reading {
  rss: number;
  kinds: string;
  threads: string;
  elements: number;
  heap: HeapSplit;
  held: string[];
  collected: number;
}

async function read(inspector: Inspector, pid: number, name: string): Promise<Reading> {
  const rss = memoryOf(pid).rss;
  const kinds = describeKinds(breakdownOf(pid));
  const threads = describeThreads(pid);
  const elements = await inspector.evaluate<number>('document.getElementsByTagName("*").length');
  const { split, raw } = await inspector.split();
  if (process.env.VELNOR_BENCH_HEAP_DIR) writeFileSync(join(process.env.VELNOR_BENCH_HEAP_DIR, `${name}.heapsnapshot`), raw);
  await sleep(1000);
  return { rss, kinds, threads, elements, heap: split, held: largestHeld(raw), collected: memoryOf(pid).rss };
}

type Readings = { idle: Reading; open: Reading; second: Reading };

async function oneRun(source: string, run: number): Promise<Readings> {
  const home = mkdtempSync(join(tmpdir(), 'velnor-heap-'));
  cpSync(source, home, { recursive: true });
  const { inspector: insp, stop } = await startInspected(home);
  try {
    // The library at rest: its first paint, the engine's warm-up and the pile settled.
    await sleep(8000);
    // The web process started under this HOME (as a MiniBrowser's is found).
    const pid = miniBrowserPagePid(home);
    if (!pid) throw new Error('no web process');
    const idle = await read(insp, pid, `run${run}-idle`);
    await openBookThrough((s) => insp.evaluate(s), bookId);
    await sleep(3000);
    const open = await read(insp, pid, `run${run}-open`);
    await insp.evaluate(`document.querySelector('.library-button').click()`);
    await sleep(2000);
    await openBookThrough((s) => insp.evaluate(s), bookId);
    await sleep(3000);
    const second = await read(insp, pid, `run${run}-second`);
    return { idle, open, second };
  } finally {
    await stop();
    removeTree(home);
  }
}

test('the page heap split, idle library and the long book open', async () => {
  const source = await homeWithIndexedBook(bookId);
  const readings: Readings[] = [];
  for (let i = 0; i < runs; i++) {
    const r = await oneRun(source, i + 1);
    readings.push(r);
    for (const [what, x] of Object.entries(r)) {
      console.log(`run ${i + 1}, ${what}: web process ${x.rss.toFixed(0)} MB (${x.kinds}), ${x.collected.toFixed(0)} MB after a collection; ${x.elements} elements; script heap ${describeHeap(x.heap, 12)}; ${x.threads}`);
    }
  }
  for (const what of ['idle', 'open', 'second'] as const) {
    const xs = readings.map((r) => r[what]);
    console.log(`${what}: web process median ${median(xs.map((x) => x.rss)).toFixed(0)} MB (runs: ${list(xs.map((x) => x.rss))}), after a collection ${median(xs.map((x) => x.collected)).toFixed(0)} MB, script heap ${median(xs.map((x) => x.heap.total / 1e6)).toFixed(1)} MB`);
    console.log(`${what}, last run, the largest objects and what holds them:\n  ${xs[xs.length - 1].held.slice(0, 16).join('\n  ')}`);
  }
  removeTree(source);
}, 20 * 60_000);
