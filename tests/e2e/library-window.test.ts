// The library window's keys in the real window: right after "Show in folder", and after
// the window's own Minimize and the window brought back. No file manager can be started
// here (the file manager's D-Bus call fails and the desktop names no program for
// folders, so xdg-open, which would hand the folder to a web browser, is never run): the
// writer is told so, with the folder's path, in the library and in the settings.
import { chmodSync, existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { By, Key, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeTree, startApp, type VelnorApp } from './harness';
import { until } from './wait';
import { activateWindow } from './writer';
import { soon } from './wait';

describe('the library window keeps its keys', () => {
  let app: VelnorApp;
  let bin: string;
  beforeAll(async () => {
    bin = mkdtempSync(join(tmpdir(), 'velnor-no-file-manager-'));
    for (const program of ['gdbus', 'xdg-open']) {
      writeFileSync(join(bin, program), `#!/bin/sh\ntouch '${join(bin, `${program} ran`)}'\nexit 4\n`);
      chmodSync(join(bin, program), 0o755);
    }
    // A desktop without a file manager: no default program for folders.
    writeFileSync(join(bin, 'xdg-mime'), '#!/bin/sh\nexit 0\n');
    chmodSync(join(bin, 'xdg-mime'), 0o755);
    app = await startApp({ env: { PATH: `${bin}:${process.env.PATH}` } });
  });
  afterAll(async () => {
    await app?.stop();
    removeTree(bin);
  });

  /** Keys as the writer types them: to whatever has the focus. */
  const press = async (...keys: string[]) => (await app.driver.switchTo().activeElement()).sendKeys(...keys);
  const focused = () => app.script<string>(`return document.activeElement?.className ?? ''`);
  const row = async (title: string): Promise<WebElement> => {
    const n = await until(`the row of ${title}`, () =>
      app.script<number | null>(
        `const row = [...document.querySelectorAll('.row')].find((r) => r.querySelector('.title')?.textContent === arguments[0]);
         return row ? Number(row.dataset.row) : null;`,
        title,
      ),
    );
    return app.driver.findElement(By.css(`.row[data-row="${n}"]`));
  };

  it('shows the failure line after Show in folder, and the keys work at once', async () => {
    const field = await until('the title field', async () => (await app.driver.findElements(By.css('input.title-field')))[0]);
    await field.sendKeys('La Nuit', Key.RETURN);
    await (await row('La Nuit')).findElement(By.css('button.actions')).click();
    const show = await until('the menu', async () =>
      (await app.driver.findElements(By.xpath(`//div[@role='menu']//button[normalize-space(.)='Show in folder']`)))[0],
    );
    await show.click();
    // In plain words: not the core's "disk: the folder of … could not be opened: gdbus ended with status 4; …",
    // with the folder that holds the book.
    const line = await until('the failure line', async () => (await app.driver.findElements(By.css('.failure')))[0]);
    await soon(() => line.getText()).toBe(`No program on this computer could show the folder. ${app.libraryFolder}`);
    expect(existsSync(join(bin, 'gdbus ran'))).toBe(true);
    expect(existsSync(join(bin, 'xdg-open ran'))).toBe(false);
    await soon(() => focused()).toContain('library');
    // Up from the book's row: the new-book row, its title field taking the focus.
    await press(Key.ARROW_UP);
    await until('the title field focused', async () => (await focused()).includes('title-field'));
  });

  it('says in the settings that the library folder could not be shown, with its path to select', async () => {
    await press(Key.chord(Key.CONTROL, ','));
    const show = await until('the Show button', async () =>
      (await app.driver.findElements(By.xpath(`//*[@data-settings]//button[normalize-space(.)='Show']`)))[0],
    );
    await show.click();
    const line = await until('the settings’ failure line', async () => (await app.driver.findElements(By.css('[data-settings] [data-reveal-failure]')))[0]);
    await soon(() => line.getText()).toBe(`No program on this computer could show the folder. ${app.libraryFolder}`);
    await soon(() => app.script<string>(`return getComputedStyle(document.querySelector('[data-reveal-failure]')).webkitUserSelect`)).toBe('text');
    expect(existsSync(join(bin, 'xdg-open ran'))).toBe(false);
    await press(Key.ESCAPE);
    await until('the sheet closed', async () => (await app.driver.findElements(By.css('[data-settings]'))).length === 0);
  });

  it('opens the selected book with Return after Minimize and the window back', async () => {
    await app.script(`document.querySelector('.library').focus()`);
    await press(Key.ARROW_DOWN);
    await until('the book selected', () => app.script<boolean>(`return document.querySelector('.row.selected .title')?.textContent === 'La Nuit'`));
    await soon(() => focused()).toContain('library');
    // Pressed with the real pointer: a click of the driver waits for the page to draw again,
    // which a minimized window never does.
    const minimize = await until('the Minimize button', () =>
      app.script<{ x: number; y: number } | null>(
        `const b = document.querySelector('.window-buttons button[aria-label="Minimize"]')?.getBoundingClientRect();
         return b && b.width ? { x: Math.round(window.screenX + b.left + b.width / 2), y: Math.round(window.screenY + b.top + b.height / 2) } : null;`,
      ),
    );
    spawnSync('xdotool', ['mousemove', String(minimize.x), String(minimize.y), 'click', '1'], { stdio: 'ignore', timeout: 10_000 });
    await until('the window minimized', () => app.invoke<boolean>('plugin:window|is_minimized'));
    await soon(() => focused()).toContain('library');
    // Brought back as from the task bar.
    activateWindow(app);
    await until('the window back', async () => !(await app.invoke<boolean>('plugin:window|is_minimized')));
    await until('the page shown', () => app.script<boolean>(`return document.visibilityState === 'visible'`));
    // Return from the keyboard, as the writer presses it, to the window the task bar brought back.
    spawnSync('xdotool', ['key', '--clearmodifiers', 'Return'], { stdio: 'ignore', timeout: 10_000 });
    await until('the book open', async () => (await app.driver.findElements(By.css('.library'))).length === 0);
    expect(await app.invoke<boolean>('plugin:window|is_minimized')).toBe(false);
  });
});
