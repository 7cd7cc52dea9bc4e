// The plan in the real window, with the real keyboard and pointer: undo and redo of a move
// from a row, the click after a drag, the goal reached from a row's type menu, and the
// goal pill of a row moved with the keyboard.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { clickAt, dragInPlan, keys, openByClick, pointer, screenAt as screenAtOf, showPlan, until } from './writer';

const manifest = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });

/** Page code: the chapter titles of the manuscript, in reading order. */
const chapters = `return [...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"] > .kelto-region-seam .kelto-region-title')].map((t) => t.textContent.trim())`;

/** Keys pressed on the real keyboard, into the window that has the focus. */

describe('the plan with the real keyboard and pointer', () => {
  const home = sharedHome('plan');
  let app: VelnorApp;
  const order = (app: VelnorApp) => app.script<string[]>(chapters);
  const inOrder = (what: string, wanted: string[]) =>
    until(what, async () => JSON.stringify(await order(app)) === JSON.stringify(wanted)).catch(async (e) => {
      throw new Error(`${(e as Error).message}: the chapters read ${JSON.stringify(await order(app))}`);
    });
  /** Page code: whether the row of a place has the focus. */
  const rowFocused = (name: string) => `return document.activeElement?.matches?.('.plan [role="treeitem"]') && document.activeElement.querySelector('.name')?.textContent === ${JSON.stringify(name)}`;

  beforeAll(async () => {
    // The library lists the books it finds when it starts.
    const setup = await startApp({ home });
    try {
      await createBook(
        setup,
        manifest('7a2c4e6f-1b3d-4f5a-8c7e-9d0b1a2c3e4f', 'Le Plan'),
        await novelSnapshot(`
          #part Un
            #chapter Alpha
              #scene
                p Le vent tournait sur la lande.
            #chapter Beta
              #scene
                p Marthe regardait la mer monter.
          #part Deux
            #chapter Gamma
              #scene
                p Il pleuvait sur le port.
            #chapter Delta
              #scene
                p La nuit tomba.`),
      );
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 900 });
    await openByClick(app, 'Le Plan');
    await inOrder('the manuscript', ['Alpha', 'Beta', 'Gamma', 'Delta']);
    await showPlan(app);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('Ctrl+Z and Ctrl+Shift+Z on a row undo and redo a move made there, the row keeping the focus', async () => {
    await app.script(`[...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === 'Alpha').focus()`);
    keys('alt+Down');
    await inOrder('Alpha moved below Beta', ['Beta', 'Alpha', 'Gamma', 'Delta']);
    await until('the focus on the moved row', () => app.script<boolean>(rowFocused('Alpha')));
    keys('ctrl+z');
    await inOrder('the move undone', ['Alpha', 'Beta', 'Gamma', 'Delta']);
    keys('ctrl+shift+z');
    await inOrder('the move redone', ['Beta', 'Alpha', 'Gamma', 'Delta']);
    expect(await app.script<boolean>(`return !!document.activeElement?.closest?.('.plan')`)).toBe(true);
    keys('ctrl+z');
    await inOrder('the move undone again', ['Alpha', 'Beta', 'Gamma', 'Delta']);
  });

  /** The middle of a place's row, in the page. */
  const rowAt = (name: string) =>
    app.script<{ x: number; y: number; top: number; bottom: number }>(
      `const row = [...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === arguments[0]);
       const b = row.getBoundingClientRect();
       return { x: Math.round(b.left + 60), y: Math.round(b.top + b.height / 2), top: b.top, bottom: b.bottom };`,
      name,
    );
  const screenAt = (x: number, y: number) => screenAtOf(app, x, y);
  const drag = (from: { x: number; y: number }, to: { x: number; y: number }) => dragInPlan(app, from, to);

  /** Page code: the chapter holding the caret, by its title, or null. */
  const caretChapter = `const n = getSelection().anchorNode; return (n?.nodeType === 1 ? n : n?.parentElement)?.closest('.kelto-region[data-region-type="chapter"]')?.querySelector('.kelto-region-title')?.textContent ?? null`;
  const click = (at: { x: number; y: number }) => clickAt(app, at);

  it('after a drag, the first click on another row jumps to its place', async () => {
    const alpha = await rowAt('Alpha');
    const beta = await rowAt('Beta');
    await drag(beta, { x: beta.x + 20, y: alpha.top + 3 });
    await inOrder('Beta dragged above Alpha', ['Beta', 'Alpha', 'Gamma', 'Delta']);
    await click(await rowAt('Gamma'));
    await until('the caret in Gamma', async () => (await app.script<string | null>(caretChapter)) === 'Gamma');
    // Put back for the next cases.
    await click(await rowAt('Beta'));
    await until('the caret in Beta', async () => (await app.script<string | null>(caretChapter)) === 'Beta');
    await app.script(`document.querySelector('.plan [role="treeitem"][aria-selected="true"]').focus()`);
    keys('alt+Down');
    await inOrder('the first order again', ['Alpha', 'Beta', 'Gamma', 'Delta']);
  });

  it('the “Goal…” item of a row’s type menu opens that place’s goal, and a goal set there is kept', async () => {
    await click(await rowAt('Gamma'));
    await until('Gamma’s type tag', () =>
      app.script<boolean>(`return document.querySelector('.plan [role="treeitem"][aria-selected="true"]:has([data-tag]) .name')?.textContent === 'Gamma'`),
    );
    const tag = await app.script<{ x: number; y: number }>(`const b = document.querySelector('.plan [role="treeitem"][aria-selected="true"] [data-tag]').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
    await click(tag);
    const item = await until('the “Goal…” item', () =>
      app.script<{ x: number; y: number } | null>(
        `const item = [...document.querySelectorAll('.tag-menu [role="menuitem"]')].find((i) => i.textContent.includes('Goal…'));
         if (!item) return null;
         const b = item.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
      ),
    );
    await click(item);
    await until('Gamma’s goal popover, its field ready', () =>
      app.script<boolean>(`return document.querySelector('.goal-popover .head')?.textContent.includes('Gamma') && document.activeElement === document.querySelector('.goal-popover input')`),
    );
    expect(await app.script<boolean>(`return !document.querySelector('.tag-menu')`)).toBe(true);
    spawnSync('xdotool', ['type', '--delay', '40', '700'], { stdio: 'ignore', timeout: 10_000 });
    keys('Return');
    await until('the popover closed', () => app.script<boolean>(`return !document.querySelector('.goal-popover')`));
    // Away from Gamma its row shows its count, with the ring of its goal.
    await click(await rowAt('Alpha'));
    await until('the ring of Gamma’s goal', () =>
      app.script<boolean>(`return !![...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === 'Gamma')?.querySelector('[data-count] .ring-slot svg')`),
    );
  });

  it('a goal pill beside a row moved with the keyboard goes with it', async () => {
    const rowOf = (name: string) => `[...document.querySelectorAll('.plan [role="treeitem"]')].find((r) => r.querySelector('.name')?.textContent === ${JSON.stringify(name)})`;
    // Delta's goal, typed in the popover its count opens.
    const count = await app.script<{ x: number; y: number }>(`const b = ${rowOf('Delta')}.querySelector('[data-count]').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
    await click(count);
    await until('Delta’s goal field', () => app.script<boolean>(`return document.activeElement === document.querySelector('.goal-popover input')`));
    spawnSync('xdotool', ['type', '--delay', '40', '900'], { stdio: 'ignore', timeout: 10_000 });
    keys('Return');
    await until('the ring of Delta’s goal', () => app.script<boolean>(`return !!${rowOf('Delta')}?.querySelector('[data-count] .ring-slot svg')`));
    // The pointer over its row shows its pill.
    const beside = `const row = ${rowOf('Delta')};
      const pill = document.querySelector('.plan .goal-pill.shown');
      if (!pill) return 'hidden';
      const count = (row.querySelector('[data-count]') ?? row).getBoundingClientRect();
      const p = pill.getBoundingClientRect();
      return Math.abs((p.top + p.bottom) / 2 - (count.top + count.bottom) / 2) <= 2 ? 'beside' : 'elsewhere';`;
    /** Page code: whether the plan draws Delta's row above Gamma's. */
    const deltaAbove = `const names = [...document.querySelectorAll('.plan [role="treeitem"] .name')].map((n) => n.textContent); return names.indexOf('Delta') < names.indexOf('Gamma')`;
    const delta = await rowAt('Delta');
    pointer('mousemove', ...(await screenAt(delta.x - 10, delta.y)));
    pointer('mousemove', ...(await screenAt(delta.x, delta.y)));
    await until('the pill beside Delta', async () => (await app.script<string>(beside)) === 'beside');
    await app.script(`${rowOf('Delta')}.focus()`);
    const start = await order(app);
    const swapped = start.map((t) => (t === 'Delta' ? 'Gamma' : t === 'Gamma' ? 'Delta' : t));
    for (const [chord, wanted, above] of [['alt+Up', swapped, true], ['alt+Down', start, false]] as const) {
      keys(chord);
      await inOrder(`Delta moved (${chord})`, wanted);
      await until('the plan’s rows in the new order', async () => (await app.script<boolean>(deltaAbove)) === above);
      await until('the pill beside Delta where it went', async () => (await app.script<string>(beside)) === 'beside');
    }
  });
});
