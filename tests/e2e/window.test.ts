// The frame the page draws around the undecorated window: its buttons and their room.
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { soon, until } from './wait';

let app: VelnorApp;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

// The size the page itself is laid out at, after a frame: a click aimed before the page
// has taken the new size lands where the button was.
const size = () =>
  app.driver.executeAsyncScript<[number, number]>(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done([window.innerWidth, window.innerHeight])));',
  );

const maximized = () => app.invoke<boolean>('plugin:window|is_maximized');

describe('the window frame', () => {
  test('draws minimize, maximize and close at the right and keeps their room free', async () => {
    await soon(() => app.script<string[]>(`return [...document.querySelectorAll('.window-buttons button')].map((b) => b.getAttribute('aria-label'));`)).toEqual([
      'Minimize',
      'Maximize',
      'Close',
    ]);
    await soon(() =>
      app.script<string[]>(`const s = document.documentElement.style; return [s.getPropertyValue('--window-left'), s.getPropertyValue('--window-right')];`),
    ).toEqual(['0px', '136px']);
  });

  test('maximize toggles the window between maximized and its own size', async () => {
    await soon(size).toEqual([1280, 800]);
    const maximize = app.driver.findElement(By.css('.window-buttons button[aria-label="Maximize"]'));
    await maximize.click();
    await until('the page laid out wider', async () => (await size())[0] > 1280);
    // The window manager's word that the window is maximized can come after its new size.
    await soon(maximized, 'maximized').toBe(true);
    await maximize.click();
    await soon(size).toEqual([1280, 800]);
    await soon(maximized, 'back to its own size').toBe(false);
  });
});
