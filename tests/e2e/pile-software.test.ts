// The paper pile is drawn in the page's own memory onto a 2D canvas: the web process
// showing it makes no GL context (whose software driver's state would stay in the
// process for its life, also once a book opens in it).
import { readFileSync } from 'node:fs';
import { afterAll, describe, expect, it } from 'vitest';
import { bytes, createBook, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { pageUntil } from './wait';

describe('the pile drawn without a graphics driver', () => {
  const home = sharedHome('pile-software');
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
  });

  it('leaves the web process with no GL context once the pile is drawn', async () => {
    app = await startApp({ home });
    await createBook(app, { format: 1, id: '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d', title: 'Le Long Hiver', words: 80138, updatedAt: '2026-02-01T00:00:00.000Z' }, bytes(1));
    await app.stop({ keepHome: true });
    app = await startApp({ home });
    // The book's pile drawn: the panel's canvas is a 2D one, and holds opaque paper.
    const paper = await pageUntil<number>(
      app,
      'the pile drawn on a 2D canvas',
      `const canvas = document.querySelector('.pile canvas');
       const c = canvas?.getContext('2d');
       if (!c || document.querySelector('.pile')?.dataset.book !== '1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d') return 0;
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
  });
});
