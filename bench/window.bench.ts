// The real binary under the current display: start to page mounted and to the
// library's first paint, in a fresh HOME and again in the same HOME (the second start),
// beside WebKitGTK's own MiniBrowser starting on a one-line page the first and the
// second time in its own home, all through WebKitWebDriver in the same run; resident
// memory of both processes idle, by kind of mapping; sequential command round trips.
// Prints the figures; asserts nothing about speed.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'vitest';
import { ensureWindowManager, removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { miniBrowserDriver } from './pages';
import { breakdownOf, describeKinds, list, median, memoryOf, webProcessesOf, type Breakdown, type Memory } from './processes';
import { By, Key } from 'selenium-webdriver';
import { sleep, until } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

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
   * Its steps from the navigation: the page's scripts run (DOMContentLoaded), its load event,
   * the interface's code evaluated (its start called), the models started, mounted, painted.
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
  const [scripts, loaded] = await app.script<[number, number]>(
    'const n = performance.getEntriesByType("navigation")[0]; return n ? [n.domContentLoadedEventEnd, n.loadEventEnd] : [0, 0]',
  );
  return { mounted: m - app.launchedAt, painted: p - app.launchedAt, own: m - origin, steps: [scripts, loaded, code - origin, started - origin, m - origin, p - origin] };
}

test('start to mounted and to the library painted, first and second, beside MiniBrowser; memory idle', async () => {
  ensureWindowManager();
  const first = { mounted: [] as number[], painted: [] as number[], own: [] as number[], steps: [] as number[][] };
  const second = { mounted: [] as number[], painted: [] as number[], own: [] as number[], steps: [] as number[][] };
  const mini = { first: [] as number[], second: [] as number[], secondOwn: [] as number[] };
  const core: Memory[] = [];
  const web: Memory[] = [];
  const withBook: Memory[] = [];
  const miniWeb: Memory[] = [];
  const loads: string[] = [];
  let kinds: { core: Breakdown; web: Breakdown; book: Breakdown; mini: Breakdown } | undefined;
  const keep = (into: typeof first, t: StartTimes) => {
    into.mounted.push(t.mounted);
    into.painted.push(t.painted);
    into.own.push(t.own);
    into.steps.push(t.steps);
  };
  for (let i = 0; i < runs; i++) {
    loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '));
    const m = await miniBrowserStarts();
    mini.first.push(m.first);
    mini.second.push(m.second);
    mini.secondOwn.push(m.secondOwn);
    miniWeb.push(m.web);
    const fresh = await startApp();
    let home: string;
    try {
      keep(first, await startTimes(fresh));
      // Idle: the start's own work over, nothing asked of either process.
      await sleep(5000);
      core.push(memoryOf(fresh.pid));
      web.push(memoryOf(fresh.pagePid!));
      const idle = { core: breakdownOf(fresh.pid), web: breakdownOf(fresh.pagePid!) };
      // Then a new book, made and opened from the library window (the pile stops).
      await (await fresh.driver.findElement(By.css('.title-field'))).sendKeys('Memory', Key.RETURN);
      await until('the new book’s row', () => fresh.script<boolean>('return !!document.querySelector(".row[data-row=\\"1\\"]")'));
      await (await fresh.driver.findElement(By.css('.library'))).sendKeys(Key.RETURN);
      await until('the open book', () => fresh.script<boolean>('return !!document.querySelector(".manuscript [data-kelto-root]")'), 20_000);
      await sleep(5000);
      withBook.push(memoryOf(fresh.pagePid!));
      kinds = { ...idle, book: breakdownOf(fresh.pagePid!), mini: m.kinds };
    } finally {
      home = fresh.home;
      await fresh.stop({ keepHome: true });
    }
    const again = await startApp({ home });
    try {
      keep(second, await startTimes(again));
    } finally {
      await again.stop();
      removeTree(home);
    }
  }
  const times = (xs: number[]) => `median ${median(xs).toFixed(0)} ms (${list(xs)})`;
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  console.log(`MiniBrowser, launch to a one-line page loaded: first ${times(mini.first)}; second ${times(mini.second)} (its page's own part ${times(mini.secondOwn)})`);
  console.log(`velnor, launch to page mounted: first ${times(first.mounted)}, ${(median(first.mounted) / median(mini.first)).toFixed(2)}× MiniBrowser's first`);
  console.log(`velnor, launch to page mounted: second ${times(second.mounted)}, ${(median(second.mounted) / median(mini.second)).toFixed(2)}× MiniBrowser's second`);
  console.log(`velnor, launch to the library's first paint: first ${times(first.painted)}; second ${times(second.painted)}`);
  console.log(`velnor, the page's own part (navigation to mounted): first ${times(first.own)}; second ${times(second.own)}`);
  // Launch to the page's navigation: the process, the toolkit, the web context and the web
  // process started (what the core's side costs), beside MiniBrowser's in the same runs.
  const before = (whole: number[], own: number[]) => whole.map((w, i) => w - own[i]);
  console.log(
    `launch to the page's navigation, second start: velnor ${times(before(second.mounted, second.own))}; MiniBrowser ${times(before(mini.second, mini.secondOwn))}`,
  );
  const steps = (runs: number[][]) =>
    ['scripts run (DOMContentLoaded)', 'load event', 'code evaluated', 'models started', 'mounted', 'painted'].map((name, i) => `${name} ${median(runs.map((r) => r[i])).toFixed(0)}`).join(', ');
  console.log(`velnor, the page's steps from the navigation, medians in ms: first: ${steps(first.steps)}; second: ${steps(second.steps)}`);
  const mb = (xs: Memory[]) => `${median(xs.map((x) => x.rss)).toFixed(0)} MB (PSS ${median(xs.map((x) => x.pss)).toFixed(0)})`;
  console.log(`resident memory idle: core ${mb(core)}, web process ${mb(web)}, ${(median(web.map((x) => x.rss)) / median(miniWeb.map((x) => x.rss))).toFixed(2)}× MiniBrowser's web process on its one-line page, ${mb(miniWeb)}`);
  console.log(`resident memory of the web process with a new book open (the pile stopped): ${mb(withBook)}`);
  if (kinds) {
    console.log(`by kind, last run, idle: core: ${describeKinds(kinds.core)}; web process: ${describeKinds(kinds.web)}`);
    console.log(`by kind, last run: web process with the book open: ${describeKinds(kinds.book)}; MiniBrowser's web process: ${describeKinds(kinds.mini)}`);
  }
});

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
