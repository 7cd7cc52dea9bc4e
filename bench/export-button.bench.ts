// The export dialog's Export button over a book of 250,000 words in the real window,
// once the preview of the whole book is shown: from the click to the PDF written (the
// core's answer in the page and the file name shown), each time after a fresh preview,
// with the call the page made (the model, or the preview's id when it is its model).
// Beside it, in the same run and on the same model, the anchor: the preview's own layout
// of that model, the click on a format tab to its pages. Prints the figures; asserts
// nothing about speed.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-button.bench.ts
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { removeTree, type VelnorApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { exportBook, openedExportBook } from './export-book';
import { list, median } from './processes';

const WORDS = Number(process.env.VELNOR_BENCH_WORDS ?? 250_000);
const CHAPTERS = 100;
const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 6);

/** Waits until the whole book's layout is shown with its first page. */
const wholePreview = (app: VelnorApp) =>
  app.driver.executeAsyncScript<number>(`
    const done = arguments[0];
    const start = performance.now();
    const poll = () => {
      const pages = document.querySelector('.export .pages');
      const img = pages?.querySelector('[data-page="0"] img');
      if (pages && pages.getAttribute('aria-busy') === 'false' && img && img.complete && img.naturalWidth > 0) done(performance.now() - start);
      else requestAnimationFrame(poll);
    };
    poll();`);

/** From a click on a format tab to the new layout's first page (the 300 ms pause included). */
const tabToPages = (app: VelnorApp, format: string) =>
  app.driver.executeAsyncScript<number>(`
    const [format, done] = arguments;
    const before = document.querySelector('.export .pages')?.dataset.id;
    const start = performance.now();
    document.querySelector('[data-format-button="' + format + '"]').click();
    const poll = () => {
      const pages = document.querySelector('.export .pages');
      const img = pages?.querySelector('[data-page="0"] img');
      if (pages && pages.dataset.id !== before && pages.getAttribute('aria-busy') === 'false' && img && img.complete && img.naturalWidth > 0) done(performance.now() - start);
      else requestAnimationFrame(poll);
    };
    poll();`, format);

/** From a click on Export to the file's name shown, and to the core's answer. */
const buttonToFile = (app: VelnorApp, name: string) =>
  app.driver.executeAsyncScript<{ answered: number; sent: number; shown: number; model: number; command: string }>(`
    const [name, done] = arguments;
    window.velnorExportAnswered = 0;
    performance.clearMeasures('velnor:export:model');
    const start = performance.now();
    document.querySelector('.export .go').click();
    const poll = () => {
      const text = document.querySelector('.export .done')?.textContent.trim();
      const model = performance.getEntriesByName('velnor:export:model').at(-1)?.duration ?? 0;
      if (window.velnorExportAnswered && text === name) {
        done({ answered: window.velnorExportAnswered - start, sent: window.velnorExportSent - start, shown: performance.now() - start, model, command: window.velnorExportCommand });
      }
      else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);`, name);

test(`the Export button over a book of ${WORDS} words, its preview shown`, async () => {
  const snapshot = exportBook(WORDS, { style: 'book', chapters: CHAPTERS });
  const app = await openedExportBook(snapshot, WORDS, '8c3f3d4c-0e6a-4b77-a2d3-7a8b9c0d1e2f');
  try {
    await app.script(`
      const send = window.fetch;
      window.fetch = function (url, init) {
        // The model itself, or the preview's id when the model is the preview's own.
        const exporting = ['export_file', 'export_preview_pdf'].includes(String(url).split('/').pop());
        if (exporting) [window.velnorExportSent, window.velnorExportCommand] = [performance.now(), String(url).split('/').pop()];
        const answer = send.apply(this, arguments);
        if (exporting) answer.finally(() => { window.velnorExportAnswered = performance.now(); });
        return answer;
      };`);
    await app.script(`document.querySelector('.export-button').click()`);
    await wholePreview(app);
    const file = join(app.libraryFolder, 'Exports', 'The Long Winter.pdf');
    const answered: number[] = [];
    const shown: number[] = [];
    const layouts: number[] = [];
    const models: number[] = [];
    for (let i = 0; i < runs; i++) {
      // A fresh preview of the same model each time: Word's tab, then PDF's, lays it out again.
      await tabToPages(app, 'docx');
      layouts.push(await tabToPages(app, 'pdf'));
      await sleep(300);
      const button = await buttonToFile(app, 'The Long Winter.pdf');
      answered.push(button.answered);
      shown.push(button.shown);
      models.push(button.model);
      console.log(
        `run ${i + 1}: click to answer ${button.answered.toFixed(0)} ms (the page's model ${button.model.toFixed(0)} ms, ` +
          `${button.command} sent at ${button.sent.toFixed(0)} ms), ` +
          `to the name shown ${button.shown.toFixed(0)} ms (${statSync(file).size} bytes); tab to pages ${layouts.at(-1)!.toFixed(0)} ms`,
      );
    }
    console.log(`Export button to the PDF written, the core's answer: ${list(answered)} ms, median ${median(answered).toFixed(0)} ms`);
    console.log(`of which the page builds the model (0: none built at the click): ${list(models)} ms`);
    console.log(`Export button to the file's name shown: ${list(shown)} ms, median ${median(shown).toFixed(0)} ms`);
    console.log(`anchor, a format tab to the new layout's pages (300 ms pause included): ${list(layouts)} ms, median ${median(layouts).toFixed(0)} ms`);
    console.log(`button to file against the anchor: ${(median(answered) / median(layouts)).toFixed(3)}x`);
    console.log(`load average at the end: ${loadavg().map((l) => l.toFixed(1)).join(', ')}`);
  } finally {
    await app.stop();
    removeTree(app.home);
  }
});
