// The import review of the corpus script's 100,000-word DOCX in the real window: "Check
// the plan" to an editable review, in a fresh process (cold) and again in the same one
// (warm), each beside pandoc reading the same file into Markdown in the same minute;
// one pending save (snapshot, store and the library's list, as the page's timeline
// records it), and resuming the stored review from the library's pending card (the key
// press to the preview's chapters on screen). Prints the figures; asserts nothing about speed.
// The file is dropped from a drag source at the screen's right, beyond a default display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/import-review.bench.ts
import { spawnSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { expect, test } from 'vitest';
import { removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { benchManuscripts } from './manuscript';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

const press = async (app: VelnorApp, ...keys: string[]) => (await app.driver.switchTo().activeElement()).sendKeys(...keys);
const saves = (app: VelnorApp) => app.script<number[]>(`return performance.getEntriesByName('velnor:review:save').map((e) => e.duration)`);

/** Pandoc reading the file into Markdown, in milliseconds. */
function pandoc(file: string): number {
  const started = performance.now();
  const done = spawnSync('pandoc', [file, '-t', 'markdown', '-o', '/dev/null']);
  if (done.status !== 0) throw new Error(`pandoc failed: ${done.stderr}`);
  return performance.now() - started;
}

const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');

/**
 * The manuscript handed over by the system, read to its summary, then "Check the plan" to
 * an editable review: at once, or after `readingMs` on the summary (the preview is
 * written meanwhile, as a writer reads it).
 */
async function checkThePlan(app: VelnorApp, file: string, readingMs = 0): Promise<number> {
  expect(await app.launchAgain([file])).toBe(0);
  await pageUntil(app, 'the summary', `return document.querySelector('.new-row')?.dataset.import === 'ready'`, 120_000);
  if (readingMs) await sleep(readingMs);
  await app.script(
    `window.__review = null;
     const button = document.querySelector('.review-button');
     button.addEventListener('click', () => { window.__checked = performance.now(); }, { capture: true, once: true });
     const seen = new MutationObserver(() => {
       if (document.querySelector('.manuscript [contenteditable="true"]') && document.querySelector('.manuscript .kelto-region') && document.querySelector('.plan')) {
         window.__review = performance.now() - window.__checked;
         seen.disconnect();
       }
     });
     seen.observe(document.body, { childList: true, subtree: true, attributes: true });`,
  );
  await app.driver.findElement(By.css('.review-button')).click();
  const took = await pageUntil<number>(app, 'the editable review', `return window.__review`, 120_000);
  if (process.env.VELNOR_BENCH_STEPS) {
    console.log(
      await app.script<string>(`const at = (n) => performance.getEntriesByName(n).at(-1)?.startTime;
        return ['velnor:import:analysed', 'velnor:preview:written', 'velnor:import:review', 'velnor:preview:start', 'velnor:preview:imported', 'velnor:preview:built'].map((n) => n.split(':')[2] + ' ' + (at(n) - window.__checked).toFixed(0)).join(', ');`) + `, editable ${took.toFixed(0)}`,
    );
  }
  return took;
}

/** Abandons the running review, back to the library. */
async function abandon(app: VelnorApp): Promise<void> {
  await app.script(`document.activeElement?.blur()`);
  await press(app, Key.ESCAPE);
  await pageUntil(app, 'the leave card', `return !!document.querySelector('[data-card="leave"]')`);
  await app.driver.findElement(By.css('[data-act="abandon"]')).click();
  await pageUntil(app, 'the library', `return !!document.querySelector('.library') && !document.querySelector('[data-review]')`);
}

test('"Check the plan" to an editable review, cold and warm, beside pandoc', async () => {
  const dir = benchManuscripts('velnor-bench-check-');
  const file = join(dir, 'bench.docx');
  const cold: number[] = [];
  const warm: number[] = [];
  const read: number[] = [];
  const floor: number[] = [];
  const loads = [load()];
  try {
    for (let i = 0; i < runs; i++) {
      floor.push(pandoc(file));
      const app = await startApp();
      try {
        cold.push(await checkThePlan(app, file));
        await abandon(app);
        for (let k = 0; k < 2; k++) {
          floor.push(pandoc(file));
          warm.push(await checkThePlan(app, file));
          await abandon(app);
        }
        floor.push(pandoc(file));
        read.push(await checkThePlan(app, file, 2000));
        await abandon(app);
      } finally {
        await app.stop();
      }
    }
  } finally {
    removeTree(dir);
  }
  loads.push(load());
  const p = median(floor);
  console.log(
    `"Check the plan" to an editable review, 100,000-word DOCX: cold ${median(cold).toFixed(0)} ms (${list(cold)}) = ${(median(cold) / p).toFixed(2)}x pandoc; ` +
      `warm ${median(warm).toFixed(0)} ms (${list(warm)}) = ${(median(warm) / p).toFixed(2)}x pandoc; ` +
      `after 2 s on the summary ${median(read).toFixed(0)} ms (${list(read)}) = ${(median(read) / p).toFixed(2)}x pandoc; ` +
      `pandoc DOCX to Markdown ${p.toFixed(0)} ms (${list(floor)}); load average ${loads.join(' -> ')}`,
  );
}, 900_000);

test('the import review: one pending save, resuming from the library', async () => {
  const dir = benchManuscripts('velnor-bench-review-');
  const app = await startApp();
  try {
    await app.dropFiles([join(dir, 'bench.docx')]);
    await pageUntil(app, 'the summary', `return document.querySelector('.new-row')?.dataset.import === 'ready'`);
    await app.script(`document.querySelector('input.title-field').focus()`);
    await press(app, Key.RETURN);
    await pageUntil(app, 'the review', `return document.querySelectorAll('.manuscript .kelto-region').length > 0`);

    // Saves: the first follows the build; each further one follows an edit of the text.
    const saved: number[] = [];
    for (let i = 0; i < runs; i++) {
      const before = (await saves(app)).length;
      if (i > 0) {
        await app.script(`const p = document.querySelector('.manuscript .kelto-paragraph'); p.scrollIntoView({ block: 'center' });`);
        await app.driver.actions().move({ origin: await app.driver.findElement(By.css('.manuscript .kelto-paragraph')), x: 2, y: 2 }).click().perform();
        await press(app, 'x');
      }
      await pageUntil(app, 'a save', `return performance.getEntriesByName('velnor:review:save').length > ${before}`);
      saved.push((await saves(app))[before]);
    }

    // Resuming: leave for later, then the pending card's Return to the chapters on screen.
    const resumed: number[] = [];
    for (let i = 0; i < runs; i++) {
      await app.script(`document.activeElement?.blur()`);
      await press(app, Key.ESCAPE);
      await pageUntil(app, 'the leave card', `return !!document.querySelector('[data-card="leave"]')`);
      await app.driver.findElement(By.css('[data-act="later"]')).click();
      await pageUntil(app, 'the pending card', `return !document.querySelector('[data-review]') && !!document.querySelector('.row.waiting')`);
      await app.driver.findElement(By.css('.row.waiting')).click();
      await pageUntil(app, 'the card selected', `return !!document.querySelector('.row.selected.waiting')`);
      await app.script(
        `window.__resumed = null;
         addEventListener('keydown', (e) => { if (e.key === 'Enter') window.__resumeStart = performance.now(); }, { capture: true, once: true });
         const seen = new MutationObserver(() => {
           if (document.querySelector('[data-review]') && document.querySelector('.manuscript .kelto-region')) {
             window.__resumed = performance.now() - window.__resumeStart;
             seen.disconnect();
           }
         });
         seen.observe(document.body, { childList: true, subtree: true });`,
      );
      await press(app, Key.RETURN);
      resumed.push(await pageUntil<number>(app, 'the resumed review', `return window.__resumed`));
    }
    console.log(
      `import review of 100,000 words: one pending save ${median(saved).toFixed(0)} ms (median of ${saved.length}: ${saved.map((s) => s.toFixed(0)).join(', ')}); ` +
        `resuming from the library ${median(resumed).toFixed(0)} ms (median of ${resumed.length}: ${resumed.map((s) => s.toFixed(0)).join(', ')})`,
    );
  } finally {
    await app.stop();
    removeTree(dir);
  }
}, 300_000);
