// Menus, tooltips and shortcut texts in the real window: the engine's own menu (Back,
// Reload, Unicode control characters) never shows, on the library or in the manuscript,
// a row's menu is the page's own; shortcuts are named as the platform names them, and a
// tooltip never stands over an open card.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, newBook, openByClick, rowOf, typeInManuscript, until } from './writer';
import { holds } from './wait';
import { soon } from './wait';

/** The windows of the application on the screen: its own, and any menu or tooltip. */
const shownWindows = (app: VelnorApp) =>
  spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)], { encoding: 'utf8', timeout: 10_000 }).stdout.split(/\s+/).filter(Boolean);
/** The windows shown beyond `own` (a search that a busy display answers late may miss some of those). */
const beyond = (app: VelnorApp, own: string[]) => shownWindows(app).filter((w) => !own.includes(w));

describe('menus, tooltips and shortcut texts', () => {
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
    expect(beyond(app, own)).toEqual([]);
    await newBook(app, 'Les Ombres');
    await rowOf(app, 'Les Ombres');
    const row = await pointOf('.row[data-row="1"] .title');
    await secondaryClick(row.x, row.y);
    await until('the row’s menu', () => app.script<boolean>(`return !!document.querySelector('.row .menu[role="menu"]')`));
    expect(beyond(app, own)).toEqual([]);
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
    expect(beyond(app, own)).toEqual([]);
  });

  it('names the shortcuts as Linux does: in the tooltips, the export button and the hints', async () => {
    const texts = await until('the corner buttons', () =>
      app.script<Record<string, string> | null>(`
        const title = (css) => document.querySelector(css)?.getAttribute('title');
        const text = (css) => document.querySelector(css)?.textContent.replace(/\\s+/g, ' ').trim();
        const got = { plan: title('.plan-toggle'), export: title('.export-button'), faces: text('.type-panel-area .keys'), hint: text('.gesture-hint') };
        return Object.values(got).every(Boolean) ? got : null;`),
    );
    expect(texts).toMatchObject({ plan: 'Plan (Ctrl+J)', export: 'Export (Ctrl+E)', faces: 'Alt+1 to Alt+5' });
    expect(texts.hint).toContain('Ctrl+/');
    expect(Object.values(texts).join(' ')).not.toMatch(/[⌘⌥⇧]/);
  });

  it('keeps the feedback button’s tooltip away while its card is open', async () => {
    const own = shownWindows(app);
    const button = await pointOf('[data-feedback-button]');
    spawnSync('xdotool', ['mousemove', String(button.x - 20), String(button.y + 40)], { stdio: 'ignore', timeout: 10_000 });
    spawnSync('xdotool', ['mousemove', String(button.x), String(button.y)], { stdio: 'ignore', timeout: 10_000 });
    await until('the tooltip over the button', () => beyond(app, own).length > 0);
    spawnSync('xdotool', ['click', '1', 'mousemove', String(button.x + 1), String(button.y)], { stdio: 'ignore', timeout: 10_000 });
    await until('the card open', () => app.script<boolean>(`return !!document.querySelector('[data-feedback-card].open')`));
    await soon(() => app.script<string | null>(`return document.querySelector('[data-feedback-button]').getAttribute('title')`)).toBeNull();
    // The press takes the hover's tooltip away; the pointer resting on the button, a tooltip
    // would show again within the window's delay.
    await until('the hover’s tooltip gone', () => beyond(app, own).length === 0);
    await holds('no tooltip over the card', () => beyond(app, own).length === 0, 2000);
    spawnSync('xdotool', ['key', 'Escape'], { stdio: 'ignore', timeout: 10_000 });
    await until('the card closed, the tooltip back', () => app.script<boolean>(`return document.querySelector('[data-feedback-button]').getAttribute('title') === 'A word for Velnor'`));
  });
});
