// The web process's memory with the paper pile drawn, by kind of mapping: an idle
// library (a fresh HOME, its new book's pile shown; five seconds after the first paint,
// as window.bench.ts measures it), then the same process once a new book is open in it,
// beside MiniBrowser's web process idle on a one-line page in the same run. Whether the
// web process maps a GL driver at all is printed with each run. VELNOR_BENCH_RUNS
// (default 5); VELNOR_BENCH_AGAINST names a second binary, alternated with the build's
// in every run. Prints medians with the load; asserts nothing.
import { readFileSync } from 'node:fs';
import { test } from 'vitest';
import { By, Key } from 'selenium-webdriver';
import { ensureWindowManager, startApp } from '../tests/e2e/harness';
import { sleep, until } from '../tests/e2e/wait';
import { onOneLinePage } from './pages';
import { breakdownOf, describeKinds, engineHelperThreads, median, memoryOf, type Breakdown, type Memory } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const binaries: (string | undefined)[] = [...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : []), undefined];
const nameOf = (b: string | undefined) => b ?? 'this build';

interface Sample {
  memory: Memory;
  kinds: Breakdown;
}

const sample = (pid: number): Sample => ({ memory: memoryOf(pid), kinds: breakdownOf(pid) });
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const miniBrowserIdle = (): Promise<Sample> => onOneLinePage(5000, sample);

/** Waits for the script engine's helper threads to end (at most 40 s); answers when they did, in ms after `from`, or null. */
async function helpersEnded(pid: number, from: number): Promise<number | null> {
  while (Date.now() - from < 40_000) {
    if (engineHelperThreads(pid) === 0) return Date.now() - from;
    await sleep(250);
  }
  return null;
}

async function library(binary: string | undefined): Promise<{ idle: Sample; settled: Sample; settledAfter: number | null; book: Sample }> {
  const app = await startApp({ binary });
  try {
    await until('the pile drawn', () => app.script<boolean>('return !!document.querySelector(".pile canvas")'));
    const drawn = Date.now();
    await sleep(5000);
    const idle = sample(app.pagePid!);
    const settledAfter = await helpersEnded(app.pagePid!, drawn);
    // A moment for the memory the threads held to be unmapped.
    await sleep(1000);
    const settled = sample(app.pagePid!);
    await (await app.driver.findElement(By.css('.title-field'))).sendKeys('Memory', Key.RETURN);
    await until('the new book’s row', () => app.script<boolean>('return !!document.querySelector(".row[data-row=\\"1\\"]")'));
    await (await app.driver.findElement(By.css('.library'))).sendKeys(Key.RETURN);
    await until('the open book', () => app.script<boolean>('return !!document.querySelector(".manuscript [data-kelto-root]")'), 20_000);
    await sleep(5000);
    return { idle, settled, settledAfter, book: sample(app.pagePid!) };
  } finally {
    await app.stop();
  }
}

const kinds = ['gl', 'webkit', 'files', 'shared', 'heap', 'anonymous'] as const;

function describeMedians(xs: Sample[]): string {
  const m = (f: (s: Sample) => number) => median(xs.map(f)).toFixed(0);
  const large = m((s) => s.kinds.large.reduce((a, b) => a + b, 0));
  return `RSS ${m((s) => s.memory.rss)} MB (PSS ${m((s) => s.memory.pss)}); ` + kinds.map((k) => `${k} ${m((s) => s.kinds[k] as number)}`).join(', ') + `, large anonymous ${large}`;
}

test('the web process with the pile drawn: idle library and a book open, by kind, beside MiniBrowser', async () => {
  ensureWindowManager();
  const mini: Sample[] = [];
  const idle = new Map<string | undefined, Sample[]>(binaries.map((b) => [b, []]));
  const settled = new Map<string | undefined, Sample[]>(binaries.map((b) => [b, []]));
  const book = new Map<string | undefined, Sample[]>(binaries.map((b) => [b, []]));
  const loads: string[] = [];
  for (let i = 0; i < runs; i++) {
    loads.push(load());
    mini.push(await miniBrowserIdle());
    for (const b of i % 2 === 0 ? binaries : [...binaries].reverse()) {
      const r = await library(b);
      idle.get(b)!.push(r.idle);
      settled.get(b)!.push(r.settled);
      book.get(b)!.push(r.book);
      const when = r.settledAfter === null ? 'helper threads still running after 40 s' : `${(r.settledAfter / 1000).toFixed(1)} s after the pile was drawn`;
      console.log(
        `run ${i + 1}, ${nameOf(b)}: idle library ${r.idle.memory.rss.toFixed(0)} MB (${describeKinds(r.idle.kinds)}); settled ${r.settled.memory.rss.toFixed(0)} MB (${when}; ${describeKinds(r.settled.kinds)}); book open ${r.book.memory.rss.toFixed(0)} MB`,
      );
    }
  }
  const miniRss = median(mini.map((s) => s.memory.rss));
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  console.log(`MiniBrowser's web process on a one-line page: ${describeMedians(mini)}`);
  for (const b of binaries) {
    const rss = median(idle.get(b)!.map((s) => s.memory.rss));
    console.log(`${nameOf(b)}, idle library with the pile drawn: ${describeMedians(idle.get(b)!)}; ${(rss / miniRss).toFixed(2)}× MiniBrowser's`);
    const settledRss = median(settled.get(b)!.map((s) => s.memory.rss));
    console.log(`${nameOf(b)}, the idle library settled: ${describeMedians(settled.get(b)!)}; ${(settledRss / miniRss).toFixed(2)}× MiniBrowser's`);
    console.log(`${nameOf(b)}, the same process with a book open: ${describeMedians(book.get(b)!)}`);
  }
}, 40 * 60_000);
