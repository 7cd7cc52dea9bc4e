// A 121,000-word novel written in Markdown and made into a DOCX by pandoc, handed over to
// the running window as a double-click in the file manager does (the file given to a
// second launch, which passes it to the first), to the frame that shows the editable
// review: the summary's frame on the way, "Check the plan" pressed as soon as it shows.
// Beside it in the same repetition, pandoc reading the same file into Markdown. With
// VELNOR_BENCH_AGAINST (a second program file, the anchor) or VELNOR_BENCH_BINS (program
// files, comma-separated) each repetition runs every build in turn, every other repetition
// in the reverse order (old, new, new, old...), so builds compare by their ratios within a
// repetition on a loaded machine; with
// VELNOR_BENCH_STEPS each hand-over's steps (the page's marks, its long tasks, the pile's
// frames) are printed too. Prints the figures; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/import-handover.bench.ts
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { test } from 'vitest';
import { binary, removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil } from '../tests/e2e/wait';
import { novelMarkdown } from './novel';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);
const builds = process.env.VELNOR_BENCH_AGAINST
  ? [process.env.VELNOR_BENCH_AGAINST, binary]
  : (process.env.VELNOR_BENCH_BINS ?? binary).split(',').filter(Boolean);

/** The novel as a DOCX made by pandoc, in a new folder. */
function novelDocx(): { dir: string; file: string } {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-bench-handover-'));
  writeFileSync(join(dir, 'novel.md'), novelMarkdown());
  const made = spawnSync('pandoc', [join(dir, 'novel.md'), '-o', join(dir, 'novel.docx')]);
  if (made.status !== 0) throw new Error(`pandoc could not make the DOCX: ${made.stderr}`);
  return { dir, file: join(dir, 'novel.docx') };
}

/** `pandoc x.docx -o x.md`, in milliseconds. */
function pandoc(file: string, dir: string): number {
  const started = performance.now();
  const done = spawnSync('pandoc', [file, '-o', join(dir, 'out.md')]);
  if (done.status !== 0) throw new Error(`pandoc failed: ${done.stderr}`);
  return performance.now() - started;
}

interface Handover {
  /** The hand-over to the summary's frame. */
  summary: number;
  /** "Check the plan" to the editable review's frame. */
  plan: number;
  /** The hand-over to the editable review's frame. */
  total: number;
}

/**
 * Hands the file over to the running window through a second launch of `program` and
 * times, on the wall clock both sides share, the frames of the summary and of the
 * editable review; "Check the plan" is clicked at the summary's frame.
 */
async function handOver(app: VelnorApp, program: string, file: string): Promise<Handover> {
  await app.script(
    `window.__handover = null;
     window.__gaps = [];
     if (${!!process.env.VELNOR_BENCH_STEPS}) {
       window.__velnorPileTiming = [];
       // The page's long tasks: gaps between turns of a loop of posted messages.
       const channel = new MessageChannel();
       let last = performance.now();
       channel.port1.onmessage = () => {
         const now = performance.now();
         if (now - last > 30) window.__gaps.push([last, now - last]);
         last = now;
         if (!window.__handover) channel.port2.postMessage(null);
       };
       channel.port2.postMessage(null);
     }
     const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.timeOrigin + performance.now())));
     let summary = 0, checked = 0;
     const seen = new MutationObserver(async () => {
       if (!summary && document.querySelector('.new-row')?.dataset.import === 'ready' && document.querySelector('.review-button')) {
         summary = -1;
         summary = await frame();
         checked = performance.timeOrigin + performance.now();
         document.querySelector('.review-button').click();
       }
       if (summary > 0 && checked && document.querySelector('.manuscript [contenteditable="true"]') && document.querySelector('.manuscript .kelto-region') && document.querySelector('.plan')) {
         seen.disconnect();
         const shown = await frame();
         window.__handover = { summary, checked, shown };
       }
     });
     seen.observe(document.body, { childList: true, subtree: true, attributes: true });`,
  );
  const env = app.environment();
  const at = performance.timeOrigin + performance.now();
  const second = spawn(program, [file], { env, stdio: 'ignore' });
  await new Promise((resolve) => second.on('exit', resolve));
  const exited = performance.timeOrigin + performance.now() - at;
  const times = await pageUntil<{ summary: number; checked: number; shown: number }>(app, 'the editable review', `return window.__handover`, 120_000);
  if (process.env.VELNOR_BENCH_STEPS) {
    // The page's marks of this hand-over, from the second launch, in milliseconds.
    console.log(
      await app.script<string>(
        `const at = arguments[0] - performance.timeOrigin;
         return performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velnor:') && m.startTime >= at)
           .map((m) => m.name.replace('velnor:', '') + ' ' + (m.startTime - at).toFixed(0)).join(', ') +
           '; long tasks ' + window.__gaps.map(([t, d]) => (t - at).toFixed(0) + '+' + d.toFixed(0)).join(' ') +
           '; pile frames ' + window.__velnorPileTiming.map((f) => (f.at - at).toFixed(0) + '+' + (f.simulate + f.render).toFixed(0)).join(' ');`,
        at,
      ),
      `; the second launch ended at ${exited.toFixed(0)}, summary ${(times.summary - at).toFixed(0)}, shown ${(times.shown - at).toFixed(0)}`,
    );
  }
  return { summary: times.summary - at, plan: times.shown - times.checked, total: times.shown - at };
}

/** Abandons the running review, back to the library. */
async function abandon(app: VelnorApp): Promise<void> {
  await app.script(`document.activeElement?.blur()`);
  await (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
  await pageUntil(app, 'the leave card', `return !!document.querySelector('[data-card="leave"]')`);
  await app.driver.findElement(By.css('[data-act="abandon"]')).click();
  await pageUntil(app, 'the library', `return !!document.querySelector('.library') && !document.querySelector('[data-review]')`);
}

test('a pandoc DOCX of 121,000 words handed over to an editable review, beside pandoc', async () => {
  const { dir, file } = novelDocx();
  const figures = builds.map(() => ({ summary: [] as number[], plan: [] as number[], total: [] as number[], ratio: [] as number[] }));
  const anchors: number[] = [];
  const loads = [loadavg()[0].toFixed(1)];
  try {
    for (let i = 0; i < runs; i++) {
      // The builds take turns, each in a fresh window, with pandoc before each of them.
      const order = [...builds.entries()];
      if (i % 2 === 1) order.reverse();
      for (const [b, program] of order) {
        const app = await startApp({ binary: program });
        try {
          // One hand-over first, so each figure is of a window that has imported before.
          await handOver(app, program, file);
          await abandon(app);
          const anchor = pandoc(file, dir);
          anchors.push(anchor);
          const run = await handOver(app, program, file);
          await abandon(app);
          figures[b].summary.push(run.summary);
          figures[b].plan.push(run.plan);
          figures[b].total.push(run.total);
          figures[b].ratio.push(run.total / anchor);
        } finally {
          await app.stop();
        }
      }
    }
  } finally {
    removeTree(dir);
  }
  loads.push(loadavg()[0].toFixed(1));
  for (const [b, program] of builds.entries()) {
    const f = figures[b];
    console.log(
      `${program}: hand-over to editable review ${median(f.total).toFixed(0)} ms (${list(f.total)}) = ${median(f.ratio).toFixed(2)}x pandoc ` +
        `(${f.ratio.map((r) => r.toFixed(2)).join(', ')}); to the summary ${median(f.summary).toFixed(0)} ms (${list(f.summary)}); ` +
        `"Check the plan" to editable ${median(f.plan).toFixed(0)} ms (${list(f.plan)})`,
    );
  }
  console.log(`pandoc x.docx -o x.md ${median(anchors).toFixed(0)} ms (${list(anchors)}); load average ${loads.join(' -> ')}`);
}, 1_800_000);
