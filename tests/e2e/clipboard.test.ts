// Pastes from other programs through the desktop's clipboard, each form offered alone as
// xclip offers it: a picture as PNG or JPEG only, text under the X names only, a word
// processor's list (whose styles the web view would drop) and hostile HTML, which stays
// inert. The web view hands the page a cleaned or empty paste; the shell reads the rest.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, newBook, offerClipboard, openByClick, png, typeInManuscript, until } from './writer';
import { soon } from './wait';

const word = (marker: string, text: string) =>
  `<p class="MsoListParagraphCxSpMiddle" style="margin-left:36pt;mso-list:l0 level1 lfo1"><![if !supportLists]><span style="mso-list:Ignore">${marker}<span style="font:7.0pt &quot;Times New Roman&quot;">&nbsp;&nbsp;&nbsp; </span></span><![endif]>${text}<o:p></o:p></p>`;

describe('pastes from other programs', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await newBook(app, 'Collages');
    await openByClick(app, 'Collages');
    await typeInManuscript(app, 'Début.');
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** The manuscript as block types and texts; pictures count when their image has loaded. */
  const manuscript = () =>
    app.script<{ blocks: string[]; pictures: number; ran: unknown }>(`
      const blocks = [...document.querySelectorAll('.manuscript [data-block-type]')].map((b) => b.dataset.blockType + ' ' + b.textContent.trim());
      const pictures = [...document.querySelectorAll('.manuscript figure.kelto-image img')].filter((i) => i.complete && i.naturalWidth > 0).length;
      return { blocks, pictures, ran: window.__ran ?? null };`);

  /** Ctrl+V from the keyboard at the end of the manuscript. */
  async function paste(): Promise<void> {
    await typeInManuscript(app, ' ');
    activateWindow(app);
    spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v'], { stdio: 'ignore', timeout: 10_000 });
  }

  /** A JPEG drawn by the page's own canvas. */
  const jpeg = async () =>
    Buffer.from(
      await app.driver.executeAsyncScript<string>(`
        const done = arguments[0];
        const c = document.createElement('canvas'); c.width = 6; c.height = 4;
        const g = c.getContext('2d'); g.fillStyle = '#1e8c3c'; g.fillRect(0, 0, 6, 4);
        c.toBlob((b) => { const r = new FileReader(); r.onload = () => done(String(r.result).split(',')[1]); r.readAsDataURL(b); }, 'image/jpeg');`),
      'base64',
    );

  it('a picture offered only as PNG, then only as JPEG, pastes as a picture', async () => {
    const before = (await manuscript()).pictures;
    for (const [type, bytes] of [['image/png', png(6, 4, [200, 30, 30])], ['image/jpeg', await jpeg()]] as const) {
      await offerClipboard(type, bytes);
      const shown = (await manuscript()).pictures;
      await paste();
      await until(`the ${type} picture`, async () => (await manuscript()).pictures === shown + 1);
    }
    expect((await manuscript()).pictures).toBe(before + 2);
  });

  it.each([
    ['UTF8_STRING', 'Texte du terminal, été.'],
    ['STRING', 'Plain text of an old program.'],
  ])('text offered only as %s pastes', async (type, text) => {
    await offerClipboard(type, text);
    await paste();
    await until(`the text from ${type}`, async () => (await manuscript()).blocks.some((b) => b.includes(text)));
  });

  it('a word processor’s list pastes as a list', async () => {
    await offerClipboard('text/html', `<html><body>${word('1.', 'Premier point')}${word('2.', 'Second point')}</body></html>`);
    await paste();
    await until('the list', async () => {
      const { blocks } = await manuscript();
      return blocks.includes('list-item Premier point') && blocks.includes('list-item Second point');
    });
    expect((await manuscript()).blocks.join('\n')).not.toMatch(/1\.\s+Premier/);
  });

  it('hostile HTML pastes as inert text', async () => {
    await offerClipboard(
      'text/html',
      '<p onclick="window.__ran=1">Texte sûr</p><img src="x" onerror="window.__ran=2"><script>window.__ran=3</script><iframe src="javascript:parent.__ran=4"></iframe><a href="javascript:window.__ran=5">lien</a>',
    );
    await paste();
    await until('the safe text', async () => (await manuscript()).blocks.some((b) => b.includes('Texte sûr')));
    await soon(() =>
      app.script<string[]>(
        `return [...document.querySelectorAll('.manuscript *')].flatMap((e) => [...e.attributes].map((a) => a.name + '=' + a.value)).filter((a) => /^on|javascript:/i.test(a) || /=javascript:/i.test(a));`,
      ),
    ).toEqual([]);
    await soon(() => app.script<number>(`return document.querySelectorAll('.manuscript script, .manuscript iframe').length`)).toBe(0);
    expect((await manuscript()).ran).toBeNull();
  });
});
