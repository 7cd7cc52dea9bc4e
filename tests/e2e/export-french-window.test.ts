// The export dialog on a French desktop, in the real window: the pages of the preview
// are drawn at their own size (a decimal comma must not reach the page's picture), the
// help line never covers them, and the format bar stays where it is through an export
// and a change of format, clicked with the real pointer.
import { spawnSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, openByClick } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';
import { activateWindow } from './writer';
import { soon, until as untilOf } from './wait';

const until = <T>(what: string, probe: () => Promise<T | undefined | null | false>) => untilOf(what, probe, 60_000);

describe('the export dialog of a French desktop', () => {
  let app: VelnorApp;
  let home: string | undefined;

  beforeAll(async () => {
    // Without the locale the toolkit falls back to C, and its decimal point, unseen.
    const locales = spawnSync('locale', ['-a'], { encoding: 'utf8' }).stdout;
    expect(locales, 'the fr_FR.UTF-8 locale is not installed (scripts/setup makes it)').toMatch(/^fr_FR\.utf-?8$/im);
    const env = { LANG: 'fr_FR.UTF-8', LC_ALL: '', LC_MESSAGES: '', LC_NUMERIC: '', LANGUAGE: '' };
    const setup = await startApp({ env });
    const now = new Date().toISOString();
    const spec = `
      #part L’hiver
        #chapter La neige
          #scene
            p Il neigeait sur la lande depuis trois jours.
            d Tu viens ? demanda Marthe.`;
    await createBook(setup, { format: 1, schema: 3, id: '0c3e55c4-4a0e-4f0b-9a53-2f4c1b7d8e21', title: 'Nuit', words: 12, createdAt: now, updatedAt: now }, await novelSnapshot(spec, 'fr'));
    await setup.stop({ keepHome: true });
    home = setup.home;
    app = await startApp({ env, home });
    await openByClick(app, 'Nuit');
    await until('the manuscript', async () => (await app.driver.findElements(By.css('.manuscript [data-kelto-root][contenteditable="true"]'))).length > 0);
    await app.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
    activateWindow(app);
    spawnSync('xdotool', ['key', 'ctrl+e'], { stdio: 'ignore', timeout: 10_000 });
    await until('the first page drawn', () =>
      app.script<boolean>(`const img = document.querySelector('.export .pages [data-page="0"] img'); return !!img && img.complete && img.naturalWidth > 0;`),
    );
  });

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('draws each page at its size, in a box of its shape', async () => {
    expect(await app.script<string>(`return document.querySelector('.export').dataset.format`)).toBe('pdf');
    // The page's picture states its size in points, with the box's shape.
    const id = Number(await app.script<string>(`return document.querySelector('.export .pages').dataset.id`));
    const head = (await app.invoke<string>('export_page_svg', { id, index: 0 })).slice(0, 400);
    const box = await app.script<number>(`const b = document.querySelector('.export .pages [data-page="0"]'); return b.clientHeight / b.clientWidth;`);
    const size = /<svg [^>]*width="([0-9.]+)pt" height="([0-9.]+)pt" viewBox="0 0 ([0-9.]+) ([0-9.]+)"/.exec(head);
    expect(size, head).not.toBeNull();
    const [, width, height, boxWidth, boxHeight] = size!;
    expect([boxWidth, boxHeight]).toEqual([width, height]);
    expect(Number(height) / Number(width)).toBeCloseTo(box, 2);
  });

  it('begins the pages below the help line, which runs to two lines in French', async () => {
    const [help, lines, top] = await app.script<number[]>(`
      const help = document.querySelector('.export .help');
      return [help.getBoundingClientRect().bottom, Math.round(help.clientHeight / parseFloat(getComputedStyle(help).lineHeight)),
              document.querySelector('.export .pages [data-page="0"]').getBoundingClientRect().top];`);
    expect(lines).toBeGreaterThan(1);
    expect(help).toBeLessThanOrEqual(top);
  });

  it('keeps the format bar in its place through an export and a change of format', async () => {
    const places = () =>
      app.script<Record<string, { x: number; y: number }>>(`
        return Object.fromEntries([...document.querySelectorAll('.export [data-format-button], .export .go')].map((b) => {
          const r = b.getBoundingClientRect();
          return [b.dataset.formatButton ?? 'go', { x: Math.round(window.screenX + r.left + r.width / 2), y: Math.round(window.screenY + r.top + r.height / 2) }];
        }));`);
    const click = (at: { x: number; y: number }) =>
      spawnSync('xdotool', ['mousemove', String(at.x), String(at.y), 'click', '1'], { stdio: 'ignore', timeout: 10_000 });
    const format = () => app.script<string>(`return document.querySelector('.export').dataset.format`);
    const before = await places();

    click(before.go);
    await until('the PDF written', () => app.script<boolean>(`return document.querySelector('.export .done')?.textContent.trim() === 'Nuit.pdf'`));
    const { go: _, ...formats } = before;
    await soon(async () => {
      const { go: __, ...now } = await places();
      return now;
    }).toEqual(formats);

    // Where EPUB was is EPUB, and so on along the bar, formats without a layout included.
    for (const id of ['epub', 'md', 'net', 'docx', 'pdf']) {
      click(before[id]);
      await soon(format).toBe(id);
      expect(await places()).toEqual(before);
    }
  });
});
