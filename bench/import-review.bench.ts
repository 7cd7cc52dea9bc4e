// The import review of the corpus script's 100,000-word DOCX in the real window: one
// pending save (snapshot, store and the library's list, as the page's timeline records
// it), and resuming the stored review from the library's pending card (the key press
// to the preview's chapters on screen). Prints the figures; asserts nothing about speed.
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { test } from 'vitest';
import { removeTree, startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil } from '../tests/e2e/wait';
import { benchManuscripts } from './manuscript';
import { median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

const press = async (app: VelnorApp, ...keys: string[]) => (await app.driver.switchTo().activeElement()).sendKeys(...keys);
const saves = (app: VelnorApp) => app.script<number[]>(`return performance.getEntriesByName('velnor:review:save').map((e) => e.duration)`);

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
