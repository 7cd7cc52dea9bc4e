// The plan in the real window, with the real keyboard and pointer: undo and redo of a move
// from a row of the plan.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, openByClick, until } from './writer';

const manifest = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });

/** Page code: the chapter titles of the manuscript, in reading order. */
const chapters = `return [...document.querySelectorAll('.manuscript .kelto-region[data-region-type="chapter"] > .kelto-region-seam .kelto-region-title')].map((t) => t.textContent.trim())`;

/** Keys pressed on the real keyboard, into the window that has the focus. */
const keys = (...chords: string[]) => spawnSync('xdotool', ['key', '--clearmodifiers', ...chords], { stdio: 'ignore', timeout: 10_000 });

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
    activateWindow(app);
    await app.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
    keys('ctrl+j');
    await until('the plan’s rows', () => app.script<boolean>(`return !!document.querySelector('.plan:not(.hidden) [role="treeitem"][data-place]')`));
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
});
