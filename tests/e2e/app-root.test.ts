// The real application starting its interface: the root mounts into #app and the
// guard stays quiet.
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { soon } from './wait';

let app: VelnorApp;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

const text = async (css: string) => (await app.driver.findElement(By.css(css))).getText();

describe('the application root', () => {
  test('mounts into #app and raises the mounted flag', async () => {
    const state = await app.driver.executeScript<{ mounted: unknown; started: boolean; notice: boolean; main: number }>(`
      return { mounted: window.__velnorMounted, started: document.documentElement.hasAttribute('data-started'),
        notice: !document.getElementById('start-failure').hasAttribute('hidden'),
        main: document.querySelectorAll('#app > main.app-window').length };`);
    expect(state).toEqual({ mounted: true, started: true, notice: false, main: 1 });
    await soon(() => text('#app .brand .name')).toBe('Velnor');
  });

  test('keeps the guard quiet past its 8 seconds once mounted', async () => {
    const elapsed = Date.now() - app.launchedAt;
    if (elapsed < 9_500) await new Promise((r) => setTimeout(r, 9_500 - elapsed));
    const visible = await app.driver.executeScript<boolean>(
      `return !document.getElementById('start-failure').hasAttribute('hidden');`,
    );
    expect(visible).toBe(false);
  });
});

describe('the language of the interface', () => {
  let fr: VelnorApp;

  beforeAll(async () => {
    fr = await startApp({ env: { LANG: 'fr_FR.UTF-8', LC_ALL: '', LC_MESSAGES: '' } });
  });

  afterAll(async () => {
    await fr?.stop();
  });

  const newBook = async () => (await fr.driver.findElement(By.css('#app .new-book'))).getText();
  const reload = async () => {
    await fr.driver.navigate().refresh();
    await fr.driver.wait(async () => (await fr.driver.executeScript('return window.__velnorMounted === true')) === true, 10_000);
  };

  test('follows the system language, and a stored choice over it', async () => {
    await soon(() => newBook()).toContain('Nouveau livre');
    await soon(() => fr.driver.findElement(By.css('#app main')).getAttribute('lang')).toBe('fr');
    await fr.driver.executeScript(`localStorage.setItem('velnor.settings.language', 'en')`);
    await reload();
    await soon(() => newBook()).toContain('New book');
    await fr.driver.executeScript(`localStorage.setItem('velnor.settings.language', 'system')`);
    await reload();
    await soon(() => newBook()).toContain('Nouveau livre');
  });
});
