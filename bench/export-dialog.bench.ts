// The export dialog over a book of 100,000 words in 40 chapters of scenes, in the real
// window: building the export model and its Markdown (as the page measures them), the
// corner button to the first page image on screen, and a change of the check list to
// the new layout's first page (the 300 ms pause included). Prints the figures; asserts
// nothing about speed.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/export-dialog.bench.ts
import { test } from 'vitest';
import type { EditorBlock } from '../ui/editor/blocks/block';
import { regionEditor } from '../ui/editor/regions/testing';
import type { TextBehavior } from '../ui/editor/rich/text-behavior';
import { lookupIn } from '../ui/lib/i18n/lookup';
import { regionTypeTemplates } from '../ui/structure/region-template';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';

const WORDS = 100_000;
const CHAPTERS = 40;
const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 5);

const vocabulary = 'le vent tournait sur la lande et Marthe regardait la mer monter sous les nuages gris'.split(' ');

function makeBook(): Uint8Array {
  const types = regionTypeTemplates.novel((key) => {
    const value = lookupIn('en', key.split('.'));
    return typeof value === 'string' ? value : key;
  });
  const editor = regionEditor(types);
  for (const n of editor.tree.roots()) editor.tree.delete(n.id);
  const perParagraph = 100;
  const paragraphs = WORDS / perParagraph;
  const perChapter = paragraphs / CHAPTERS;
  let written = 0;
  for (let c = 0; c < CHAPTERS; c++) {
    const chapter = editor.insertPending('region', { regionType: 'chapter' });
    (chapter.textBehaviour as TextBehavior).insert(0, `Chapter title ${c + 1}`);
    let scene: EditorBlock | null = null;
    for (let p = 0; p < perChapter; p++) {
      if (p % 5 === 0) scene = editor.insertPending('region', { regionType: 'scene' }, chapter.id);
      const block = editor.insertPending(p % 4 === 1 ? 'dialogue' : 'paragraph', {}, scene!.id);
      const words = Array.from({ length: perParagraph }, (_, w) => vocabulary[(written + w * 7) % vocabulary.length]);
      const text = block.textBehaviour as TextBehavior;
      text.insert(0, words.join(' ') + '.');
      if (p % 3 === 0) text.container.mark({ start: 3, end: 12 }, 'italic', true);
      written += perParagraph;
    }
  }
  const data = editor.doc.getMap('velnor');
  data.set('regionTypes', types as never);
  for (const k of ['schema:2', 'schema:3']) data.set(k, { app: '0.3.3' });
  editor.doc.commit();
  const snapshot = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return snapshot;
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms (${s.length} times)`;
};

/** From a click on the corner button to the first page image drawn. */
const openToFirstPage = (app: VelnorApp) =>
  app.driver.executeAsyncScript<number>(`
    const done = arguments[0];
    const start = performance.now();
    document.querySelector('.export-button').click();
    const poll = () => {
      const img = document.querySelector('.export .pages [data-page="0"] img');
      if (img && img.complete && img.naturalWidth > 0) done(performance.now() - start);
      else requestAnimationFrame(poll);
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

test(`the export dialog over a book of ${WORDS} words`, async () => {
  const snapshot = makeBook();
  const setup = await startApp();
  const id = '7b2e2c3b-9d5f-4a66-b1c2-6f7a8b9c0d1e';
  const now = new Date().toISOString();
  await setup.invoke('book_create', frameBook({ format: 1, schema: 3, id, title: 'The Long Winter', words: WORDS, createdAt: now, updatedAt: now }, snapshot));
  await setup.stop({ keepHome: true });
  const app = await startApp({ home: setup.home });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
    for (let i = 0; i < 100; i++) {
      if (await app.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"]')`)) break;
      await app.script(`document.querySelector('.row .title')?.click()`);
      await sleep(500);
    }
    const opens: number[] = [];
    const changes: number[] = [];
    const measures: Record<string, number[]> = {};
    for (let i = 0; i < runs; i++) {
      await app.script(`performance.clearMeasures()`);
      opens.push(await openToFirstPage(app));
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
      console.log(`run ${i + 1}: open ${opens.at(-1)!.toFixed(0)} ms, changes ${changes.slice(-2).map((c) => c.toFixed(0)).join(', ')} ms`);
      await app.script(`document.querySelector('.export .back').click()`);
      await sleep(500);
    }
    for (const [name, label] of [
      ['model', 'buildExportModel'],
      ['markdown', 'modelToMarkdown'],
      ['layout', 'export_preview, model sent to layout answered'],
      ['page', 'export_page_svg, one page'],
    ]) {
      const values = measures[`velnor:export:${name}`];
      if (values?.length) console.log(`${label}: ${stats(values)}`);
    }
    console.log(`corner button to first page: ${stats(opens)}`);
    console.log(`change to the new layout's first page (with the 300 ms pause): ${stats(changes)}`);
  } finally {
    await app.stop();
    setup.cleanup();
  }
});
