// The real binary under the current display: start to page mounted and to the
// library's first paint, in a fresh HOME and again in the same HOME (the second start),
// beside WebKitGTK's own MiniBrowser starting on a one-line page the first and the
// second time in its own home, all through WebKitWebDriver in the same run; resident
// memory of both processes idle, by kind of mapping; sequential command round trips.
// VELNOR_BENCH_RUNS runs (default 5); VELNOR_BENCH_AGAINST names a second binary (an
// earlier build) that takes turns with this one in each run, each ratio against
// MiniBrowser's of the same run. Prints the figures; asserts nothing about speed.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'vitest';
import { ensureWindowManager, removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { miniBrowserDriver } from './pages';
import { breakdownOf, describeKinds, list, median, memoryOf, webProcessesOf, type Breakdown, type Memory } from './processes';
import { By, Key } from 'selenium-webdriver';
import { sleep, until } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
/** The binaries compared, taking turns in each run: VELNOR_BIN's (or the build's), and VELNOR_BENCH_AGAINST's when given. */
const binaries: (string | undefined)[] = [undefined, ...(process.env.VELNOR_BENCH_AGAINST ? [process.env.VELNOR_BENCH_AGAINST] : [])];
const nameOf = (b: string | undefined) => b ?? 'this build';

/**
 * Launch to the load event of a one-line page in MiniBrowser, through WebKitWebDriver
 * as the application is, the first time in a fresh home and the second time in the same.
 */
async function miniBrowserStarts(): Promise<{ first: number; second: number; secondOwn: number; web: Memory; kinds: Breakdown }> {
  const mini = await miniBrowserDriver();
  try {
    const page = join(mini.home, 'one-line.html');
    writeFileSync(page, '<!doctype html><p>One line.</p>');
    let idle: { web: Memory; kinds: Breakdown } | null = null;
    const once = async (measure: boolean) => {
      const launchedAt = Date.now();
      const driver = await mini.connect();
      try {
        await driver.get(`file://${page}`);
        const [origin, loaded] = await driver.executeScript<[number, number]>(
          'return [performance.timeOrigin, performance.timeOrigin + performance.timing.loadEventEnd - performance.timing.navigationStart]',
        );
        if (measure) {
          // Idle as the application is measured: five seconds after the page is there.
          await sleep(5000);
          const [pid] = webProcessesOf('MiniBrowser', mini.home);
          idle = { web: memoryOf(pid), kinds: breakdownOf(pid) };
        }
        return { whole: loaded - launchedAt, own: loaded - origin };
      } finally {
        await driver.quit().catch(() => {});
      }
    };
    const first = await once(false);
    const second = await once(true);
    const { web, kinds } = idle!;
    return { first: first.whole, second: second.whole, secondOwn: second.own, web, kinds };
  } finally {
    mini.stop();
  }
}

/** The absolute time of a mark of the page, ms since the epoch (0 when the page has none). */
async function markAt(app: VelnorApp, name: string): Promise<number> {
  for (let i = 0; i < 100; i++) {
    const at = await app.script<number>(`const m = performance.getEntriesByName(arguments[0])[0]; return m ? performance.timeOrigin + m.startTime : 0`, name);
    if (at) return at;
    await sleep(20);
  }
  return 0;
}

interface StartTimes {
  mounted: number;
  painted: number;
  /** The page's own part, navigation to mounted. */
  own: number;
  /**
   * Its steps from the navigation: the page's document parsed (its scripts then fetched and
   * read), its scripts run (DOMContentLoaded), its load event, the interface's code evaluated
   * (its start called), the models started, mounted, the first frame with content painted
   * (the engine's first-contentful-paint), painted (the frame after it begun).
   */
  steps: number[];
}

/** Launch to mounted and to painted, and the page's own part with its steps. */
async function startTimes(app: VelnorApp): Promise<StartTimes> {
  const origin = await app.script<number>('return performance.timeOrigin');
  const m = await markAt(app, 'velnor:start:mounted');
  const p = await markAt(app, 'velnor:start:painted');
  const code = await markAt(app, 'velnor:start:code');
  const started = await markAt(app, 'velnor:start:started');
  const [parsed, scripts, loaded] = await app.script<[number, number, number]>(
    'const n = performance.getEntriesByType("navigation")[0]; return n ? [n.domInteractive, n.domContentLoadedEventEnd, n.loadEventEnd] : [0, 0, 0]',
  );
  const content = await app.script<number>('const p = performance.getEntriesByName("first-contentful-paint")[0]; return p ? p.startTime : 0');
  return {
    mounted: m - app.launchedAt,
    painted: p - app.launchedAt,
    own: m - origin,
    steps: [parsed, scripts, loaded, code - origin, started - origin, m - origin, content, p - origin],
  };
}

/** One binary's starts and memory over the runs. */
interface Starts {
  first: { mounted: number[]; painted: number[]; own: number[]; steps: number[][] };
  second: { mounted: number[]; painted: number[]; own: number[]; steps: number[][] };
  /** Each run's second start, launch to painted, over MiniBrowser's second start of that run. */
  ratios: number[];
  core: Memory[];
  web: Memory[];
  withBook: Memory[];
  kinds?: { core: Breakdown; web: Breakdown; book: Breakdown };
}

const noStarts = (): Starts => ({
  first: { mounted: [], painted: [], own: [], steps: [] },
  second: { mounted: [], painted: [], own: [], steps: [] },
  ratios: [],
  core: [],
  web: [],
  withBook: [],
});

/** A first start in a fresh HOME (memory idle, then with a new book open), then a second start in the same HOME. */
async function startsOf(binary: string | undefined, into: Starts, miniSecond: number): Promise<void> {
  const keep = (to: Starts['first'], t: StartTimes) => {
    to.mounted.push(t.mounted);
    to.painted.push(t.painted);
    to.own.push(t.own);
    to.steps.push(t.steps);
  };
  const fresh = await startApp({ binary });
  let home: string;
  try {
    keep(into.first, await startTimes(fresh));
    // Idle: the start's own work over, nothing asked of either process.
    await sleep(5000);
    into.core.push(memoryOf(fresh.pid));
    into.web.push(memoryOf(fresh.pagePid!));
    const idle = { core: breakdownOf(fresh.pid), web: breakdownOf(fresh.pagePid!) };
    // Then a new book, made and opened from the library window (the pile stops).
    await (await fresh.driver.findElement(By.css('.title-field'))).sendKeys('Memory', Key.RETURN);
    await until('the new book’s row', () => fresh.script<boolean>('return !!document.querySelector(".row[data-row=\\"1\\"]")'));
    await (await fresh.driver.findElement(By.css('.library'))).sendKeys(Key.RETURN);
    await until('the open book', () => fresh.script<boolean>('return !!document.querySelector(".manuscript [data-kelto-root]")'), 20_000);
    await sleep(5000);
    into.withBook.push(memoryOf(fresh.pagePid!));
    into.kinds = { ...idle, book: breakdownOf(fresh.pagePid!) };
  } finally {
    home = fresh.home;
    await fresh.stop({ keepHome: true });
  }
  const again = await startApp({ home, binary });
  try {
    const t = await startTimes(again);
    keep(into.second, t);
    into.ratios.push(t.painted / miniSecond);
  } finally {
    await again.stop();
    removeTree(home);
  }
}

test('start to mounted and to the library painted, first and second, beside MiniBrowser; memory idle', async () => {
  ensureWindowManager();
  const mini = { first: [] as number[], second: [] as number[], secondOwn: [] as number[] };
  const miniWeb: Memory[] = [];
  let miniKinds: Breakdown | undefined;
  const loads: string[] = [];
  const starts = new Map<string | undefined, Starts>(binaries.map((b) => [b, noStarts()]));
  for (let i = 0; i < runs; i++) {
    loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '));
    const m = await miniBrowserStarts();
    mini.first.push(m.first);
    mini.second.push(m.second);
    mini.secondOwn.push(m.secondOwn);
    miniWeb.push(m.web);
    miniKinds = m.kinds;
    for (const b of i % 2 === 0 ? binaries : [...binaries].reverse()) await startsOf(b, starts.get(b)!, m.second);
  }
  const times = (xs: number[]) => `median ${median(xs).toFixed(0)} ms (${list(xs)})`;
  const mb = (xs: Memory[]) => `${median(xs.map((x) => x.rss)).toFixed(0)} MB (PSS ${median(xs.map((x) => x.pss)).toFixed(0)})`;
  // Launch to the page's navigation: the process, the toolkit, the web context and the web
  // process started (what the core's side costs), beside MiniBrowser's in the same runs.
  const before = (whole: number[], own: number[]) => whole.map((w, i) => w - own[i]);
  const steps = (runs: number[][]) =>
    ['document parsed', 'scripts run (DOMContentLoaded)', 'load event', 'code evaluated', 'models started', 'mounted', 'first content painted', 'painted'].map((name, i) => `${name} ${median(runs.map((r) => r[i])).toFixed(0)}`).join(', ');
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  console.log(`MiniBrowser, launch to a one-line page loaded: first ${times(mini.first)}; second ${times(mini.second)} (its page's own part ${times(mini.secondOwn)})`);
  for (const [b, s] of starts) {
    const name = nameOf(b);
    console.log(`${name}, launch to page mounted: first ${times(s.first.mounted)}, ${(median(s.first.mounted) / median(mini.first)).toFixed(2)}× MiniBrowser's first`);
    console.log(`${name}, launch to page mounted: second ${times(s.second.mounted)}, ${(median(s.second.mounted) / median(mini.second)).toFixed(2)}× MiniBrowser's second`);
    console.log(`${name}, launch to the library's first paint: first ${times(s.first.painted)}; second ${times(s.second.painted)}, ${(median(s.second.painted) / median(mini.second)).toFixed(2)}× MiniBrowser's second (each run's own ratio: ${s.ratios.map((r) => r.toFixed(2)).join(', ')})`);
    console.log(`${name}, the page's own part (navigation to mounted): first ${times(s.first.own)}; second ${times(s.second.own)}`);
    console.log(`${name}, launch to the page's navigation, second start: ${times(before(s.second.mounted, s.second.own))}; MiniBrowser ${times(before(mini.second, mini.secondOwn))}`);
    console.log(`${name}, the page's steps from the navigation, medians in ms: first: ${steps(s.first.steps)}; second: ${steps(s.second.steps)}`);
    console.log(`${name}, resident memory idle: core ${mb(s.core)}, web process ${mb(s.web)}, ${(median(s.web.map((x) => x.rss)) / median(miniWeb.map((x) => x.rss))).toFixed(2)}× MiniBrowser's web process on its one-line page, ${mb(miniWeb)}`);
    console.log(`${name}, resident memory of the web process with a new book open (the pile stopped): ${mb(s.withBook)}`);
    if (s.kinds) {
      console.log(`${name}, by kind, last run, idle: core: ${describeKinds(s.kinds.core)}; web process: ${describeKinds(s.kinds.web)}`);
      console.log(`${name}, by kind, last run: web process with the book open: ${describeKinds(s.kinds.book)}`);
    }
  }
  if (miniKinds) console.log(`by kind, last run: MiniBrowser's web process: ${describeKinds(miniKinds)}`);
}, 60 * 60_000);

async function roundTrips(app: VelnorApp, command: string, count: number): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [command, count, done] = arguments;
     (async () => {
       await window.__VELNOR__.invoke(command).catch(() => {});
       const start = performance.now();
       for (let i = 0; i < count; i++) await window.__VELNOR__.invoke(command).catch(() => {});
       done(performance.now() - start);
     })();`,
    command,
    count,
  );
}

test('1000 sequential command round trips', async () => {
  const app = await startApp();
  try {
    // identity_get runs a body in the core; a name not found stops at the dispatcher; the
    // version is the host's own answer; a GET of a missing asset is the web view's floor.
    const floor = await app.driver.executeAsyncScript<number>(
      `const done = arguments[0];
       (async () => {
         const start = performance.now();
         for (let i = 0; i < 1000; i++) await fetch('/missing').then((r) => r.text());
         done(performance.now() - start);
       })();`,
    );
    console.log(`GET of a missing asset: 1000 in ${floor.toFixed(0)} ms, ${(floor / 1000).toFixed(3)} ms each`);
    for (const command of ['identity_get', 'no_such_command', 'plugin:app|version']) {
      const total = await roundTrips(app, command, 1000);
      console.log(`${command}: 1000 round trips in ${total.toFixed(0)} ms, ${(total / 1000).toFixed(3)} ms each`);
    }
  } finally {
    await app.stop();
  }
});
