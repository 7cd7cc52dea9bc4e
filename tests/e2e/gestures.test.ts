// The gesture hint in the real window: it leaves once a scene break and a Ctrl+Enter
// have been typed on the keyboard, and Ctrl+/ brings it back.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, keys, newBook, openByClick, typeInManuscript, until } from './writer';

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
