// The paper pile in the real window: 200 books walked with Down, one pile after the
// other. Prints the frame times (simulation and drawing apart), the web process's
// memory against the first pile's, and whether any frame is drawn at rest. Asserts nothing.
import { readdirSync, readFileSync } from 'node:fs';
import { test } from 'vitest';
import { Key } from 'selenium-webdriver';
import { frameBook } from '../ui/lib/framing';
import { startApp } from '../tests/e2e/harness';
import { sharedHome } from '../tests/e2e/books';
import { element, sleep } from '../tests/e2e/writer';

const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))] ?? 0;

/** The resident memory of the web processes of the application, in MiB. */
function webRss(pid: number): number {
  let kib = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = readFileSync(`/proc/${name}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status)) continue;
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== pid) continue;
      kib += Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

const home = sharedHome('pile-bench');

test('200 books walked with Down', async () => {
  const setup = await startApp({ home, motion: true });
  for (let i = 0; i < 200; i++) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const words = Math.round(200_000 * ((i * 37) % 200) / 200);
    const updatedAt = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
    await setup.invoke('book_create', frameBook({ format: 1, id, title: `Book ${i}`, words, updatedAt }, new Uint8Array([1])));
  }
  await setup.stop({ keepHome: true });

  const app = await startApp({ home, motion: true });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await element(app, '.row[data-row="200"]');
    await sleep(3000);
    const firstPile = webRss(app.pid);
    await app.script('window.__velnorPileTiming = []; return null');
    const stage = await element(app, '.library');
    for (let i = 0; i < 199; i++) {
      await stage.sendKeys(Key.ARROW_DOWN);
      await sleep(120);
    }
    await sleep(3000);
    const frames = await app.script<{ simulate: number; render: number }[]>('return window.__velnorPileTiming');
    const walked = webRss(app.pid);
    const simulate = frames.map((f) => f.simulate);
    const whole = frames.map((f) => f.simulate + f.render);
    console.log(`frames drawn while walking: ${frames.length}`);
    console.log(`simulation (step + form): median ${percentile(simulate, 0.5).toFixed(1)} ms, p95 ${percentile(simulate, 0.95).toFixed(1)} ms`);
    console.log(`whole frame (simulation + drawing): median ${percentile(whole, 0.5).toFixed(1)} ms, p95 ${percentile(whole, 0.95).toFixed(1)} ms`);
    console.log(`web process memory: ${firstPile.toFixed(0)} MiB at the first pile, ${walked.toFixed(0)} MiB after 200 (${(walked - firstPile).toFixed(0)} MiB more)`);
    // At rest (the pile only breathing, or not at all), how many frames in 5 seconds.
    const before = frames.length;
    await sleep(5000);
    const after = await app.script<number>('return window.__velnorPileTiming.length');
    console.log(`frames in 5 s at rest after the walk: ${after - before} (the breathing is drawn when the paper moved half a pixel)`);
  } finally {
    await app.stop();
  }
});
