// The paper pile and a row's miniature in the real window, under reduced motion (set as
// a writer's desktop sets it, in GTK's settings), compared with reference pictures.
// Set VELNOR_UPDATE_REFERENCES=1 to write the references anew after a deliberate change.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';
import { afterAll, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { bytes, createBook, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { element, until } from './writer';
import { soon } from './wait';

const references = join(import.meta.dirname, 'references');

/** The part of a screenshot under an element, as a PNG. */
async function pictureOf(app: VelnorApp, css: string): Promise<PNG> {
  const rect = await (await element(app, css)).getRect();
  // The window as the application photographs itself (WebDriver's screenshot waits for
  // a redraw that a page at rest under reduced motion never makes).
  const shot = PNG.sync.read(await app.invoke<Buffer>('capture_window'));
  const [x, y, w, h] = [rect.x, rect.y, rect.width, rect.height].map(Math.round);
  const out = new PNG({ width: w, height: h });
  PNG.bitblt(shot, out, x, y, w, h, 0, 0);
  return out;
}

/** The picture under an element once two photographs in a row are the same: its drawing is at rest. */
async function restingPictureOf(app: VelnorApp, css: string): Promise<PNG> {
  let last: PNG | null = null;
  return until(`the picture under ${css} at rest`, async () => {
    const now = await pictureOf(app, css);
    const same = last !== null && last.width === now.width && last.height === now.height && pixelmatch(last.data, now.data, undefined, now.width, now.height, { threshold: 0 }) === 0;
    last = now;
    return same ? now : null;
  }, 30_000, 300);
}

/** The share of pixels that differ from the reference picture. */
function differs(name: string, picture: PNG): number {
  const file = join(references, `${name}.png`);
  if (process.env.VELNOR_UPDATE_REFERENCES || !existsSync(file)) {
    mkdirSync(references, { recursive: true });
    writeFileSync(file, PNG.sync.write(picture));
    if (!process.env.VELNOR_UPDATE_REFERENCES) throw new Error(`no reference ${name}.png: written, check it and commit it`);
  }
  const reference = PNG.sync.read(readFileSync(file));
  expect([picture.width, picture.height]).toEqual([reference.width, reference.height]);
  const changed = pixelmatch(picture.data, reference.data, undefined, picture.width, picture.height, { threshold: 0.1 });
  return changed / (picture.width * picture.height);
}

describe('the pile in the window', () => {
  const home = sharedHome('pile');
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('draws the shown book and the row miniatures as the references do', async () => {
    app = await startApp({ home });
    await createBook(app, { format: 1, id: '0f7a3c10-8d2e-4b6a-9c1d-3e4f5a6b7c8d', title: 'Court', words: 800, updatedAt: '2026-01-01T00:00:00.000Z' }, bytes(1));
    await createBook(app, { format: 1, id: '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d', title: 'Le Long Hiver', words: 80138, updatedAt: '2026-02-01T00:00:00.000Z' }, bytes(1));
    await app.stop({ keepHome: true });
    mkdirSync(join(home, '.config', 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home, '.config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');

    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await soon(() => app!.script('return matchMedia("(prefers-reduced-motion: reduce)").matches')).toBe(true);
    await until('the shown book', () => app!.script<boolean>(`return document.querySelector('.pile')?.dataset.book === '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d'`));
    await app.script('return document.fonts.ready.then(() => true)');
    // The title is drawn again once its face has loaded; then the pile sleeps.
    expect(differs('pile-long-winter', await restingPictureOf(app, '.pile canvas'))).toBeLessThan(0.01);
    const miniatures = await app.driver.findElements(By.css('.row .pile-miniature'));
    expect(miniatures).toHaveLength(2);
    expect(differs('miniature-80138', await pictureOf(app, '.row[data-row="1"] .pile-miniature'))).toBeLessThan(0.02);
    expect(differs('miniature-800', await pictureOf(app, '.row[data-row="2"] .pile-miniature'))).toBeLessThan(0.02);
  });
});
