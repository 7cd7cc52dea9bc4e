// Starting the import of the corpus script's 100,000-word DOCX in the real window: the
// drop to the summary less the 450 ms the reading state always shows (the page's
// timeline marks the read's start and the end of the reader and the analysis), Return
// to an editable preview with its plan, and the two together. Prints the figures;
// asserts nothing about speed.
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { test } from 'vitest';
import { removeTree, startApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { benchManuscripts } from './manuscript';
import { list, median } from './processes';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

test('starting an import: drop to summary, Return to an editable preview', async () => {
  const dir = benchManuscripts('velnor-bench-import-flow-');
  const app = await startApp();
  const read: number[] = [];
  const preview: number[] = [];
  try {
    for (let i = 0; i < runs; i++) {
      await app.script(`performance.clearMarks('velnor:import:read'); performance.clearMarks('velnor:import:analysed');`);
      await app.dropFiles([join(dir, 'bench.docx')]);
      await pageUntil(app, 'the summary', `return document.querySelector('.new-row')?.dataset.import === 'ready'`);
      read.push(
        await app.script<number>(
          `const at = (n) => performance.getEntriesByName('velnor:import:' + n).at(-1).startTime; return at('analysed') - at('read');`,
        ),
      );
      await app.script(
        `window.__preview = null;
         addEventListener('keydown', (e) => { if (e.key === 'Enter') window.__enter = performance.now(); }, { capture: true, once: true });
         const seen = new MutationObserver(() => {
           const root = document.querySelector('.manuscript .kelto-editor [contenteditable="true"], .manuscript [contenteditable="true"]');
           if (root && document.querySelector('.manuscript .kelto-region') && document.querySelector('.plan')) {
             window.__preview = performance.now() - window.__enter;
             seen.disconnect();
           }
         });
         seen.observe(document.body, { childList: true, subtree: true, attributes: true });
         document.querySelector('input.title-field').focus();`,
      );
      await (await app.driver.switchTo().activeElement()).sendKeys(Key.RETURN);
      preview.push(await pageUntil<number>(app, 'the editable preview', `return window.__preview`));
      if (process.env.VELNOR_BENCH_STEPS) {
        console.log(await app.script<string>(`const at = (n) => performance.getEntriesByName(n).at(-1).startTime;
          const r = at('velnor:import:review');
          return ['velnor:preview:start', 'velnor:preview:imported', 'velnor:preview:built'].map((n) => n.split(':')[2] + ' ' + (at(n) - r).toFixed(0)).join(', ') + ', enter ' + (window.__enter - r).toFixed(0);`));
      }
      // Abandoned, so the next drop starts from the library.
      await app.script(`document.activeElement?.blur()`);
      await (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
      await pageUntil(app, 'the leave card', `return !!document.querySelector('[data-card="leave"]')`);
      await app.driver.findElement(By.css('[data-act="abandon"]')).click();
      await pageUntil(app, 'the library', `return !!document.querySelector('.library')`);
      await sleep(500);
    }
    const both = read.map((r, i) => r + preview[i]);
    console.log(
      `import of 100,000 words (DOCX): drop to summary less the 450 ms floor ${median(read).toFixed(0)} ms (${list(read)}); ` +
        `Return to an editable preview ${median(preview).toFixed(0)} ms (${list(preview)}); ` +
        `drop to preview ${median(both).toFixed(0)} ms without the floor, ${(median(both) + 450).toFixed(0)} ms at most with it`,
    );
  } finally {
    await app.stop();
    removeTree(dir);
  }
}, 300_000);
