// Start to page loaded, and sequential command round trips from the page, on the real
// binary under the current display. Prints the figures; asserts nothing about speed.
import { test } from 'vitest';
import { startApp, type VelnorApp } from '../tests/e2e/harness';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('start to page loaded', async () => {
  // From the moment WebKitWebDriver is asked to launch the binary (so the figure also
  // holds the driver's own handshake) to the page's load event; and the page's own part.
  const loads: number[] = [];
  const pages: number[] = [];
  for (let i = 0; i < runs; i++) {
    const app = await startApp();
    try {
      const [nav, loaded] = await app.script<number[]>(
        'return [performance.timing.navigationStart, performance.timing.loadEventEnd]',
      );
      loads.push(loaded - app.launchedAt);
      pages.push(loaded - nav);
    } finally {
      await app.stop();
    }
  }
  const list = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(', ');
  console.log(`launch to page loaded: median ${median(loads)} ms over ${runs} runs (${list(loads)})`);
  console.log(`navigation to load event: median ${median(pages)} ms (${list(pages)})`);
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
