// The structure gestures in the real window, on the keyboard: the gesture hint leaves once
// a scene break and a Ctrl+Enter have been typed, and Ctrl+/ brings it back; Backspace takes
// an empty chapter and then the empty scene it left away; a scene break after dialogue.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { soon } from './wait';
import { activateWindow, clickAt, keys, newBook, openByClick, typeInManuscript, until } from './writer';

const type = (text: string) => spawnSync('xdotool', ['type', '--delay', '40', text], { stdio: 'ignore', timeout: 10_000 });

describe('the gesture hint', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
    await newBook(app, 'Gestes');
    await openByClick(app, 'Gestes');
    await typeInManuscript(app, 'Il faisait nuit.');
  });
  afterAll(async () => {
    await app?.stop();
  });

  const hint = () => app.script<string | null>(`const h = document.querySelector('.gesture-hint'); return h ? (h.classList.contains('leaving') ? 'leaving' : 'shown') : null`);

  it('leaves once both gestures are learned; Ctrl+/ brings it back', async () => {
    await until('the hint', async () => (await hint()) === 'shown');
    activateWindow(app);
    // A scene break typed as a line of three asterisks, then Ctrl+Enter.
    keys('Return');
    type('***');
    keys('Return');
    type('Le jour vint.');
    keys('ctrl+Return');
    await until('the hint gone', async () => (await hint()) === null);
    keys('ctrl+slash');
    await until('the hint back', async () => (await hint()) === 'shown');
  });
});

describe('taking a scene away and breaking a scene after dialogue, on the keyboard', () => {
  const home = sharedHome('gesture-keys');
  let app: VelnorApp;
  beforeAll(async () => {
    const setup = await startApp({ home });
    try {
      const manifest = { format: 1, schema: 3, id: '9c4d2e7a-1f3b-4a6c-8d5e-7b2a9f0c3e14', title: 'Échelle', words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
      await createBook(setup, manifest, await novelSnapshot('#chapter Un\n  p Il entra.\n  d Entre donc\n#chapter\n  p', 'fr'));
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await openByClick(app, 'Échelle');
    await until('the manuscript', () => app.script<boolean>(`return !!document.querySelector('.manuscript .kelto-dialogue')`));
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** The manuscript as region types and lines, in order: "chapter:Un", "scene:", "p:Il entra.", "d:Entre donc". */
  const shape = () =>
    app.script<string[]>(`
      return [...document.querySelectorAll('.manuscript :is(.kelto-region, .kelto-paragraph, .kelto-dialogue)')].map((e) =>
        e.classList.contains('kelto-region')
          ? e.dataset.regionType + ':' + e.querySelector(':scope > .kelto-region-seam .kelto-region-title').textContent.trim()
          : (e.classList.contains('kelto-dialogue') ? 'd:' : 'p:') + e.textContent.trim());`);
  const boxOf = (script: string) => app.script<{ x: number; y: number }>(script);

  it('Backspace in the empty chapter title, then again: the chapter and then the empty scene it left are gone', async () => {
    const title = await boxOf(`
      const t = [...document.querySelectorAll('.manuscript .kelto-region-title')][1].getBoundingClientRect();
      return { x: t.left + 12, y: t.top + t.height / 2 };`);
    activateWindow(app);
    await clickAt(app, title);
    await until('the caret in the empty title', () =>
      app.script<boolean>(`const n = getSelection().anchorNode; return !!(n?.nodeType === 1 ? n : n?.parentElement)?.closest('.kelto-region-title')`),
    );
    keys('BackSpace');
    await soon(shape).toEqual(['chapter:Un', 'p:Il entra.', 'd:Entre donc', 'scene:', 'p:']);
    keys('BackSpace');
    await soon(shape).toEqual(['chapter:Un', 'p:Il entra.', 'd:Entre donc', 'p:']);
  });

  it('"* * *" typed on the line Enter continued after dialogue, then Enter: a scene break, and the next line is a paragraph', async () => {
    const end = await boxOf(`
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.manuscript .kelto-dialogue'));
      const r = [...range.getClientRects()].pop();
      return { x: r.right - 2, y: r.top + r.height / 2 };`);
    activateWindow(app);
    await clickAt(app, end);
    keys('End', 'Return');
    type('* * *');
    keys('Return');
    type('Plus tard.');
    await soon(shape).toEqual(['chapter:Un', 'scene:', 'p:Il entra.', 'd:Entre donc', 'scene:', 'p:Plus tard.']);
  });
});
