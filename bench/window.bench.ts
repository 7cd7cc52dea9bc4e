// The real binary under the current display: start to page mounted and to the
// library's first paint (fresh HOME each run) beside WebKitGTK's own MiniBrowser
// starting on a one-line page, both through WebKitWebDriver in the same run;
// resident memory of both processes idle; sequential command round trips.
// Prints the figures; asserts nothing about speed.
import { test } from 'vitest';
import { ensureWindowManager, startApp, type VelnorApp } from '../tests/e2e/harness';
import { miniBrowserStart } from './pages';
import { breakdownOf, describeKinds, list, median, memoryOf, type Breakdown } from './processes';
import { sleep } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

/** The absolute time of a mark of the page, ms since the epoch (0 when the page has none). */
async function markAt(app: VelnorApp, name: string): Promise<number> {
  for (let i = 0; i < 100; i++) {
    const at = await app.script<number>(`const m = performance.getEntriesByName(arguments[0])[0]; return m ? performance.timeOrigin + m.startTime : 0`, name);
    if (at) return at;
    await sleep(20);
  }
  return 0;
}

test('start to mounted and to the library painted, beside MiniBrowser; memory idle', async () => {
  ensureWindowManager();
  const mounted: number[] = [];
  const painted: number[] = [];
  const pageOwn: number[] = [];
  const mini: number[] = [];
  const core: { rss: number; pss: number }[] = [];
  const web: { rss: number; pss: number }[] = [];
  let kinds: { core: Breakdown; web: Breakdown } | undefined;
  for (let i = 0; i < runs; i++) {
    mini.push(await miniBrowserStart());
    const app = await startApp();
    try {
      const origin = await app.script<number>('return performance.timeOrigin');
      const m = await markAt(app, 'velnor:start:mounted');
      const p = await markAt(app, 'velnor:start:painted');
      mounted.push(m - app.launchedAt);
      painted.push(p - app.launchedAt);
      pageOwn.push(m - origin);
      // Idle: the start's own work over, nothing asked of either process.
      await sleep(5000);
      core.push(memoryOf(app.pid));
      web.push(memoryOf(app.pagePid!));
      kinds = { core: breakdownOf(app.pid), web: breakdownOf(app.pagePid!) };
    } finally {
      await app.stop();
    }
  }
  console.log(`MiniBrowser, launch to a one-line page loaded: median ${median(mini)} ms (${list(mini)})`);
  console.log(`velnor, launch to page mounted: median ${median(mounted)} ms (${list(mounted)}), ${(median(mounted) / median(mini)).toFixed(2)}× MiniBrowser`);
  console.log(`velnor, launch to the library's first paint: median ${median(painted)} ms (${list(painted)})`);
  console.log(`velnor, the page's own part (navigation to mounted): median ${median(pageOwn)} ms (${list(pageOwn)})`);
  console.log(`resident memory idle: core ${median(core.map((x) => x.rss)).toFixed(0)} MB (PSS ${median(core.map((x) => x.pss)).toFixed(0)}), web process ${median(web.map((x) => x.rss)).toFixed(0)} MB (PSS ${median(web.map((x) => x.pss)).toFixed(0)})`);
  if (kinds) console.log(`by kind, last run, idle: core: ${describeKinds(kinds.core)}; web process: ${describeKinds(kinds.web)}`);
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
