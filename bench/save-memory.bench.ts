// The web process's memory while a writer works in the 12,750-block manuscript (opened
// from its saved index): with the book open and nothing changed, after three saves a few
// seconds apart, after the saves' rest (when the save replica's thread has ended), and
// after one save more; each reading by kind of mapping with the page's worker threads,
// and how long each save waited for the replica's snapshot (`velnor:save:replica`). Each
// run a freshly started process, driven through the inspector (see heap-snapshot.ts).
// VELNOR_BENCH_RUNS (default 3). Prints figures; asserts nothing.
import { test } from 'vitest';
import { cpSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeTree } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { replicaRestMs } from '../ui/library/save-replica';
import { homeWithIndexedBook, openBookThrough, startInspected, typeThrough } from './heap-snapshot';
import { miniBrowserPagePid } from './pages';
import { breakdownOf, describeKinds, list, median, memoryOf } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const bookId = '3d1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d';
const steps = ['open', 'saved', 'rested', 'saved again'] as const;

/** The page's worker threads (WebKit names each "WebCore: Worker"). */
function workers(pid: number): number {
  let n = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      if (readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').startsWith('WebCore: Worker')) n++;
    } catch {
      // ended meanwhile
    }
  }
  return n;
}

test('the web process while the long book is written in and saved', async () => {
  const source = await homeWithIndexedBook(bookId);
  const rss = new Map<string, number[]>(steps.map((s) => [s, []]));
  const kept = new Map<string, number[]>(steps.map((s) => [s, []]));
  for (let run = 1; run <= runs; run++) {
    const home = mkdtempSync(join(tmpdir(), 'velnor-save-memory-'));
    cpSync(source, home, { recursive: true });
    const { inspector, stop } = await startInspected(home);
    try {
      await sleep(8000);
      const pid = miniBrowserPagePid(home);
      if (!pid) throw new Error('no web process');
      await inspector.call('Heap.enable');
      const evaluate = (s: string) => inspector.evaluate(s);
      const waits = async () =>
        inspector.evaluate<number[]>(`performance.getEntriesByName('velnor:save:replica').map((m) => Math.round(m.duration))`);
      // Read as found, then after a full collection of the page's heap (the workers' heaps are their own).
      const read = async (step: (typeof steps)[number]) => {
        const mb = memoryOf(pid).rss;
        const kinds = describeKinds(breakdownOf(pid));
        await inspector.call('Heap.gc');
        await sleep(1000);
        const collected = memoryOf(pid).rss;
        rss.get(step)!.push(mb);
        kept.get(step)!.push(collected);
        console.log(`run ${run}, ${step}: web process ${mb.toFixed(0)} MB (${kinds}), ${collected.toFixed(0)} MB after a collection of the page's heap; ${workers(pid)} worker thread(s)`);
      };
      await openBookThrough(evaluate, bookId);
      await sleep(4000);
      await read('open');
      for (const word of ['Oui ', 'non ', 'peut-être ']) {
        await typeThrough(evaluate, word);
        await sleep(6000);
      }
      await read('saved');
      await sleep(replicaRestMs + 5000);
      await read('rested');
      await typeThrough(evaluate, 'encore ');
      await sleep(6000);
      await read('saved again');
      console.log(`run ${run}: the saves waited for the replica ${(await waits()).join(', ')} ms`);
    } finally {
      await stop();
      removeTree(home);
    }
  }
  for (const step of steps) {
    const [found, collected] = [rss.get(step)!, kept.get(step)!];
    console.log(`${step}: web process median ${median(found).toFixed(0)} MB (runs: ${list(found)}), after a collection ${median(collected).toFixed(0)} MB (runs: ${list(collected)})`);
  }
  removeTree(source);
}, 30 * 60_000);
