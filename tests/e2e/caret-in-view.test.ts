// The line being written stays in view, clear of the gesture hint at the bottom of the
// window: after Enter in a chapter title near the bottom, and while typing on the last
// line that shows. Keys and clicks go through the X server; the boxes are measured.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, clickAt, keys, openByClick, until } from './writer';

const manifest = { format: 1, schema: 3, id: '6a2e9c41-7b3d-4f58-a1c6-2d8e5f9b0a17', title: 'Phare', words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
const line = 'The lamp turned above the rocks all night, and the keeper counted the ships that passed. ';
const paragraph = line.repeat(3).trim();
const type = (text: string) => spawnSync('xdotool', ['type', '--delay', '30', text], { stdio: 'ignore', timeout: 60_000 });

/** The caret's box, the sheet's visible band and the hint's box, as the page draws them. */
interface Boxes {
  caret: { top: number; bottom: number } | null;
  sheet: { top: number; bottom: number };
  hint: { top: number; bottom: number } | null;
  block: string | null;
}
const boxesOf = (app: VelnorApp) =>
  app.script<Boxes>(`
    const sel = getSelection();
    let caret = null;
    if (sel.rangeCount) {
      const range = sel.getRangeAt(0).cloneRange();
      range.collapse(false);
      let r = range.getBoundingClientRect();
      if (!r.height && range.startContainer.nodeType === 3 && range.startOffset > 0) {
        range.setStart(range.startContainer, range.startOffset - 1);
        const rects = range.getClientRects();
        r = rects[rects.length - 1] ?? r;
      }
      if (!r.height) {
        const el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
        const box = el.closest('[data-block-id]')?.getBoundingClientRect();
        if (box) r = { top: box.top, bottom: box.top + parseFloat(getComputedStyle(el).lineHeight || '20') };
      }
      caret = { top: r.top, bottom: r.bottom };
    }
    const node = sel.focusNode;
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    const sheet = document.querySelector('.sheet').getBoundingClientRect();
    const hint = document.querySelector('.gesture-hint')?.getBoundingClientRect();
    return {
      caret,
      sheet: { top: sheet.top, bottom: sheet.bottom },
      hint: hint ? { top: hint.top, bottom: hint.bottom } : null,
      block: el?.closest('[data-block-id]')?.textContent ?? null,
    };`);

/** Scrolls the sheet so that the bottom of the element `css` (its last match) stands `above` px over the hint's top. */
const bringNearHint = (app: VelnorApp, css: string, above: number) =>
  app.script(`
    const sheet = document.querySelector('.sheet');
    const els = document.querySelectorAll(${JSON.stringify(css)});
    const el = els[els.length - 1];
    const hint = document.querySelector('.gesture-hint').getBoundingClientRect();
    sheet.scrollTop += el.getBoundingClientRect().bottom - (hint.top - ${above});`);

/** Waits until the caret stands in the sheet and above the hint, with `ready` true; fails with the boxes measured. */
async function caretClear(app: VelnorApp, ready: (b: Boxes) => boolean): Promise<Boxes> {
  let last: Boxes | null = null;
  const clear = (b: Boxes) => !!b.caret && !!b.hint && b.caret.top >= b.sheet.top && b.caret.bottom <= b.hint.top && b.caret.bottom <= b.sheet.bottom;
  return until('the caret in view, above the gesture hint', async () => {
    last = await boxesOf(app);
    return ready(last) && clear(last) && last;
  }).catch(() => {
    throw new Error(`the caret is not clear of the hint: ${JSON.stringify(last)}`);
  });
}

/**
 * Puts the caret at the end of the last element `css` matches, as a writer does: a click on
 * its last line, then End. The lazily drawn manuscript may still move that element between
 * the measure and the click, so that the click lands on an earlier line and End stops there:
 * the two are done again until the caret stands at the element's end.
 */
async function caretToEndOfLast(app: VelnorApp, css: string): Promise<void> {
  const sel = JSON.stringify(css);
  const caretIn = (atEnd: boolean) =>
    app.script<boolean>(`
      const ps = document.querySelectorAll(${sel});
      const el = ps[ps.length - 1];
      const s = getSelection();
      if (!s.rangeCount || !s.isCollapsed || !el.contains(s.focusNode)) return false;
      if (!${atEnd}) return true;
      const rest = document.createRange();
      rest.setStart(s.focusNode, s.focusOffset);
      rest.setEnd(el, el.childNodes.length);
      return rest.toString() === '';`);
  await until(`the caret at the end of the last of ${css}`, async () => {
    const end = await app.script<{ x: number; y: number }>(`
      const ps = document.querySelectorAll(${sel});
      const r = ps[ps.length - 1].getBoundingClientRect();
      return { x: r.left + 20, y: r.bottom - 8 };`);
    activateWindow(app);
    await clickAt(app, end);
    if (!(await until('the click to land', () => caretIn(false), 2_000).catch(() => false))) return false;
    keys('End');
    return until('End to reach the end', () => caretIn(true), 2_000).catch(() => false);
  });
}

/** Waits until the caret's block reads as `want` says; fails naming the block it stands in. */
async function caretBlock(app: VelnorApp, what: string, want: (block: string | null) => boolean): Promise<void> {
  let block: string | null = null;
  await until(what, async () => want((block = (await boxesOf(app)).block))).catch(() => {
    throw new Error(`timed out waiting for ${what}: the caret stands in ${JSON.stringify(block)}`);
  });
}

describe('the line being written stays in view', () => {
  const home = sharedHome('caret-in-view');
  let app: VelnorApp;
  beforeAll(async () => {
    const setup = await startApp({ home });
    try {
      const body = Array.from({ length: 24 }, (_, i) => `  p ${i === 23 ? 'Last of all. ' : ''}${paragraph}`).join('\n');
      await createBook(setup, manifest, await novelSnapshot(`#chapter One\n${body}`));
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1600, height: 1000 });
    await openByClick(app, 'Phare');
    // The manuscript draws the paragraphs near the view: the sheet is taken to its end
    // until the book's last paragraph is drawn there.
    let seen = '';
    await until('the last paragraph of the manuscript and the gesture hint', async () => {
      seen = await app.script<string>(`
        const sheet = document.querySelector('.sheet');
        if (sheet) sheet.scrollTop = sheet.scrollHeight;
        const ps = document.querySelectorAll('.manuscript .kelto-paragraph');
        const last = ps[ps.length - 1]?.textContent ?? '';
        return 'last drawn ' + JSON.stringify(last.slice(0, 12)) + ', hint ' + !!document.querySelector('.gesture-hint')`);
      return seen === 'last drawn "Last of all."' + ', hint true';
    }, 60_000).catch((e) => {
      throw new Error(`${(e as Error).message}: ${seen}`);
    });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('a chapter made at the bottom of the window, its title typed, then Enter: the caret goes into the chapter and the page follows', async () => {
    await bringNearHint(app, '.manuscript .kelto-paragraph', 12);
    await caretToEndOfLast(app, '.manuscript .kelto-paragraph');
    keys('Return');
    await caretBlock(app, 'the caret on a new empty line', (b) => b?.trim() === '');
    keys('ctrl+Return');
    await until('the caret in the new chapter’s title', () =>
      app.script<boolean>(`const n = getSelection().anchorNode; return !!(n?.nodeType === 1 ? n : n?.parentElement)?.closest('.kelto-region-title')`),
    );
    type('Two');
    await caretBlock(app, 'the title typed', (b) => b === 'Two');
    keys('Return');
    // The caret on the chapter's empty first line, clear of the hint.
    const boxes = await caretClear(app, (b) => b.block !== null && b.block.trim() === '');
    expect(boxes.caret!.bottom).toBeLessThanOrEqual(boxes.hint!.top);
  });

  it('typing on the last line that shows: the new lines stay above the hint', async () => {
    // The last paragraph of the first chapter, its last line just above the hint.
    await bringNearHint(app, '.manuscript .kelto-paragraph:not(:last-child)', 4);
    await caretToEndOfLast(app, '.manuscript .kelto-paragraph:not(:last-child)');
    const typed = ' Then the fog came in from the sea and the lamp was all that could be seen of the world for three days.';
    type(typed);
    const boxes = await caretClear(app, (b) => !!b.block?.endsWith(typed));
    expect(boxes.caret!.top).toBeGreaterThanOrEqual(boxes.sheet.top);
  });
});
