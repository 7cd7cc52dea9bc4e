// The feedback form in the real window against a loopback service that answers the
// CORS preflight the web view sends: what each answer shows, and what was sent.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { Key } from 'selenium-webdriver';
import { element, newBook, openByClick, press, until } from './writer';
import { soon } from './wait';

type Answer = { status: number; body?: string } | 'drop';

describe('feedback from the library window', () => {
  let server: Server;
  let app: VelnorApp;
  const answers: Answer[] = [];
  const received: { headers: IncomingMessage['headers']; body: Record<string, unknown> }[] = [];
  let preflights = 0;

  beforeAll(async () => {
    server = createServer((req: IncomingMessage, res: ServerResponse) => {
      res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
      if (req.method === 'OPTIONS') {
        preflights++;
        res.setHeader('Access-Control-Allow-Methods', 'POST');
        res.setHeader('Access-Control-Allow-Headers', 'content-type, x-velnor-client');
        res.writeHead(204).end();
        return;
      }
      let text = '';
      req.on('data', (chunk) => (text += chunk));
      req.on('end', () => {
        received.push({ headers: req.headers, body: JSON.parse(text) });
        const answer = answers.shift() ?? { status: 500 };
        if (answer === 'drop') {
          req.socket.destroy();
          return;
        }
        res.writeHead(answer.status, { 'Content-Type': 'application/json' }).end(answer.body ?? '');
      });
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    const { port } = server.address() as AddressInfo;
    app = await startApp({ env: { VELNOR_FEEDBACK_ENDPOINT: `http://127.0.0.1:${port}/feedback` } });
  });
  afterAll(async () => {
    await app?.stop();
    await new Promise((ok) => server?.close(ok));
  });

  const trouble = () => app.script<string | null>(`return document.querySelector('[data-feedback-card] .trouble')?.textContent ?? null`);
  const sendText = () => app.script<string>(`return document.querySelector('[data-feedback-card] .send').textContent.trim()`);

  it('says what each answer means, keeps the text, and thanks once it arrived', async () => {
    await (await element(app, '[data-feedback-button]')).click();
    const message = await element(app, '[data-feedback-card].open textarea');
    await message.sendKeys('The pile is lovely.');
    const cases: [Answer, string | null][] = [
      [{ status: 429 }, 'Many messages in a short time: try again in a moment.'],
      [{ status: 400, body: '{"error":"invalid_email"}' }, 'This e-mail address does not look right.'],
      [{ status: 500 }, 'It did not go through. Your text is kept: try again in a moment.'],
      ['drop', 'It did not go through. Your text is kept: try again in a moment.'],
    ];
    for (const [answer, text] of cases) {
      answers.push(answer);
      const before = received.length;
      await (await element(app, '[data-feedback-card] .send')).click();
      await until(`the answer ${JSON.stringify(answer)}`, async () => received.length > before && (await trouble()) === text);
      await soon(() => sendText()).toBe('Try again');
      await soon(() => app.script('return document.querySelector("[data-feedback-card] textarea").value')).toBe('The pile is lovely.');
    }
    answers.push({ status: 202 });
    await (await element(app, '[data-feedback-card] .send')).click();
    await until('the thanks', async () => (await app.script<boolean>(`return Boolean(document.querySelector('[data-feedback-card] .thanks'))`)));

    expect(preflights).toBeGreaterThan(0);
    const last = received.at(-1)!;
    expect(last.headers['x-velnor-client']).toBe('0.3.3');
    expect(last.headers['content-type']).toBe('application/json');
    expect(last.body).toEqual({ kind: 'idea', message: 'The pile is lovely.', locale: 'en', appVersion: '0.3.3' });
  });
});

describe('keys typed in the feedback card', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  /** Opens the card and presses its first kind: the keys then go to that button. */
  const openCard = async () => {
    await (await element(app, '[data-feedback-button]')).click();
    await element(app, '[data-feedback-card].open textarea');
    await (await element(app, '[data-feedback-card].open button.kind')).click();
    await until('the kind focused', () => app.script<boolean>(`return document.activeElement?.classList.contains('kind') ?? false`));
  };
  const closeCard = async () => {
    await press(app, Key.ESCAPE);
    await until('the card closed', () => app.script<boolean>(`return !document.querySelector('[data-feedback-card].open')`));
  };

  it('never reach the library window: no opening, no selection, no new book, no picker', async () => {
    await newBook(app, 'Premier');
    // N on the list opens the new-book row again.
    await until('the list focused', () => app.script<boolean>(`return document.activeElement?.classList.contains('library') ?? false`));
    await press(app, 'n');
    await newBook(app, 'Second');
    await app.script(`document.querySelector('.library').focus()`);
    await press(app, Key.ARROW_DOWN);
    const selected = () => app.script<string | null>(`return document.querySelector('.row.selected .title')?.textContent ?? null`);
    await until('a book selected', async () => (await selected()) !== null);
    const before = await selected();
    // The import picker would open a window of the system: its opening is counted instead.
    await app.script(`window.__pickerOpened = 0; HTMLInputElement.prototype.click = function () { if (this.classList.contains('picker')) window.__pickerOpened++; };`);
    await openCard();
    await press(app, 'Nouvelle idée, Importante', Key.ARROW_DOWN, Key.ARROW_UP, Key.ARROW_UP, Key.RETURN);
    await closeCard();
    const books = await app.invoke<{ manifest: { title: string } }[]>('library_list');
    expect(books.map((b) => b.manifest.title).sort()).toEqual(['Premier', 'Second']);
    await soon(() => selected()).toBe(before);
    await soon(() => app.script<number>(`return window.__pickerOpened`)).toBe(0);
    await soon(() => app.script<boolean>(`return !!document.querySelector('.library') && !document.querySelector('.book')`)).toBe(true);
  });

  it('never reach the book view: no face change, no plan, no export', async () => {
    await openByClick(app, 'Second');
    const face = () => app.script<string>(`return getComputedStyle(document.querySelector('.column')).getPropertyValue('--text-font')`);
    const planOpen = () => app.script<boolean>(`return document.querySelector('.plan-toggle')?.getAttribute('aria-pressed') === 'true'`);
    await until('the manuscript', () => app.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root]')`));
    const shown = await face();
    const plan = await planOpen();
    await openCard();
    await press(app, Key.ALT, '3', Key.NULL);
    await press(app, Key.CONTROL, 'j', Key.NULL);
    await press(app, Key.CONTROL, 'e', Key.NULL);
    await closeCard();
    await soon(() => face()).toBe(shown);
    await soon(() => planOpen()).toBe(plan);
    await soon(() => app.script<boolean>(`return !document.querySelector('.export')`)).toBe(true);
  });
});
