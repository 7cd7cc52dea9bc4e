// The page's bridge (window.__VELNOR__) in a real engine: the document-start script of
// the window host, taken from its C++ source, over a page whose /ipc/ calls are answered
// by the test.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser, type Page, type Route } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';

const source = readFileSync(join(import.meta.dirname, '../../src/platform/bridge_script.cpp'), 'utf8');
const match = /R"JS\(([\s\S]*?)\)JS"/.exec(source);
if (!match) throw new Error('no bridge script in bridge_script.cpp');
const endpoints = { update: 'https://updates.test/alpha/latest.json', feedback: 'https://feedback.test/feedback' };
const bridge = match[1].replace('@OS@', 'linux').replace('@ENDPOINTS@', JSON.stringify(endpoints));

const ORIGIN = 'http://app.test';

const eventScripts = JSON.parse(readFileSync(join(import.meta.dirname, '../fixtures/events/scripts.json'), 'utf8')) as {
  what: string;
  event: string;
  payload: string;
  script: string;
}[];

interface Seen {
  path: string;
  method: string;
  type: string | undefined;
  headers: Record<string, string>;
  body: Buffer;
}
type Answer = { status?: number; type: string; body: string | Buffer };

let browser: Browser;
let page: Page;
const seen: Seen[] = [];
let answers = new Map<string, Answer>();

beforeAll(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  page = await browser.newPage();
  await page.addInitScript(bridge);
  await page.route(`${ORIGIN}/**`, async (route: Route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/ipc/')) {
      await route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>bridge</title>' });
      return;
    }
    seen.push({
      path: url.pathname,
      method: request.method(),
      type: request.headers()['content-type'],
      headers: request.headers(),
      body: request.postDataBuffer() ?? Buffer.alloc(0),
    });
    const answer = answers.get(url.pathname) ?? { type: 'application/json', body: 'null' };
    await route.fulfill({ status: answer.status ?? 200, headers: { 'Content-Type': answer.type }, body: answer.body });
  });
  await page.goto(`${ORIGIN}/index.html`);
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(() => {
  seen.length = 0;
  answers = new Map();
});

describe('invoke', () => {
  test('sends a JSON object and resolves with the parsed answer', async () => {
    answers.set('/ipc/book_rename', { type: 'application/json', body: '{"id":"a","title":"T"}' });
    const value = await page.evaluate(() => (window as any).__VELNOR__.invoke('book_rename', { id: 'a', title: 'T' }));
    expect(value).toEqual({ id: 'a', title: 'T' });
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe('POST');
    expect(seen[0].type).toBe('application/json');
    expect(JSON.parse(seen[0].body.toString())).toEqual({ id: 'a', title: 'T' });
  });

  test('sends an empty object without arguments and resolves null for null', async () => {
    expect(await page.evaluate(() => (window as any).__VELNOR__.invoke('library_list'))).toBeNull();
    expect(seen[0].body.toString()).toBe('{}');
  });

  test('sends bytes with request headers and resolves bytes', async () => {
    answers.set('/ipc/journal_read', { type: 'application/octet-stream', body: Buffer.from([0, 255, 7]) });
    const out = await page.evaluate(async () => {
      const v = (window as any).__VELNOR__;
      await v.invoke('journal_append', new Uint8Array([1, 2, 0, 250]), { headers: { 'book-id': 'b-1' } });
      await v.invoke('journal_append', new Uint8Array([9]).buffer, { headers: { 'book-id': 'b-2' } });
      const bytes = await v.invoke('journal_read', { id: 'b-1' });
      return { isBytes: bytes instanceof Uint8Array, values: Array.from(bytes as Uint8Array) };
    });
    expect(out).toEqual({ isBytes: true, values: [0, 255, 7] });
    expect(seen[0].type).toBe('application/octet-stream');
    expect(seen[0].headers['book-id']).toBe('b-1');
    expect([...seen[0].body]).toEqual([1, 2, 0, 250]);
    expect(seen[1].headers['book-id']).toBe('b-2');
    expect([...seen[1].body]).toEqual([9]);
  });

  test('rejects with the failure text as a string', async () => {
    answers.set('/ipc/book_open', { status: 400, type: 'application/json', body: '"no book \\"x\\" in the library"' });
    answers.set('/ipc/plugin%3Awindow%7Cset_title', { status: 403, type: 'application/json', body: '"plugin:window|set_title not allowed"' });
    const out = await page.evaluate(async () => {
      const v = (window as any).__VELNOR__;
      const texts: unknown[] = [];
      for (const name of ['book_open', 'plugin:window|set_title']) {
        try {
          await v.invoke(name, { id: 'x' });
          texts.push('resolved');
        } catch (e) {
          texts.push(e);
        }
      }
      return texts;
    });
    expect(out).toEqual(['no book "x" in the library', 'plugin:window|set_title not allowed']);
  });

  test('percent-encodes the command name into the path', async () => {
    await page.evaluate(() => (window as any).__VELNOR__.invoke('plugin:window|minimize'));
    expect(seen[0].path).toBe('/ipc/plugin%3Awindow%7Cminimize');
  });
});

describe('events', () => {
  test('reach their listeners until unlistened', async () => {
    const got = await page.evaluate(async () => {
      const v = (window as any).__VELNOR__;
      const emit = (window as any).__VELNOR_EMIT__;
      const events: unknown[] = [];
      const unlisten = await v.listen('library://changed', (e: unknown) => events.push(e));
      await v.listen('import://opened', () => events.push('other'));
      emit('library://changed', 'null');
      emit('library://changed', '{"n":1}');
      emit('library://changed', { n: 3 }); // only JSON text is taken
      unlisten();
      emit('library://changed', '{"n":2}');
      return events;
    });
    expect(got).toEqual([
      { event: 'library://changed', payload: null },
      { event: 'library://changed', payload: { n: 1 } },
    ]);
  });

  // The host's own scripts for these events (the same fixture its C++ test checks): the
  // payload arrives parsed from JSON text, so a "__proto__" key is an own property and
  // never the prototype of what the page reads.
  test.each(eventScripts)('the host script with $what reaches the listener as the JSON it names', async ({ event, payload, script }) => {
    const got = await page.evaluate(
      async ({ event, script }) => {
        const v = (window as any).__VELNOR__;
        const heard: { payload: any }[] = [];
        const unlisten = await v.listen(event, (e: { payload: any }) => heard.push(e));
        // eslint-disable-next-line no-eval
        (0, eval)(script);
        unlisten();
        const args = heard[0]?.payload?.arguments;
        return {
          payload: heard.map((e) => JSON.stringify(e.payload)),
          ownProto: args ? Object.prototype.hasOwnProperty.call(args, '__proto__') : null,
          plainPrototype: args ? Object.getPrototypeOf(args) === Object.prototype : null,
          inheritedPlace: args ? 'place' in args : null,
        };
      },
      { event, script },
    );
    expect(got.payload).toEqual([JSON.stringify(JSON.parse(payload || 'null'))]);
    if (payload.includes('__proto__')) {
      expect(got).toMatchObject({ ownProto: true, plainPrototype: true, inheritedPlace: false });
    }
  });

  test('a close request nobody listens to closes the window; a listened one is left to the page', async () => {
    await page.evaluate(() => (window as any).__VELNOR_EMIT__('velnor://close-requested', 'null'));
    await expect.poll(() => seen.map((s) => s.path)).toEqual(['/ipc/plugin%3Awindow%7Cdestroy']);
    seen.length = 0;
    const heard = await page.evaluate(async () => {
      let count = 0;
      await (window as any).__VELNOR__.listen('velnor://close-requested', () => count++);
      (window as any).__VELNOR_EMIT__('velnor://close-requested', 'null');
      // A destroy call, had the emit made one, would have gone out before this one.
      await (window as any).__VELNOR__.invoke('after_close_request');
      return count;
    });
    expect(heard).toBe(1);
    expect(seen.map((s) => s.path)).toEqual(['/ipc/after_close_request']);
  });
});

test('the bridge is frozen, names the system and its services, and cannot be replaced', async () => {
  const out = await page.evaluate(() => {
    const w = window as any;
    const before = w.__VELNOR__;
    try {
      w.__VELNOR__ = { invoke: () => 'fake' };
    } catch {
      // strict-mode assignment to a read-only property
    }
    return { same: w.__VELNOR__ === before, frozen: Object.isFrozen(before) && Object.isFrozen(before.endpoints), os: before.os, endpoints: { ...before.endpoints } };
  });
  expect(out).toEqual({ same: true, frozen: true, os: 'linux', endpoints });
});
