// The plan of a book of 300 chapters, 3,000 scenes and 12,000 paragraphs in the real
// window: its first render (default open state), the first render with all 3,300 rows
// open (the same book with one region below the scenes, so chapters unfold),
// Alt+Down on a chapter and a drag of the first chapter to the end (key or release to
// the updated frame), and typing with the plan open against the plan closed.
// Prints the figures; asserts nothing about speed.
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run --config bench/vitest.config.ts bench/structure.bench.ts
import { LoroDoc, LoroText, type LoroTreeNode } from 'loro-crdt';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { openByClick, until } from '../tests/e2e/books';
import { startApp, type VelnorApp } from '../tests/e2e/harness';

const CHAPTERS = 300;
const SCENES = 10;
const PARAGRAPHS = 4;
const KEYS = 60;
const id = '7b2c3d4e-5f60-4a71-8b92-a3b4c5d6e7f8';
const openId = '8c3d4e5f-6071-4b82-9ca3-b4c5d6e7f809';

const vocabulary = 'le vent tournait sur la lande et Marthe regardait la mer monter sous les nuages gris'.split(' ');
const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms over ${s.length}`;
};

/** With `beat`, the types go one level below the scene and the last scene holds a beat. */
function makeBook(planOpen: boolean, beat = false): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const node = (parent: LoroTreeNode | undefined, type: string, text: string, regionType?: string) => {
    const n = tree.createNode(parent?.id);
    n.data.set('type', type);
    if (regionType) n.data.set('regionType', regionType);
    n.data.set('uid', `u:${n.id}`);
    n.data.setContainer('text', new LoroText()).insert(0, text);
    return n;
  };
  let w = 0;
  for (let c = 0; c < CHAPTERS; c++) {
    const chapter = node(undefined, 'region', `Chapitre ${c + 1}`, 'chapter');
    for (let s = 0; s < SCENES; s++) {
      const scene = node(chapter, 'region', '', 'scene');
      for (let p = 0; p < PARAGRAPHS; p++) {
        node(scene, 'paragraph', Array.from({ length: 20 }, () => vocabulary[w++ % vocabulary.length]).join(' ') + '.');
      }
    }
  }
  const map = doc.getMap('velnor');
  if (beat) {
    const lastScene = tree.roots().at(-1)!.children()!.at(-1)!;
    node(lastScene, 'region', 'Battement', 'beat');
    map.set('regionTypes', {
      part: { level: 1, name: 'Partie', label: 'Partie {index}', numbering: 'document', numberStyle: 'roman' },
      chapter: { level: 2, name: 'Chapitre', label: 'Chapitre {index}', numbering: 'document' },
      scene: { level: 3, name: 'Scène', label: 'Scène {index}', numbering: 'parent' },
      beat: { level: 4, name: 'Battement', numbering: 'none' },
    });
  }
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  map.set('planOpen', planOpen);
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

/** The plan's first render, from its start to its mount, and the rows it holds. */
const firstRender = (app: VelnorApp) =>
  app.script<{ ms: number; rows: number }>(
    `const [s] = performance.getEntriesByName('velnor:plan:start'); const [m] = performance.getEntriesByName('velnor:plan:rendered');
     return { ms: m.startTime - s.startTime, rows: Number(document.querySelector('.plan [role="treeitem"]').getAttribute('aria-setsize')) };`,
  );

/** Time from now to the frame after the plan's row order changes, in the page. */
const frameAfterRowsChange = (app: VelnorApp, action: string) =>
  app.driver.executeAsyncScript<{ work: number; frame: number }>(
    `const done = arguments[0];
     const order = () => [...document.querySelectorAll('.plan [role="treeitem"]')].slice(0, 400).map((r) => r.dataset.key).join();
     const list = document.querySelector('.plan .rows');
     const before = order();
     let t0 = 0;
     const watch = new MutationObserver(() => {
       if (order() === before) return;
       watch.disconnect();
       const work = performance.now() - t0;
       requestAnimationFrame(() => done({ work, frame: performance.now() - t0 }));
     });
     watch.observe(list, { childList: true, subtree: true });
     t0 = performance.now();
     ${action}`,
  );

async function keyTimes(app: VelnorApp): Promise<number[]> {
  await app.script(`
    const blocks = [...document.querySelectorAll('.manuscript [data-block-type="paragraph"]')];
    const b = blocks[Math.floor(blocks.length / 2)];
    b.scrollIntoView({ block: 'center' });
    const root = document.querySelector('.manuscript [data-kelto-root]');
    root.focus();
    const range = document.createRange();
    range.setStart(b.firstChild, 3);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    window.__keys = [];
    if (!window.__keysOn) {
      window.__keysOn = true;
      let t0 = 0;
      document.addEventListener('keydown', (e) => (t0 = performance.now()), true);
      document.addEventListener('beforeinput', () => requestAnimationFrame(() => window.__keys.push(performance.now() - t0)));
    }`);
  const active = await app.driver.switchTo().activeElement();
  for (let i = 0; i < KEYS; i++) await active.sendKeys(i % 6 === 5 ? ' ' : 'e');
  await new Promise((r) => setTimeout(r, 500));
  return app.script<number[]>('return window.__keys');
}

test(`the plan of ${CHAPTERS} chapters, ${CHAPTERS * SCENES} scenes and ${CHAPTERS * SCENES * PARAGRAPHS} paragraphs`, async () => {
  const setup = await startApp();
  const home = setup.home;
  await setup.invoke('book_create', frameBook({ format: 1, schema: 3, id, title: 'Le Long Plan', words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, makeBook(true)));
  await setup.stop({ keepHome: true });

  const app = await startApp({ home });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
    await openByClick(app, 'Le Long Plan');
    await until('the plan', () => app.script<boolean>(`return Number(document.querySelector('.plan [role="treeitem"]')?.getAttribute('aria-setsize')) >= ${CHAPTERS}`), 120_000);
    const first = await firstRender(app);
    console.log(`plan first render, default open state: ${first.ms.toFixed(1)} ms for ${first.rows} rows`);

    // Alt+Down on a chapter row.
    const alt: number[] = [];
    const works: number[] = [];
    for (let i = 0; i < 8; i++) {
      const r = await frameAfterRowsChange(
        app,
        `const row = [...document.querySelectorAll('.plan [role="treeitem"].place')][${3 + i}]; row.focus();
         row.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true, cancelable: true }));`,
      );
      alt.push(r.frame);
      works.push(r.work);
      await new Promise((res) => setTimeout(res, 300));
    }
    console.log(`Alt+Down on a chapter, key to the updated frame: ${stats(alt)} (to the change: ${stats(works)})`);

    // A drag of the first chapter to the end of the book, with pointer events of the page.
    const drags: number[] = [];
    for (let i = 0; i < 4; i++) {
      await app.script(`document.querySelector('.plan .list').scrollTop = 0`);
      const ready = await app.script<boolean>(`
        const list = document.querySelector('.plan .list');
        const row = document.querySelector('.plan [role="treeitem"].place');
        const b = row.getBoundingClientRect();
        const at = (x, y) => ({ clientX: x, clientY: y, bubbles: true, pointerId: 7, isPrimary: true, button: 0 });
        row.dispatchEvent(new PointerEvent('pointerdown', at(b.left + 60, b.top + 10)));
        window.dispatchEvent(new PointerEvent('pointermove', at(b.left + 60, b.top + 30)));
        list.scrollTop = list.scrollHeight;
        const box = list.getBoundingClientRect();
        window.__dropAt = at(box.left + 30, box.bottom - 6);
        window.dispatchEvent(new PointerEvent('pointermove', window.__dropAt));
        return !!document.querySelector('.plan .drop-line');`);
      if (!ready) {
        console.log('no drop line at the end of the book');
        break;
      }
      const r = await frameAfterRowsChange(app, `window.dispatchEvent(new PointerEvent('pointerup', window.__dropAt));`);
      drags.push(r.frame);
      await new Promise((res) => setTimeout(res, 500));
    }
    if (drags.length) console.log(`the first chapter dropped at the end, release to the updated frame: ${stats(drags)}`);

    // Typing in the manuscript with the plan open, then closed.
    const open = await keyTimes(app);
    await app.script(`document.querySelector('.plan-toggle').click()`);
    await until('the plan closed', () => app.script<boolean>(`return !!document.querySelector('.plan.hidden')`));
    const closed = await keyTimes(app);
    console.log(`key to next frame, plan open: ${stats(open)}`);
    console.log(`key to next frame, plan closed: ${stats(closed)}`);
  } finally {
    await app.stop({ keepHome: true });
  }

  // The same book with one region a level below the scenes: every chapter shows its scenes.
  const deeper = await startApp({ home });
  try {
    await deeper.invoke('book_create', frameBook({ format: 1, schema: 3, id: openId, title: 'Le Plan Ouvert', words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, makeBook(true, true)));
  } finally {
    await deeper.stop({ keepHome: true });
  }
  const all = await startApp({ home });
  try {
    await all.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
    await openByClick(all, 'Le Plan Ouvert');
    await until('the plan', () => all.script<boolean>(`return Number(document.querySelector('.plan [role="treeitem"]')?.getAttribute('aria-setsize')) >= ${CHAPTERS * (SCENES + 1)}`), 120_000);
    const open = await firstRender(all);
    console.log(`plan first render, every chapter open: ${open.ms.toFixed(1)} ms for ${open.rows} rows`);
  } finally {
    await all.stop();
  }
});
