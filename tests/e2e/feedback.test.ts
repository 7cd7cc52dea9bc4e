// The feedback form in the real window against a loopback service that answers the
// CORS preflight the web view sends: what each answer shows, and what was sent.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type VelnorApp } from './harness';
import { element, until } from './writer';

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
      expect(await sendText()).toBe('Try again');
      expect(await app.script('return document.querySelector("[data-feedback-card] textarea").value')).toBe('The pile is lovely.');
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
