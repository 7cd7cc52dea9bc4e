// The paper pile is drawn in the page's own memory onto a 2D canvas: the web process
// showing it makes no GL context (whose software driver's state would stay in the
// process for its life, also once a book opens in it), and the pile looks as it did when
// a GL context drew it: a few loose sheets, their shadows on one another and on the
// table, against a picture the GL drawing made (references/pile-court.png).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';
import { afterAll, describe, expect, it } from 'vitest';
import { Key } from 'selenium-webdriver';
import { bytes, createBook, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { element, until } from './writer';
import { pageUntil } from './wait';

const long = '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d';
const short = '0f7a3c10-8d2e-4b6a-9c1d-3e4f5a6b7c8d';

/** The pile's canvas as the window shows it, once two photographs in a row are the same. */
async function restingPile(app: VelnorApp): Promise<PNG> {
  const rect = await (await element(app, '.pile canvas')).getRect();
  const [x, y, w, h] = [rect.x, rect.y, rect.width, rect.height].map(Math.round);
  let last: PNG | null = null;
  return until('the pile at rest', async () => {
    const shot = PNG.sync.read(await app.invoke<Buffer>('capture_window'));
    const now = new PNG({ width: w, height: h });
    PNG.bitblt(shot, now, x, y, w, h, 0, 0);
    const same = last !== null && pixelmatch(last.data, now.data, undefined, w, h, { threshold: 0 }) === 0;
    last = now;
    return same ? now : null;
  }, 30_000, 300);
}

describe('the pile drawn without a graphics driver', () => {
  const home = sharedHome('pile-software');
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('leaves the web process with no GL context once the pile is drawn, and draws loose sheets as the GL drawing did', async () => {
    app = await startApp({ home });
    await createBook(app, { format: 1, id: short, title: 'Court', words: 800, updatedAt: '2026-01-01T00:00:00.000Z' }, bytes(1));
    await createBook(app, { format: 1, id: long, title: 'Le Long Hiver', words: 80138, updatedAt: '2026-02-01T00:00:00.000Z' }, bytes(1));
    await app.stop({ keepHome: true });
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    // The book's pile drawn: the panel's canvas is a 2D one, and holds opaque paper.
    const paper = await pageUntil<number>(
      app,
      'the pile drawn on a 2D canvas',
      `const canvas = document.querySelector('.pile canvas');
       const c = canvas?.getContext('2d');
       if (!c || document.querySelector('.pile')?.dataset.book !== '${long}') return 0;
       const d = c.getImageData(0, 0, canvas.width, canvas.height).data;
       let n = 0;
       for (let i = 3; i < d.length; i += 4) if (d[i] === 255) n++;
       return n > 10000 ? n : 0;`,
    );
    expect(paper).toBeGreaterThan(10000);
    // A context of the software GL driver opens its shader cache in the process (the
    // window's own compositing does not): none is open.
    const maps = readFileSync(`/proc/${app.pagePid}/maps`, 'utf8');
    expect(maps.split('\n').filter((line) => /mesa_shader_cache/.test(line))).toEqual([]);

    // The short book: four loose sheets, whose shadows fall on the table too.
    await (await element(app, '.library')).sendKeys(Key.ARROW_DOWN);
    await until('the short book shown', () => app!.script<boolean>(`return document.querySelector('.pile')?.dataset.book === '${short}'`));
    await app.script('return document.fonts.ready.then(() => true)');
    const picture = await restingPile(app);
    const reference = PNG.sync.read(readFileSync(join(import.meta.dirname, 'references', 'pile-court.png')));
    expect([picture.width, picture.height]).toEqual([reference.width, reference.height]);
    const changed = pixelmatch(picture.data, reference.data, undefined, picture.width, picture.height, { threshold: 0.1 });
    expect(changed / (picture.width * picture.height)).toBeLessThan(0.01);
  });
});
