// The library screen at rest in the real window: nothing moves but the pile's
// breathing. Prints the CPU of the web process (and the core's) over a quiet
// stretch, with GTK's animations on (an empty library, as a writer's desktop has
// them) and off (1,000 books), beside MiniBrowser idle on a one-line page in the
// same run, and the pile's frames in that stretch. Asserts nothing.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { sharedHome } from '../tests/e2e/books';
import { onOneLinePage } from './pages';
import { list, median } from './processes';
import { sleep, until } from '../tests/e2e/wait';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 3);
/** The quiet stretch measured, after the screen has settled. */
const stretchMs = Number(process.env.VELNOR_BENCH_STRETCH_MS ?? 20_000);
/** Long enough for a fallen pile to come to rest (only its breathing left). */
const settleMs = 10_000;

/** CPU seconds (user + system) a process has used so far. */
function cpuSeconds(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime in clock ticks
}

/** Share of one core each process used over the stretch, in %. */
async function cpuOver(pids: number[], ms: number): Promise<number[]> {
  const before = pids.map(cpuSeconds);
  const began = Date.now();
  await sleep(ms);
  const took = (Date.now() - began) / 1000;
  return pids.map((pid, i) => ((cpuSeconds(pid) - before[i]) / took) * 100);
}

/** CPU seconds a process's software-GL rasterizer threads (llvmpipe-N) have used so far. */
function rasterSeconds(pid: number): number {
  let ticks = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      if (!stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).startsWith('llvmpipe')) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // The thread ended meanwhile.
    }
  }
  return ticks / 100;
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const miniBrowserIdle = (): Promise<number> =>
  onOneLinePage(settleMs, async (pid) => (await cpuOver([pid], stretchMs))[0] ?? NaN);

/** The screen settled, then the web process's and the core's CPU over the stretch, and the pile's frames. */
/** GTK's animations setting of a HOME, as a desktop's settings daemon would give it. */
function animations(home: string, on: boolean): void {
  mkdirSync(join(home, '.config', 'gtk-3.0'), { recursive: true });
  writeFileSync(join(home, '.config', 'gtk-3.0', 'settings.ini'), `[Settings]\ngtk-enable-animations=${on ? 1 : 0}\n`);
}

async function atRest(app: VelnorApp): Promise<{ web: number; raster: number; core: number; frames: number; shadowFrames: number; frameMs: number }> {
  await until('the library', () => app.script<boolean>('return !!document.querySelector(".library")'));
  await sleep(settleMs);
  await app.script('window.__velnorPileTiming = []; return null');
  const rasterBefore = rasterSeconds(app.pagePid!);
  const began = Date.now();
  const [web, core] = await cpuOver([app.pagePid!, app.pid], stretchMs);
  const raster = ((rasterSeconds(app.pagePid!) - rasterBefore) / ((Date.now() - began) / 1000)) * 100;
  const timing = await app.script<{ simulate: number; render: number; drawn: number; shadows: boolean }[]>('return window.__velnorPileTiming');
  if (process.env.VELNOR_BENCH_FRAMES) console.log(JSON.stringify(timing));
  return { web, raster, core, frames: timing.length, shadowFrames: timing.filter((t) => t.shadows).length, frameMs: timing.length ? median(timing.map((t) => t.simulate + t.render)) : 0 };
}

const home1000 = sharedHome('rest-bench');

test('the library screen at rest: CPU beside MiniBrowser idle', async () => {
  const setup = await startApp({ home: home1000 });
  for (let i = 0; i < 1000; i++) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    const updatedAt = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
    await setup.invoke('book_create', frameBook({ format: 1, id, title: `Book ${i}`, words: (i * 7919) % 200_000, updatedAt }, new Uint8Array([1])));
  }
  await setup.stop({ keepHome: true });

  const mini: number[] = [];
  const cases: Record<string, { web: number[]; raster: number[]; core: number[]; frames: number[]; shadowFrames: number[]; frameMs: number[] }> = {};
  const add = (name: string, r: { web: number; raster: number; core: number; frames: number; shadowFrames: number; frameMs: number }) => {
    const c = (cases[name] ??= { web: [], raster: [], core: [], frames: [], shadowFrames: [], frameMs: [] });
    c.web.push(r.web);
    c.raster.push(r.raster);
    c.core.push(r.core);
    c.frames.push(r.frames);
    c.shadowFrames.push(r.shadowFrames);
    c.frameMs.push(r.frameMs);
  };
  const loads: string[] = [];
  for (let i = 0; i < runs; i++) {
    loads.push(load());
    mini.push(await miniBrowserIdle());
    for (const [name, books, on] of [
      ['empty library, animations on', false, true],
      ['1,000 books, animations off', true, false],
      ['1,000 books, animations on', true, true],
    ] as const) {
      const home = books ? home1000 : mkdtempSync(join(tmpdir(), 'velnor-rest-empty-'));
      animations(home, on);
      const app = await startApp({ home, motion: true });
      try {
        add(name, await atRest(app));
      } finally {
        await app.stop({ keepHome: true });
        if (!books) rmSync(home, { recursive: true, force: true });
      }
    }
  }
  const pct = (xs: number[]) => `${median(xs).toFixed(1)} % (${xs.map((x) => x.toFixed(1)).join(', ')})`;
  console.log(`load averages at each run's start: ${loads.join(' | ')}`);
  console.log(`MiniBrowser idle on a one-line page, web process: ${pct(mini)} of one core over ${stretchMs / 1000} s`);
  for (const [name, c] of Object.entries(cases)) {
    console.log(`velnor at rest, ${name}: web process ${pct(c.web)} (of it the software GL's rasterizer threads ${pct(c.raster)}), core ${pct(c.core)}; pile frames in the stretch: ${list(c.frames)} (${c.frames.map((n) => ((n * 10_000) / stretchMs).toFixed(1)).join(', ')} per 10 s; with the shadows drawn again: ${list(c.shadowFrames)}), each ${median(c.frameMs).toFixed(1)} ms of script and drawing calls (median)`);
  }
  // A run: MiniBrowser and three starts of the application, each settled then measured.
}, 120_000 + runs * (4 * (settleMs + stretchMs) + 60_000));
