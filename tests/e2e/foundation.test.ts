// The window host end to end: the real binary, its embedded page, the command channel,
// events, the framework's own calls and their permission list.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { binary, startApp, type VelnorApp } from './harness';
import { holds, soon } from './wait';

let app: VelnorApp;

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

describe('the page', () => {
  test('comes from the table embedded in the executable', async () => {
    await soon(() => app.script('return location.href')).toBe('velnor://localhost/index.html');
    const served = await app.script<{ status: number; type: string; csp: string; text: string }>(`
      return fetch('/index.html').then(async (r) => ({ status: r.status, type: r.headers.get('Content-Type'),
        csp: r.headers.get('Content-Security-Policy'), text: await r.text() }));`);
    expect(served.status).toBe(200);
    expect(served.type).toBe('text/html; charset=utf-8');
    // The build embeds the user interface it built beside the executable.
    const built = join(dirname(binary), 'ui-dist', 'index.html');
    if (existsSync(built)) expect(served.text).toBe(readFileSync(built, 'utf8'));
    expect(served.text).toContain('id="app"');
    expect(served.csp).toContain("script-src 'self' 'wasm-unsafe-eval'");
    expect(served.csp).toContain("object-src 'none'");
    // Each inline script of the page (the start-up guard) is allowed by its hash, nothing else.
    for (const [, body] of served.text.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)) {
      expect(served.csp).toContain(`'sha256-${createHash('sha256').update(body).digest('base64')}'`);
    }
    expect(served.csp).not.toContain("'unsafe-inline' 'self' 'wasm");
    expect(served.csp).not.toMatch(/script-src[^;]*'unsafe-inline'/);
  });

  test('asset lookup is exact and answers a missing path with 404', async () => {
    const statuses = await app.script<number[]>(`
      return Promise.all(['/INDEX.HTML', '/index.html/', '/nothing.js'].map((p) => fetch(p).then((r) => r.status)));`);
    expect(statuses).toEqual([404, 404, 404]);
  });

  test('an injected inline script does not run', async () => {
    const ran = await app.script<boolean>(`
      window.__injected = false;
      const s = document.createElement('script');
      s.textContent = 'window.__injected = true';
      document.body.appendChild(s);
      return window.__injected;`);
    expect(ran).toBe(false);
  });

  test('navigation never leaves the application', async () => {
    await app.script(`location.href = 'https://example.com/'`);
    await app.script(`window.open('https://example.com/')`);
    await holds('the page stays on its own origin', async () => (await app.script('return location.href')) === 'velnor://localhost/index.html', 500);
    expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
  });

  test('the bridge is frozen and names the system', async () => {
    const bridge = await app.script<{ os: string; frozen: boolean }>(
      `return { os: window.__VELNOR__.os, frozen: Object.isFrozen(window.__VELNOR__) }`,
    );
    expect(bridge).toEqual({ os: 'linux', frozen: true });
  });

  test('comes in shared memory: the window process maps no GL driver, the page keeps WebGL', async () => {
    const glDriver = /\/(libLLVM[^/\s]*|dri\/[^/\s]+)$/m;
    expect(readFileSync(`/proc/${app.pid}/maps`, 'utf8')).not.toMatch(glDriver);
    await soon(() => app.script<boolean>(`return !!document.createElement('canvas').getContext('webgl')`)).toBe(true);
    expect(readFileSync(`/proc/${app.pagePid}/maps`, 'utf8')).toMatch(glDriver);
    // GDK_GL=disable was for the window process alone.
    expect(readFileSync(`/proc/${app.pagePid}/environ`, 'utf8').split('\0')).not.toContain('GDK_GL=disable');
  });
});

describe('commands', () => {
  test('a JSON round trip answers compact JSON and writes into the HOME', async () => {
    const identity = await app.invoke<{ id: string }>('identity_get', {});
    expect(identity.id).toMatch(/^[0-9a-f]{32}$/);
    const again = await app.invoke<{ id: string }>('identity_get');
    expect(again.id).toBe(identity.id);
    expect(existsSync(join(app.dataFolder, 'identity.json'))).toBe(true);
  });

  test('a raw body with a book-id header arrives byte for byte', async () => {
    const update = new Uint8Array([0, 1, 2, 255, 254, 10, 13, 0, 123]);
    const id = '0b7f3c3e-1d2a-4c8e-9f00-5a6b7c8d9e0f';
    expect(await app.invoke('journal_append', update, { 'book-id': id })).toBeNull();
    const records = await app.invoke<Buffer>('journal_read', { id });
    expect(Buffer.isBuffer(records)).toBe(true);
    expect(records.readUInt32LE(0)).toBe(1);
    expect(records.subarray(records.length - update.length)).toEqual(Buffer.from(update));
    expect(existsSync(join(app.dataFolder, 'journal', `${id}.journal`))).toBe(true);
  });

  test('a large raw body arrives intact', async () => {
    const big = new Uint8Array(8 * 1024 * 1024);
    for (let i = 0; i < big.length; i++) big[i] = (i * 7919) & 0xff;
    const id = '1c2d3e4f-0000-4000-8000-00000000000b';
    expect(await app.invoke('journal_append', big, { 'book-id': id })).toBeNull();
    const records = await app.invoke<Buffer>('journal_read', { id });
    expect(records.subarray(records.length - big.length).equals(Buffer.from(big))).toBe(true);
  });

  test('failures reach the page as their message text', async () => {
    expect(await app.failure('identity_gets')).toBe('command identity_gets not found');
    expect(await app.failure('Identity_get')).toBe('command Identity_get not found');
    expect(await app.failure('journal_read', {})).toBe(
      'invalid args `id` for command `journal_read`: command journal_read missing required key id',
    );
    expect(await app.failure('journal_append', new Uint8Array([1]))).toBe('bad request: missing header book-id');
    expect(await app.failure('journal_append', { data: 1 }, { 'book-id': 'abc' })).toBe(
      'bad request: expected raw bytes',
    );
  });
});

describe('events', () => {
  test('a second launch hands its files to the running one, which tells the page', async () => {
    const book = join(app.home, 'Elsewhere', 'Handed.velnor');
    mkdirSync(dirname(book), { recursive: true });
    writeFileSync(book, 'not read here');
    const text = join(app.home, 'Elsewhere', 'draft.md');
    writeFileSync(text, '# Draft');
    await app.recordEvent('library://opened');
    await app.recordEvent('import://opened');
    expect(await app.launchAgain([book, text, join(app.home, 'Elsewhere', 'ignored.pdf')])).toBe(0);
    expect(await app.waitForEvent('library://opened')).toBeNull();
    expect(await app.waitForEvent('import://opened')).toBeNull();
    expect(app.running).toBe(true);
  });
});

describe('dropped files', () => {
  test('reach the page as velnor://drag-drop with their paths, and the page stays', async () => {
    const book = join(app.home, 'Dropped book é.velnor');
    writeFileSync(book, 'x');
    await app.recordEvent('velnor://drag-drop');
    await app.dropFiles([book], { x: 600, y: 400 });
    expect(await app.waitForEvent('velnor://drag-drop')).toEqual({ paths: [book], position: { x: 600, y: 400 } });
    await soon(() => app.script('return location.href')).toBe('velnor://localhost/index.html');
  });
});

test('start_dragging moves the window with the pointer while the button is down', async () => {
  const moved = await startApp();
  try {
    await moved.driver.manage().window().setRect({ x: 100, y: 100, width: 1280, height: 800 });
    await moved.script(`document.addEventListener('mousedown', () => window.__VELNOR__.invoke('plugin:window|start_dragging').then(() => { window.__dragging = true; }))`);
    const before = await moved.driver.manage().window().getRect();
    const pointer = (...args: string[]) => spawnSync('xdotool', args, { stdio: 'ignore' });
    pointer('mousemove', String(before.x + 400), String(before.y + 300));
    pointer('mousedown', '1');
    // The moves count once the window manager has taken the drag over.
    await expect.poll(() => moved.script<boolean>(`return window.__dragging === true`), { timeout: 15_000 }).toBe(true);
    for (let i = 1; i <= 10; i++) {
      pointer('mousemove', String(before.x + 400 + i * 15), String(before.y + 300 + i * 10));
      await new Promise((r) => setTimeout(r, 30));
    }
    pointer('mouseup', '1');
    await expect
      .poll(async () => (await moved.driver.manage().window().getRect()).x, { timeout: 5000 })
      .toBe(before.x + 150);
    expect((await moved.driver.manage().window().getRect()).y).toBe(before.y + 100);
  } finally {
    await moved.stop();
  }
});

test('the edges of the undecorated window resize it, never below its minimum', async () => {
  const sized = await startApp();
  try {
    await sized.driver.manage().window().setRect({ x: 100, y: 100, width: 1280, height: 800 });
    const before = await sized.driver.manage().window().getRect();
    const pointer = (...args: string[]) => spawnSync('xdotool', args, { stdio: 'ignore' });
    const drag = async (from: { x: number; y: number }, by: { x: number; y: number }) => {
      pointer('mousemove', String(from.x), String(from.y));
      await new Promise((r) => setTimeout(r, 100));
      pointer('mousedown', '1');
      await new Promise((r) => setTimeout(r, 200));
      for (let i = 1; i <= 10; i++) {
        pointer('mousemove', String(from.x + (by.x * i) / 10), String(from.y + (by.y * i) / 10));
        await new Promise((r) => setTimeout(r, 30));
      }
      pointer('mouseup', '1');
    };
    // The bottom-right corner: 2 pixels inside the window.
    await drag({ x: before.x + before.width - 2, y: before.y + before.height - 2 }, { x: 100, y: 50 });
    await expect
      .poll(async () => (await sized.driver.manage().window().getRect()).width, { timeout: 5000 })
      .toBe(before.width + 100);
    expect((await sized.driver.manage().window().getRect()).height).toBe(before.height + 50);
    const grown = await sized.driver.manage().window().getRect();
    await drag({ x: grown.x + grown.width - 2, y: grown.y + 400 }, { x: -600, y: 0 });
    await expect
      .poll(async () => (await sized.driver.manage().window().getRect()).width, { timeout: 5000 })
      .toBe(960);
  } finally {
    await sized.stop();
  }
});

describe('framework calls', () => {
  test('are refused before running unless the permission list allows them', async () => {
    expect(await app.failure('plugin:window|set_title', { value: 'Other' })).toBe(
      'plugin:window|set_title not allowed. Permissions associated with this command: core:window:allow-set-title',
    );
    expect(await app.failure('plugin:process|exit', { code: 0 })).toMatch(/^plugin:process\|exit not allowed/);
    await soon(() => app.script('return document.title')).toBe('Velnor');
    expect(app.running).toBe(true);
  });

  test('allowed ones run', async () => {
    expect(await app.invoke('plugin:app|version')).toBe('0.3.3');
    expect(await app.invoke('plugin:window|is_fullscreen')).toBe(false);
    expect(await app.invoke('plugin:window|toggle_maximize')).toBeNull();
    await expect.poll(() => app.invoke('plugin:window|is_maximized'), { timeout: 5000 }).toBe(true);
    await app.invoke('plugin:window|toggle_maximize');
    await expect.poll(() => app.invoke('plugin:window|is_maximized'), { timeout: 5000 }).toBe(false);
    expect(await app.invoke('plugin:window|start_dragging')).toBeNull();
    expect(await app.invoke('plugin:window|minimize')).toBeNull();
    await expect.poll(() => app.invoke('plugin:window|is_minimized'), { timeout: 5000 }).toBe(true);
    expect(await app.invoke('plugin:app|version')).toBe('0.3.3'); // the page still answers
  });

  test('the window opens at 1280 x 800, keeps at least 960 x 640 and tells the page its size', async () => {
    const fresh = await startApp();
    try {
      expect(await fresh.invoke('plugin:window|inner_size')).toEqual({ width: 1280, height: 800 });
      await fresh.recordEvent('velnor://resized');
      await fresh.driver.manage().window().setRect({ width: 1100, height: 700 });
      expect(await fresh.waitForEvent('velnor://resized')).toEqual({ width: 1100, height: 700 });
      await fresh.driver.manage().window().setRect({ width: 500, height: 400 });
      await holds(
        'the window no smaller than its minimum',
        async () => {
          const size = await fresh.invoke<{ width: number; height: number }>('plugin:window|inner_size');
          return size.width >= 960 && size.height >= 640;
        },
        500,
      );
    } finally {
      await fresh.stop();
    }
  });

  test('a close request reaches the page, which may keep the window', async () => {
    await app.recordEvent('velnor://close-requested');
    // Whatever the interface's own listener decides, this page keeps the window: its
    // destroy calls go nowhere for the length of the test.
    await app.script(`window.__keptFetch = window.fetch;
      window.fetch = (url, init) => String(url).includes('destroy') ? Promise.reject(new Error('kept')) : window.__keptFetch(url, init);`);
    expect(await app.invoke('plugin:window|close')).toBeNull();
    expect(await app.waitForEvent('velnor://close-requested')).toBeNull();
    await holds('the window kept', () => app.running, 300);
    expect(await app.invoke('plugin:app|version')).toBe('0.3.3');
    await app.script(`window.fetch = window.__keptFetch`);
  });
});

test('the web view prefers the language of the environment', async () => {
  const french = await startApp({ env: { LC_ALL: '', LC_MESSAGES: 'fr_FR.UTF-8', LANG: 'en_US.UTF-8' } });
  try {
    await soon(() => french.script('return navigator.language')).toBe('fr-FR');
  } finally {
    await french.stop();
  }
});

test('local storage survives a restart of the application', async () => {
  const first = await startApp();
  try {
    await first.script(`localStorage.setItem('velnor.test.kept', 'yes')`);
  } finally {
    await first.stop({ keepHome: true });
  }
  const second = await startApp({ home: first.home });
  try {
    await soon(() => second.script(`return localStorage.getItem('velnor.test.kept')`)).toBe('yes');
  } finally {
    await second.stop();
    first.cleanup();
  }
});

test('a restart asked by the page starts the application again', async () => {
  const restarted = await startApp();
  try {
    // Every start removes an mcp.json whose port is dead: its disappearance shows the
    // setup ran again in the same process, replaced by the new start.
    const file = join(restarted.dataFolder, 'mcp.json');
    writeFileSync(file, JSON.stringify({ port: 9, token: 'left by a crash' }));
    await restarted.script(`setTimeout(() => window.__VELNOR__.invoke('plugin:process|restart'), 50)`);
    await expect.poll(() => existsSync(file), { timeout: 10_000 }).toBe(false);
    expect(restarted.running).toBe(true);
    expect(readFileSync(`/proc/${restarted.pid}/comm`, 'utf8').trim()).toBe('velnor');
  } finally {
    await restarted.kill();
    restarted.cleanup();
  }
});

test('instances with their own HOME and session bus run side by side', async () => {
  const [one, two] = await Promise.all([startApp(), startApp()]);
  try {
    expect(one.pid).not.toBe(two.pid);
    expect(one.running && two.running).toBe(true);
    const [a, b] = await Promise.all([one.invoke<{ id: string }>('identity_get'), two.invoke<{ id: string }>('identity_get')]);
    expect(a.id).not.toBe(b.id);
  } finally {
    await Promise.all([one.stop(), two.stop()]);
  }
});

test('destroy ends the application', async () => {
  const destroyed = await startApp();
  try {
    // Twice: the second must find nothing left to destroy.
    await destroyed.script(`setTimeout(() => { const v = window.__VELNOR__; v.invoke('plugin:window|destroy'); v.invoke('plugin:window|destroy'); }, 50)`);
    await destroyed.waitForExit(10_000);
  } finally {
    await destroyed.kill();
    destroyed.cleanup();
  }
});
