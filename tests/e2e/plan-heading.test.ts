// A chapter dragged in the plan, with the real pointer, into another part of a French
// book whose chapters are untitled (their headings read "Chapitre 4"): as that part's
// first chapter and as its last, its heading keeps the space above it that an untouched
// chapter heading at the same kind of place has, measured in the laid-out page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { clickAt, dragInPlan, openByClick, showPlan, until } from './writer';

const manifest = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });

const lines = (first: string) => [first, 'La pluie battait les volets.', 'Personne ne parlait plus.', 'Le jour vint sans bruit.'].map((l) => `              p ${l}`).join('\n');

/**
 * Page code: each chapter of the manuscript, in reading order, by its first line, with the
 * part holding it and the space from the bottom of what is drawn above its heading (the
 * last line of the chapter before, or the part's heading) to the top of its own heading.
 */
const chaptersDrawn = `
  const seams = [...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"] > .kelto-region-seam')];
  const drawn = [...document.querySelectorAll('.manuscript :is(.kelto-paragraph, .kelto-dialogue, .kelto-region-seam)')];
  return seams.map((seam) => {
    const region = seam.parentElement;
    const at = drawn.indexOf(seam);
    let above = null;
    for (let i = at - 1; i >= 0 && !above; i--) if (drawn[i].getBoundingClientRect().height > 0) above = drawn[i];
    return {
      first: region.querySelector('.kelto-region-body .kelto-paragraph')?.textContent ?? '',
      part: region.parentElement.closest('.kelto-region[data-region-type="part"]')?.querySelector(':scope > .kelto-region-seam .kelto-region-label')?.textContent ?? '',
      space: above ? Math.round(seam.getBoundingClientRect().top - above.getBoundingClientRect().bottom) : null,
    };
  });`;

interface Drawn {
  first: string;
  part: string;
  space: number | null;
}

describe('a chapter dragged into another part in the real window', () => {
  const home = sharedHome('plan-heading');
  let app: VelnorApp;
  const drawnChapters = () => app.script<Drawn[]>(chaptersDrawn);

  beforeAll(async () => {
    const setup = await startApp({ home });
    try {
      await createBook(
        setup,
        manifest('3c1e5a7b-2d4f-4a6c-8e0b-1f3a5c7e9b2d', 'La Maison'),
        await novelSnapshot(
          `
          #part
            #chapter
${lines('Un matin gris.')}
            #chapter
${lines('Deux lettres arrivèrent.')}
            #chapter
${lines('Trois jours passèrent.')}
          #part
            #chapter
${lines('Quatre murs restaient.')}
            #chapter
${lines('Cinq hommes vinrent.')}`,
          'fr',
        ),
      );
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1600, height: 1000 });
    await openByClick(app, 'La Maison');
    await until('the five chapters drawn', async () => (await drawnChapters()).length === 5);
    await showPlan(app);
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** The plan's row of a chapter (found by the first line of its text), or of a part (by its position). */
  const rowBox = (find: string, arg: string | number) =>
    app.script<{ x: number; y: number; top: number; bottom: number; left: number }>(
      `const key = ${find};
       const row = document.querySelector('.plan [role="treeitem"][data-key="' + CSS.escape(key) + '"]');
       row.scrollIntoView({ block: 'nearest' });
       const b = row.getBoundingClientRect();
       const list = row.closest('[role="tree"]') ?? row.parentElement;
       return { x: Math.round(b.left + 60), y: Math.round(b.top + b.height / 2), top: b.top, bottom: b.bottom, left: list.getBoundingClientRect().left };`,
      arg,
    );
  const chapterKey = `[...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"]')].find((r) => r.querySelector('.kelto-region-body .kelto-paragraph')?.textContent === arguments[0]).querySelector(':scope > .kelto-region-seam .kelto-region-title').dataset.blockId`;
  const partKey = `document.querySelectorAll('.manuscript .kelto-region[data-region-type="part"] > .kelto-region-seam .kelto-region-title')[arguments[0]].dataset.blockId`;
  const chapterRow = (first: string) => rowBox(chapterKey, first);
  const partRow = (n: number) => rowBox(partKey, n);

  const drag = (from: { x: number; y: number }, to: { x: number; y: number }) => dragInPlan(app, from, to);
  /** The pointer's x for a drop at a chapter's depth (one step in from the list's edge). */
  const chapterDepth = (box: { left: number }) => Math.round(box.left + 28 + 22);

  /** Opens a part's row by a click on its chevron (a part of chapters alone unfolds only around the caret). */
  async function openPart(n: number): Promise<void> {
    const row = `document.querySelector('.plan [role="treeitem"][data-key="' + CSS.escape(${partKey.replace('arguments[0]', String(n))}) + '"]')`;
    if (await app.script<boolean>(`return ${row}.getAttribute('aria-expanded') === 'true'`)) return;
    const chev = await app.script<{ x: number; y: number }>(`const b = ${row}.querySelector('[data-chevron]').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
    await clickAt(app, chev);
    await until(`part ${n + 1} open in the plan`, () => app.script<boolean>(`return ${row}.getAttribute('aria-expanded') === 'true'`));
  }

  /** Waits until the chapters stand in the order wanted, each heading with the space above it wanted. */
  async function drawnAs(what: string, wanted: [first: string, part: string, space: number][]): Promise<void> {
    const shown = (list: Drawn[]) => JSON.stringify(list.map((c) => [c.first, c.part, c.space]));
    await until(what, async () => shown(await drawnChapters()) === JSON.stringify(wanted)).catch(async (e) => {
      throw new Error(`${(e as Error).message}: the chapters read ${shown(await drawnChapters())}, not ${JSON.stringify(wanted)}`);
    });
  }

  it('keeps the heading’s space above it as the first and as the last chapter of the other part', async () => {
    const before = await drawnChapters();
    const [firstPart, secondPart] = [before[0].part, before[3].part];
    expect(firstPart).not.toBe(secondPart);
    // Untouched headings: a part's first chapter (under the part's heading) and a chapter after another.
    const underPart = before.find((c) => c.first === 'Un matin gris.')!.space!;
    const afterChapter = before.find((c) => c.first === 'Cinq hommes vinrent.')!.space!;
    expect(afterChapter).toBeGreaterThan(60);

    await openPart(0);
    await openPart(1);
    // "Deux lettres" dropped between the second part's row and its first chapter.
    const moving = await chapterRow('Deux lettres arrivèrent.');
    const head = await partRow(1);
    const four = await chapterRow('Quatre murs restaient.');
    await drag(moving, { x: chapterDepth(head), y: Math.round(four.top + 3) });
    await drawnAs('“Deux lettres” the first chapter of the second part', [
      ['Un matin gris.', firstPart, underPart],
      ['Trois jours passèrent.', firstPart, afterChapter],
      ['Deux lettres arrivèrent.', secondPart, underPart],
      ['Quatre murs restaient.', secondPart, afterChapter],
      ['Cinq hommes vinrent.', secondPart, afterChapter],
    ]);

    // Then "Un matin" dropped below the second part's last chapter.
    const one = await chapterRow('Un matin gris.');
    const five = await chapterRow('Cinq hommes vinrent.');
    await drag(one, { x: chapterDepth(five), y: Math.round(five.bottom - 3) });
    await drawnAs('“Un matin” the last chapter of the second part', [
      ['Trois jours passèrent.', firstPart, underPart],
      ['Deux lettres arrivèrent.', secondPart, underPart],
      ['Quatre murs restaient.', secondPart, afterChapter],
      ['Cinq hommes vinrent.', secondPart, afterChapter],
      ['Un matin gris.', secondPart, afterChapter],
    ]);
  });
});
