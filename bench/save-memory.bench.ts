// The web process's memory while a writer works in the 12,750-block manuscript (opened
// from its saved index): with the book open and nothing changed, after 1, 3, 10 and 30
// saves with a word typed before each, after the saves' rest (when the save replica's
// thread has ended), and after one save more. Each reading by kind of mapping, as found
// and after a full collection of the page's heap, with the page's worker threads, the
// page's script heap (WebKit's own count, `Memory` domain) and the engine's WebAssembly
// memory on the page and in the replica's thread (the `velnor:save:engine` mark of the
// last save); the script heap and the web process as found after every save, and their
// median step up from one save to the next (what each save leaves to the collector); and how long each save waited
// for the replica's snapshot (`velnor:save:replica`). Each run a freshly started process,
// driven through the inspector (see heap-snapshot.ts).
// VELNOR_BENCH_RUNS (default 3); VELNOR_BENCH_SAVES, the save counts read (default
// "1,3,10,30"); VELNOR_BENCH_HEAP=1 also takes a heap snapshot at each reading and prints
// its split by class, what grew since the reading before, and what holds the largest
// objects (slow, and the snapshot's own text stays in the process for a while: figures of
// such a run are not comparable). Prints figures; asserts nothing.
import { test } from 'vitest';
import { cpSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeTree } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { replicaRestMs } from '../ui/book/save-replica';
import { describeHeap, homeWithIndexedBook, largestHeld, openBookThrough, splitSnapshot, startInspected, typeThrough, until, type HeapSplit, type Inspector } from './heap-snapshot';
import { miniBrowserPagePid } from './pages';
import { breakdownOf, describeKinds, list, median, memoryOf } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
const counts = (process.env.VELNOR_BENCH_SAVES ?? '1,3,10,30').split(',').map(Number);
const snapshots = process.env.VELNOR_BENCH_HEAP === '1';
const bookId = '3d1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d';
const steps = ['open', ...counts.map((n) => `${n} saved`), 'rested', 'saved again'];
const words = ['Oui ', 'non ', 'peut-être ', 'encore ', 'jamais '];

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

/** WebKit's own count of the page's script heap (MB), from one update of its memory tracking. */
async function scriptHeap(inspector: Inspector): Promise<number | null> {
  const update = new Promise<number | null>((resolve) => {
    const stop = inspector.on('Memory.trackingUpdate', (params) => {
      stop();
      const categories = (params.event as { categories: { type: string; size: number }[] }).categories;
      resolve((categories.find((c) => c.type === 'javascript')?.size ?? NaN) / 1e6);
    });
    setTimeout(() => (stop(), resolve(null)), 5000);
  });
  try {
    await inspector.call('Memory.startTracking');
  } catch {
    return null;
  }
  const mb = await update;
  await inspector.call('Memory.stopTracking').catch(() => {});
  return mb;
}

const megabytes = (mb: number | null) => (mb === null ? 'unknown' : `${mb.toFixed(1)} MB`);

/** What grew by class between two snapshots, largest growth first. */
function grown(before: HeapSplit, after: HeapSplit, top = 10): string {
  const was = new Map(before.kinds.map((k) => [k.name, k]));
  return after.kinds
    .map((k) => ({ name: k.name, bytes: k.bytes - (was.get(k.name)?.bytes ?? 0), count: k.count - (was.get(k.name)?.count ?? 0) }))
    .filter((k) => k.bytes !== 0)
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, top)
    .map((k) => `${k.name} ${(k.bytes / 1e6).toFixed(2)} MB/${k.count}`)
    .join(', ');
}

test('the web process while the long book is written in and saved', async () => {
  const source = await homeWithIndexedBook(bookId);
  const rss = new Map<string, number[]>(steps.map((s) => [s, []]));
  const kept = new Map<string, number[]>(steps.map((s) => [s, []]));
  const perSave: number[] = [];
  const perSaveRss: number[] = [];
  const rssMedians: number[] = [];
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
      const entries = async (name: string) => inspector.evaluate<number>(`performance.getEntriesByName('${name}').length`);
      const waits = async () =>
        inspector.evaluate<number[]>(`performance.getEntriesByName('velnor:save:replica').map((m) => Math.round(m.duration))`);
      const engine = async () =>
        inspector.evaluate<string>(`(() => {
          const m = performance.getEntriesByName('velnor:save:engine').at(-1);
          const mb = (b) => (b / 1e6).toFixed(1);
          return m ? 'engine memory on the page ' + mb(m.detail.page) + ' MB, in the replica ' + (m.detail.replica === null ? 'none' : mb(m.detail.replica) + ' MB') : 'no save yet';
        })()`);
      let previous: HeapSplit | null = null;
      // Read as found, then after a full collection of the page's heap (the workers' heaps are their own).
      const read = async (step: string) => {
        const mb = memoryOf(pid).rss;
        const kinds = describeKinds(breakdownOf(pid));
        const scriptFound = await scriptHeap(inspector);
        await inspector.call('Heap.gc');
        await sleep(1000);
        const collected = memoryOf(pid).rss;
        const collectedKinds = describeKinds(breakdownOf(pid));
        const script = await scriptHeap(inspector);
        rss.get(step)!.push(mb);
        kept.get(step)!.push(collected);
        console.log(
          `run ${run}, ${step}: web process ${mb.toFixed(0)} MB (${kinds}), ${collected.toFixed(0)} MB after a collection of the page's heap (${collectedKinds}); ` +
            `script heap ${megabytes(scriptFound)} as found, ${megabytes(script)} after the collection; ${await engine()}; ${workers(pid)} worker thread(s); ${await entries('velnor:save:page')} saves`,
        );
        if (!snapshots) return;
        const { snapshotData } = await inspector.call<{ snapshotData: string }>('Heap.snapshot');
        const split = splitSnapshot(snapshotData);
        console.log(`run ${run}, ${step}: heap ${describeHeap(split)}`);
        if (previous) console.log(`run ${run}, ${step}: grown since the reading before: ${grown(previous, split)}`);
        console.log(`run ${run}, ${step}: largest held:\n  ${largestHeld(snapshotData, 512 * 1024).slice(0, 12).join('\n  ')}`);
        previous = split;
      };
      let saved = 0;
      // The script heap as found after each save: what a save leaves to the collector is its step up.
      const heapAfter: number[] = [];
      const rssAfter: number[] = [];
      const saveOnce = async () => {
        const before = await entries('velnor:save:page');
        await typeThrough(evaluate, words[saved % words.length]);
        await until(async () => (await entries('velnor:save:page')) > before, 60_000, 'the save');
        saved++;
        await sleep(500);
        rssAfter.push(memoryOf(pid).rss);
        const mb = await scriptHeap(inspector);
        if (mb !== null) heapAfter.push(mb);
      };
      await openBookThrough(evaluate, bookId);
      await sleep(4000);
      await read('open');
      for (const count of counts) {
        while (saved < count) await saveOnce();
        await sleep(2000);
        await read(`${count} saved`);
      }
      await sleep(replicaRestMs + 5000);
      await read('rested');
      await saveOnce();
      await sleep(2000);
      await read('saved again');
      console.log(`run ${run}: the saves waited for the replica ${(await waits()).join(', ')} ms`);
      const ups = (xs: number[]) => xs.slice(1).map((mb, i) => mb - xs[i]).filter((d) => d > 0);
      const step = (xs: number[]) => (ups(xs).length ? `${median(ups(xs)).toFixed(1)} MB (median of ${ups(xs).length})` : 'unknown');
      console.log(
        `run ${run}: after each save, the script heap as found ${heapAfter.map((mb) => mb.toFixed(0)).join(', ')} MB, a save's step up ${step(heapAfter)}; ` +
          `the web process ${rssAfter.map((mb) => mb.toFixed(0)).join(', ')} MB, a save's step up ${step(rssAfter)}; the steps down are the collector's`,
      );
      perSave.push(...ups(heapAfter));
      perSaveRss.push(...ups(rssAfter));
      rssMedians.push(median(rssAfter));
    } finally {
      await stop();
      removeTree(home);
    }
  }
  for (const step of steps) {
    const [found, collected] = [rss.get(step)!, kept.get(step)!];
    console.log(`${step}: web process median ${median(found).toFixed(0)} MB (runs: ${list(found)}), after a collection ${median(collected).toFixed(0)} MB (runs: ${list(collected)})`);
  }
  if (perSave.length) console.log(`a save's step up of the script heap: median ${median(perSave).toFixed(1)} MB (${perSave.length} steps)`);
  if (perSaveRss.length) console.log(`a save's step up of the web process: median ${median(perSaveRss).toFixed(1)} MB (${perSaveRss.length} steps); the web process after a save, each run's median: ${list(rssMedians)} MB`);
  removeTree(source);
}, 60 * 60_000);
