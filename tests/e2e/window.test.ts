// The frame the page draws around the undecorated window: its buttons and their room.
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';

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

async function waitForSize(test: (s: [number, number]) => boolean): Promise<[number, number]> {
  const end = Date.now() + 5_000;
  for (;;) {
    const s = await size();
    if (test(s) || Date.now() > end) return s;
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function waitForMaximized(wanted: boolean): Promise<void> {
  const end = Date.now() + 5_000;
  while ((await app.invoke<boolean>('plugin:window|is_maximized')) !== wanted) {
    if (Date.now() > end) throw new Error(`the window did not become ${wanted ? 'maximized' : 'normal'}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('the window frame', () => {
  test('draws minimize, maximize and close at the right and keeps their room free', async () => {
    const labels = await app.driver.executeScript<string[]>(
      `return [...document.querySelectorAll('.window-buttons button')].map((b) => b.getAttribute('aria-label'));`,
    );
    expect(labels).toEqual(['Minimize', 'Maximize', 'Close']);
    const room = await app.driver.executeScript<string[]>(
      `const s = document.documentElement.style; return [s.getPropertyValue('--window-left'), s.getPropertyValue('--window-right')];`,
    );
    expect(room).toEqual(['0px', '136px']);
  });

  test('maximize toggles the window between maximized and its own size', async () => {
    const [w0, h0] = await size();
    expect([w0, h0]).toEqual([1280, 800]);
    const maximize = app.driver.findElement(By.css('.window-buttons button[aria-label="Maximize"]'));
    await maximize.click();
    const big = await waitForSize(([w]) => w > w0);
    expect(big[0]).toBeGreaterThan(w0);
    // The window manager's word that the window is maximized can come after its new size.
    await waitForMaximized(true);
    await maximize.click();
    expect(await waitForSize(([w]) => w === w0)).toEqual([w0, h0]);
    await waitForMaximized(false);
  });
});
