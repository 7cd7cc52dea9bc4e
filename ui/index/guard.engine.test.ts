// The start-up guard and the built page in a real engine (Debian's Chromium).
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { clockStoppedAt } from '../editor/testing/engine';

const source = readFileSync(join(import.meta.dirname, 'index.html'), 'utf8');
const BUNDLE_TAG = '<script type="module" src="./main.ts"></script>';

/** The page with its bundle tag replaced by a scenario's tags. */
function pageWith(tags: string): string {
  if (!source.includes(BUNDLE_TAG)) throw new Error('the page no longer loads ./main.ts');
  return source.replace(BUNDLE_TAG, tags);
}

type Route = { type: string; body: string | Buffer; headers?: Record<string, string> };
const routes = new Map<string, Route>();
const html = (body: string, headers?: Record<string, string>): Route => ({ type: 'text/html', body, headers });
const js = (body: string): Route => ({ type: 'text/javascript', body });

let server: Server;
let origin: string;
let browser: Browser;
let distDir: string;
/** What the build made: each file of the page's code and the sources it holds. */
let chunks: Rollup.OutputChunk[] = [];
let styles: Rollup.OutputAsset[] = [];

const types: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

function inlineScripts(page: string): string[] {
  return [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

beforeAll(async () => {
  distDir = mkdtempSync(join(tmpdir(), 'velnor-dist-'));
  const built = (await build({
    configFile: join(import.meta.dirname, '../../vite.config.ts'),
    logLevel: 'error',
    build: { outDir: distDir, emptyOutDir: true },
  })) as Rollup.RollupOutput;
  chunks = built.output.filter((o): o is Rollup.OutputChunk => o.type === 'chunk');
  styles = built.output.filter((o): o is Rollup.OutputAsset => o.type === 'asset' && o.fileName.endsWith('.css'));
  server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const route = routes.get(path);
    if (route) {
      res.writeHead(200, { 'Content-Type': route.type, ...route.headers });
      res.end(route.body);
      return;
    }
    // The bundle loads the CRDT module and the fonts by absolute /assets/ paths, as in the app.
    const built = path.startsWith('/dist/') ? path.slice('/dist/'.length) : path.startsWith('/assets/') ? path.slice(1) : null;
    if (built !== null) {
      const file = normalize(join(distDir, built));
      if (file.startsWith(distDir)) {
        try {
          const body = readFileSync(file);
          res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
          res.end(body);
          return;
        } catch {
          // not built: falls through to 404
        }
      }
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
});

afterAll(async () => {
  await browser?.close();
  await new Promise((ok) => server?.close(ok));
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

/**
 * Opens a scenario's page. With `clock`, the page's clock stands still from before the
 * page loads: its timers run only as the test moves that clock, never with real time,
 * so a loaded machine cannot fire them early.
 */
async function open(path: string, route: Route, clock = false): Promise<{ page: Page; userAgent: string }> {
  routes.set(path, route);
  const page = await browser.newPage();
  if (clock) {
    await clockStoppedAt(page, Date.UTC(2026, 0, 5, 9, 0, 0));
  }
  await page.goto(origin + path);
  return { page, userAgent: await page.evaluate(() => navigator.userAgent) };
}

// Waits for what the page does on its own (loading, failing); no timer of the page is involved.
const LOADING = { timeout: 30_000 };

const notice = (page: Page) => page.locator('#start-failure');
const detail = (page: Page) => page.locator('#start-failure-detail').textContent();

describe('start-up guard', () => {
  it('shows the failure of a start that rejects, above the user agent', async () => {
    routes.set('/reject.js', js("Promise.reject(new Error('the library cannot be listed'));"));
    const { page, userAgent } = await open('/reject.html', html(pageWith('<script type="module" src="/reject.js"></script>')));
    await notice(page).waitFor({ state: 'visible', ...LOADING });
    expect(await detail(page)).toBe(`the library cannot be listed\n${userAgent}`);
    await page.close();
  });

  it('shows a bundle that cannot be parsed, and a bundle that cannot be loaded, one per line', async () => {
    routes.set('/broken.js', js('export const = ;'));
    const { page, userAgent } = await open(
      '/broken.html',
      html(pageWith('<script type="module" src="/broken.js"></script><script type="module" src="/missing.js"></script>')),
    );
    await expect.poll(async () => (await detail(page))?.split('\n').length, LOADING).toBe(3);
    const [first, second, agent] = (await detail(page))!.split('\n');
    const lines = [first, second];
    expect(lines.some((l) => /SyntaxError|Unexpected/.test(l))).toBe(true);
    expect(lines).toContain(`${origin}/missing.js`);
    expect(agent).toBe(userAgent);
    expect(await notice(page).isVisible()).toBe(true);
    await page.close();
  });

  it('ignores an image that fails to load, and errors after the mount', async () => {
    // reportError: an uncaught error as the page's error event carries it (a fake timer's
    // throw would stay inside the clock).
    routes.set(
      '/mounts.js',
      js("window.__velnorMounted = true; addEventListener('error', () => (window.lateSeen = true)); setTimeout(() => reportError(new Error('late')), 50);"),
    );
    const { page } = await open(
      '/image.html',
      html(pageWith('<img src="/missing.png" alt=""><script type="module" src="/mounts.js"></script>')),
      true,
    );
    await page.clock.runFor(100);
    expect(await page.evaluate(() => (window as unknown as { lateSeen?: boolean }).lateSeen)).toBe(true);
    expect(await notice(page).isVisible()).toBe(false);
    await page.clock.runFor(9_000); // past the 8 s check
    expect(await notice(page).isVisible()).toBe(false);
    await page.close();
  });

  it('shows the user agent alone at 8 s and takes the notice back within a second of a late mount', async () => {
    routes.set('/slow.js', js(''));
    const { page, userAgent } = await open('/slow.html', html(pageWith('<script type="module" src="/slow.js"></script>')), true);
    await page.clock.runFor(7_900);
    expect(await notice(page).isVisible()).toBe(false);
    await page.clock.runFor(200);
    expect(await notice(page).isVisible()).toBe(true);
    expect(await detail(page)).toBe(userAgent);
    await page.clock.runFor(900); // the start ends well at 9 s
    await page.evaluate(() => {
      window.__velnorMounted = true;
    });
    await page.clock.runFor(1_000);
    expect(await notice(page).isVisible()).toBe(false);
    await page.close();
  });
});

describe('the built page', () => {
  it('leaves its inline scripts (the early asks and the guard) byte-identical, so their hashes are known from the source', () => {
    const built = readFileSync(join(distDir, 'index.html'), 'utf8');
    expect(inlineScripts(built)).toEqual(inlineScripts(source));
    expect(inlineScripts(built)).toHaveLength(2);
  });

  it('asks the interface’s upright face with the page, the very file its styles name', () => {
    const built = readFileSync(join(distDir, 'index.html'), 'utf8');
    const preloaded = [...built.matchAll(/<link rel="preload" href="([^"]+)" as="font"[^>]*\bcrossorigin\b/g)].map((m) => m[1]);
    const faces = styles.flatMap((file) =>
      [...String(file.source).matchAll(/@font-face\{([^}]*)\}/g)]
        .map((m) => m[1])
        .filter((rule) => /font-family:\s*"?Geist"?;/.test(rule) && /font-style:\s*normal/.test(rule))
        .map((rule) => /url\(([^)]+)\)/.exec(rule)?.[1]),
    );
    expect(faces).toHaveLength(1);
    expect(preloaded).toEqual(faces);
  });

  it('writes the page’s code in ASCII alone, which the engine reads with one byte a character', () => {
    const wide = chunks.map((c) => [c.fileName, [...c.code].filter((ch) => ch.charCodeAt(0) > 0x7f).length] as const).filter(([, n]) => n > 0);
    expect(chunks.length).toBeGreaterThan(1);
    expect(wide).toEqual([]);
  });

  /** The built page, mounted over a stand-in core with an empty library. */
  async function builtPage(headers: Record<string, string> = {}, prepare: (page: Page) => unknown = () => {}): Promise<Page> {
    const page = await openBuilt(headers, prepare);
    await page.waitForFunction(() => window.__velnorMounted === true, null, LOADING);
    return page;
  }

  /** The built page over the stand-in core, as soon as it is asked for. */
  async function openBuilt(headers: Record<string, string> = {}, prepare: (page: Page) => unknown = () => {}): Promise<Page> {
    const page = await browser.newPage();
    await prepare(page);
    // Outside the shell the start would stop at its first command: stand in for the core
    // with an empty library (injected by the driver, so the policy does not apply to it).
    await page.addInitScript(() => {
      const empty = (command: string) =>
        command === 'library_folder' ? '/home/writer/Documents/Velnor'
          : /_list$|_take_opened$/.test(command) ? [] : null;
      Object.defineProperty(window, '__VELNOR__', {
        value: Object.freeze({
          os: 'linux',
          invoke: async (command: string) => empty(command),
          listen: async () => () => {},
        }),
      });
    });
    routes.set('/built.html', html(readFileSync(join(distDir, 'index.html'), 'utf8'), headers));
    await page.goto(`${origin}/built.html`);
    return page;
  }

  it('mounts its root under a policy that allows only its own scripts and the guard', async () => {
    const built = readFileSync(join(distDir, 'index.html'), 'utf8');
    const hashes = inlineScripts(built).map((script) => `'sha256-${createHash('sha256').update(script, 'utf8').digest('base64')}'`);
    const policy = `default-src 'self'; script-src 'self' 'wasm-unsafe-eval' ${hashes.join(' ')}; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; object-src 'none'`;
    const violations: string[] = [];
    const page = await builtPage({ 'Content-Security-Policy': policy }, (p) =>
      p.on('console', (m) => {
        if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
      }),
    );
    expect(await page.locator('#app > *').count()).toBeGreaterThan(0);
    expect(await page.evaluate(() => document.documentElement.hasAttribute('data-started'))).toBe(true);
    expect(await notice(page).isVisible()).toBe(false);
    expect(violations).toEqual([]);
    await page.close();
  });

  it('paints the library with the library’s code alone: no editor, import, export, assistant or pile code', async () => {
    const page = await builtPage();
    await page.waitForFunction(() => performance.getEntriesByName('velnor:start:painted').length > 0, null, LOADING);
    const fetched = await page.evaluate(() => {
      const painted = performance.getEntriesByName('velnor:start:painted')[0].startTime;
      return performance
        .getEntriesByType('resource')
        .filter((r) => r.startTime <= painted && new URL(r.name).pathname.endsWith('.js'))
        .map((r) => new URL(r.name).pathname.slice(1));
    });
    const byFile = new Map(chunks.map((c) => [c.fileName, c]));
    const sources = fetched.flatMap((file) => byFile.get(file)?.moduleIds ?? [`(not built: ${file})`]).map((id) => id.replace(/^.*?\/(ui|node_modules)\//, '$1/'));
    // The doors of the areas that load their code when first used: the models the root makes
    // (the imports' with its small keeper of a preview written ahead),
    // the texts the library window shows of an import, the counting of words in those texts,
    // the failure of a book's opening, which the library tells before the book's code is read,
    // and the rule for an assistant's name, which the assistant's door keeps as it arrives.
    const doors = new Set([
      'ui/import/imports.svelte.ts',
      'ui/import/flow/preview-ahead.ts',
      'ui/import/flow/import-texts.ts',
      'ui/book/book-error.ts',
      'ui/assistant/service.svelte.ts',
      'ui/assistant/stored.ts',
      'ui/assistant/rights.ts',
      'ui/assistant/shown-name.ts',
      'ui/editor/start-up.ts',
      'ui/editor/word-count.ts',
      'ui/editor/text/words.ts',
    ]);
    const lazy = /^(ui\/(editor|book|reading|import|export|assistant)\/|ui\/library\/pile\/scene|node_modules\/(three|loro-crdt)\/)/;
    expect(sources.filter((id) => lazy.test(id) && !doors.has(id))).toEqual([]);
    expect(sources).toContain('ui/library/LibraryWindow.svelte');
    await page.close();
  });

  it('shows its notice, mounted or not, when a part of its code cannot be loaded', async () => {
    // The page's clock runs on its own but can be moved on, past the guard's checks.
    const failing = async (pattern: RegExp) => {
      const page = await openBuilt({}, async (p) => {
        await p.clock.install();
        await p.route(pattern, (route) => route.abort());
      });
      await notice(page).waitFor({ state: 'visible', ...LOADING });
      return page;
    };
    // The interface itself (the page's one module script), before anything is mounted.
    const interfaceCode = chunks.find((c) => c.isEntry && c.moduleIds.some((id) => id.endsWith('/ui/app/boot.ts')));
    expect(interfaceCode, 'the interface is of the page’s own module').toBeDefined();
    const before = await failing(new RegExp(`/${interfaceCode!.fileName.replace(/[.]/g, '\\.')}$`));
    expect((await detail(before))?.split('\n')[0]).toBe(`${origin}/${interfaceCode!.fileName}`);
    expect(await before.evaluate(() => window.__velnorMounted)).toBeFalsy();
    await before.close();
    // The pile's drawing, loaded once the library is painted: the window is not left as it is.
    const after = await failing(/\/assets\/scene-[^/]*\.js$/);
    expect(await after.evaluate(() => window.__velnorMounted)).toBe(true);
    expect(await detail(after)).toMatch(/^the pile could not be loaded: /);
    await after.clock.runFor(3000); // past the guard's once-a-second checks
    expect(await notice(after).isVisible()).toBe(true);
    await after.close();
  });

  it('keeps the focus off the window buttons a press lands on, and draws their ring inside the window', async () => {
    const page = await builtPage();
    const focused = () => page.evaluate(() => document.activeElement?.className);
    await page.locator('.title-field').focus();
    for (const label of ['Minimize', 'Maximize']) {
      await page.locator(`.window-buttons button[aria-label="${label}"]`).click();
      expect(await focused(), label).toContain('title-field');
    }
    // Each button reached with the keyboard: its ring lies within the window.
    const rings = new Map<string, boolean>();
    for (let i = 0; i < 20 && rings.size < 3; i++) {
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const b = document.activeElement as HTMLElement;
        if (!b.closest('.window-buttons')) return null;
        const s = getComputedStyle(b);
        const grow = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
        const r = b.getBoundingClientRect();
        const inside = b.matches(':focus-visible') && r.top - grow >= 0 && r.right + grow <= innerWidth && r.left - grow >= 0;
        return { label: b.getAttribute('aria-label')!, inside };
      });
      if (ring) rings.set(ring.label, ring.inside);
    }
    expect(Object.fromEntries(rings)).toEqual({ Minimize: true, Maximize: true, Close: true });
    await page.close();
  });

  it('shows a quote’s bar on the page’s background', async () => {
    const page = await builtPage();
    // The editor's styles come with the book screen's code, as when a book shows.
    const editorStyles = styles.filter((file) => String(file.source).includes('.kelto-blockquote')).map((file) => `/${file.fileName}`);
    expect(editorStyles.length).toBeGreaterThan(0);
    await page.evaluate(async (hrefs) => {
      await Promise.all(
        hrefs.map(
          (href) =>
            new Promise((loaded) => {
              const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
              link.addEventListener('load', loaded);
              document.head.append(link);
            }),
        ),
      );
    }, editorStyles);
    const contrast = await page.evaluate(() => {
      const box = document.createElement('div');
      box.className = 'kelto-editor';
      box.innerHTML = '<blockquote class="kelto-blockquote">Quoted</blockquote>';
      document.body.append(box);
      const rgba = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number);
      const [r, g, b, a = 1] = rgba(getComputedStyle(box.firstElementChild!).borderLeftColor);
      const [R, G, B] = rgba(getComputedStyle(document.body).backgroundColor);
      // The bar as drawn over the page, then the contrast ratio of the two.
      const over = [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
      const lum = (c: number[]) => {
        const [x, y, z] = c.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
        return 0.2126 * x + 0.7152 * y + 0.0722 * z;
      };
      const [hi, lo] = [lum([R, G, B]), lum(over)].sort((p, q) => q - p);
      return (hi + 0.05) / (lo + 0.05);
    });
    expect(contrast).toBeGreaterThan(1.5);
    await page.close();
  });
});
