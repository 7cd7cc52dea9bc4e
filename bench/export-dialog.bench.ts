// The export dialog over a book of 100,000 words in 40 chapters of scenes, in the real
// window, in each layout style: building the export model and its Markdown (as the page measures them), the
// corner button to the first page image on screen (the first time after the start,
// with the typesetting helper's start, then with the helper running), and a change of
// the check list to the new layout's first page (the 300 ms pause included). Beside
// them, in the same run and on the same book's model, the floor: the compiler fresh on
// the whole book to PDF, then pdftoppm of page 1. Prints the figures; asserts nothing
// about speed.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-dialog.bench.ts
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { removeTree, type VelnorApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { exportBook, openedExportBook } from './export-book';
import { list, median } from './processes';
import { typesetFloor } from './typeset-floor';

const WORDS = 100_000;
const CHAPTERS = 40;
const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

const vocabulary = 'le vent tournait sur la lande et Marthe regardait la mer monter sous les nuages gris'.split(' ');

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms (${s.length} times)`;
};

/**
 * From a click on the corner button to the first page image drawn, and to the whole
 * book's layout in with its first page drawn (a long book's opening comes first).
 */
const openToFirstPage = (app: VelnorApp) =>
  app.driver.executeAsyncScript<{ first: number; whole: number }>(`
    const done = arguments[0];
    const start = performance.now();
    let first = 0, firstId = '', firstSrc = '';
    document.querySelector('.export-button').click();
    const image = (pages) => {
      const img = pages?.querySelector('[data-page="0"] img');
      return img && img.complete && img.naturalWidth > 0 ? img : null;
    };
    const poll = () => {
      const pages = document.querySelector('.export .pages');
      const img = image(pages);
      if (!first && img) [first, firstId, firstSrc] = [performance.now() - start, pages.dataset.id, img.src];
      // The whole book's own first page: a later layout's image, not the opening's kept on screen.
      if (first && img && pages.getAttribute('aria-busy') === 'false' && (pages.dataset.id === firstId || img.src !== firstSrc)) {
        done({ first, whole: performance.now() - start });
      } else requestAnimationFrame(poll);
    };
    poll();`);

/** From a click on a place row to the first page image of the new layout. */
const changeToNewPages = (app: VelnorApp, row: number) =>
  app.driver.executeAsyncScript<number>(`
    const [row, done] = arguments;
    const before = document.querySelector('.export .pages').dataset.id;
    const start = performance.now();
    document.querySelectorAll('.export [data-place]')[row].click();
    const poll = () => {
      const pages = document.querySelector('.export .pages');
      const img = pages?.querySelector('[data-page="0"] img');
      if (pages && pages.dataset.id !== before && img && img.complete && img.naturalWidth > 0 && img.src.startsWith('blob:')) {
        done(performance.now() - start);
      } else requestAnimationFrame(poll);
    };
    poll();`, row);

test.each(['manuscript', 'book'] as const)(`the export dialog over a book of ${WORDS} words, in the %s style`, async (style) => {
  const snapshot = exportBook(WORDS, { style, chapters: CHAPTERS, vocabulary });
  const app = await openedExportBook(snapshot, WORDS, '7b2e2c3b-9d5f-4a66-b1c2-6f7a8b9c0d1e');
  try {
    // The models the page sends for previews, to measure the floor on the same book.
    await app.script(`
      window.velnorPreviewBodies = [];
      const send = window.fetch;
      window.fetch = function (url, init) {
        if (String(url).endsWith('/ipc/export_preview')) window.velnorPreviewBodies.push(init.body);
        return send.apply(this, arguments);
      };`);
    const opens: number[] = [];
    const wholes: number[] = [];
    const changes: number[] = [];
    const measures: Record<string, number[]> = {};
    for (let i = 0; i < runs; i++) {
      await app.script(`performance.clearMeasures()`);
      const open = await openToFirstPage(app);
      opens.push(open.first);
      wholes.push(open.whole);
      // A row unchecked, then checked again: each change lays the book out anew.
      changes.push(await changeToNewPages(app, 3));
      changes.push(await changeToNewPages(app, 3));
      await app.script(`document.querySelector('[data-format-button="md"]').click()`);
      while (!(await app.script<boolean>(`return (document.querySelector('.export pre.markdown')?.textContent.length ?? 0) > 1000`))) await sleep(50);
      await app.script(`document.querySelector('[data-format-button="pdf"]').click()`);
      await sleep(400);
      const measured = await app.script<Record<string, number[]>>(`
        const out = {};
        for (const m of performance.getEntriesByType('measure')) if (m.name.startsWith('velnor:export:')) (out[m.name] ??= []).push(m.duration);
        return out;`);
      for (const [name, values] of Object.entries(measured)) (measures[name] ??= []).push(...values);
      console.log(`${style}, run ${i + 1}: open ${opens.at(-1)!.toFixed(0)} ms, changes ${changes.slice(-2).map((c) => c.toFixed(0)).join(', ')} ms`);
      await app.script(`document.querySelector('.export .back').click()`);
      await sleep(500);
    }
    console.log(`${style} style:`);
    for (const [name, label] of [
      ['model', 'buildExportModel'],
      ['markdown', 'modelToMarkdown'],
      ['opening', "export_preview of the book's opening, model sent to layout answered"],
      ['layout', 'export_preview of the whole book, model sent to layout answered'],
      ['page', 'export_page_svg, one page'],
    ]) {
      const values = measures[`velnor:export:${name}`];
      if (values?.length) console.log(`${label}: ${stats(values)}`);
    }
    const bodies = await app.script<string[]>(`return window.velnorPreviewBodies`);
    const whole = bodies.reduce((a, b) => (b.length > a.length ? b : a));
    const floors = [];
    for (let i = 0; i < 3; i++) floors.push(await typesetFloor(JSON.stringify(JSON.parse(whole).model)));
    const floor = median(floors.map((f) => f.layout + f.firstPage));
    console.log(
      `floor: the compiler fresh on the whole book (${floors[0].pages} pages) to PDF ${list(floors.map((f) => f.layout))} ms, ` +
        `pdftoppm of page 1 ${list(floors.map((f) => f.firstPage))} ms: median ${floor.toFixed(0)} ms ` +
        `(the helper's start before it, not counted: ${list(floors.map((f) => f.start))} ms)`,
    );
    console.log(`corner button to first page, the first time after the start (helper start included): ${opens[0].toFixed(0)} ms = ${(opens[0] / floor).toFixed(2)}x the floor`);
    const again = opens.slice(1);
    if (again.length) console.log(`corner button to first page, again (helper running): ${stats(again)} = ${(median(again) / floor).toFixed(2)}x the floor`);
    console.log(`corner button to the whole book's layout with its first page: first time ${wholes[0].toFixed(0)} ms, again ${stats(wholes.slice(1))}`);
    console.log(`change to the new layout's first page (with the 300 ms pause): ${stats(changes)}`);
    console.log(`load average at the end: ${loadavg().map((l) => l.toFixed(1)).join(', ')}`);
  } finally {
    await app.stop();
    removeTree(app.home);
  }
});
