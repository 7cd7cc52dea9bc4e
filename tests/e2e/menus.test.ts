// A secondary click in the real window: the engine's own menu (Back, Reload, Unicode
// control characters) never shows, on the library or in the manuscript; a row's menu is
// the page's own.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, newBook, openByClick, rowOf, typeInManuscript, until } from './writer';

/** The windows of the application on the screen: its own, and any menu of the engine's. */
const shownWindows = (app: VelnorApp) =>
  spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)], { encoding: 'utf8', timeout: 10_000 }).stdout.split(/\s+/).filter(Boolean);

describe('secondary clicks', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    activateWindow(app);
    await app.script(`window.__keys = []; window.__menus = 0;
      addEventListener('keydown', (e) => __keys.push(e.key), true);
      addEventListener('contextmenu', () => __menus++, true);`);
  });
  afterAll(async () => {
    await app?.stop();
  });

  /**
   * A secondary click at a point of the window, then a key: a menu of the engine's would
   * hold the keyboard, so the page hearing the key says no such menu opened.
   */
  async function secondaryClick(x: number, y: number): Promise<void> {
    const menus = await app.script<number>(`return window.__menus`);
    spawnSync('xdotool', ['mousemove', String(x), String(y), 'click', '3'], { stdio: 'ignore', timeout: 10_000 });
    await until('the click in the page', async () => (await app.script<number>(`return window.__menus`)) > menus);
    const keys = await app.script<number>(`return window.__keys.length`);
    spawnSync('xdotool', ['key', 'F8'], { stdio: 'ignore', timeout: 10_000 });
    await until('the key in the page', () => app.script<boolean>(`return window.__keys.slice(arguments[0]).includes('F8')`, keys));
  }

  const pointOf = (css: string) =>
    until(`the element ${css}`, () =>
      app.script<{ x: number; y: number } | null>(
        `const el = document.querySelector(arguments[0]); if (!el) return null; const r = el.getBoundingClientRect();
         return { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) };`,
        css,
      ),
    );

  it('shows nothing of the engine on the library, and the page’s own menu on a row', async () => {
    const own = shownWindows(app);
    await secondaryClick(900, 600);
    expect(shownWindows(app)).toEqual(own);
    await newBook(app, 'Les Ombres');
    await rowOf(app, 'Les Ombres');
    const row = await pointOf('.row[data-row="1"] .title');
    await secondaryClick(row.x, row.y);
    await until('the row’s menu', () => app.script<boolean>(`return !!document.querySelector('.row .menu[role="menu"]')`));
    expect(shownWindows(app)).toEqual(own);
    spawnSync('xdotool', ['key', 'Escape'], { stdio: 'ignore', timeout: 10_000 });
    await until('the menu closed', () => app.script<boolean>(`return !document.querySelector('.row .menu[role="menu"]')`));
  });

  it('shows nothing of the engine in the manuscript', async () => {
    const own = shownWindows(app);
    await openByClick(app, 'Les Ombres');
    await typeInManuscript(app, 'La nuit tombait sur les toits.');
    activateWindow(app);
    const text = await pointOf('.manuscript .kelto-paragraph');
    await secondaryClick(text.x, text.y);
    expect(shownWindows(app)).toEqual(own);
  });
});
