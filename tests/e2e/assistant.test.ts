// An assistant reads what the writer allowed, in the real window: the writer turns the
// connection on from the explainer, grants text and search and shows one of two books,
// copies the configuration; the official client started with exactly that command lists
// the tools, pages the long chapter, searches, and every read lands in the log without a
// backup copy. Then the open book is searched live, a refused right hides its tool, the
// copied address works over HTTP until the token changes, switching off closes the
// bridge, and a restart keeps the rights, the books and the log.
import { spawnSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { element, openByClick, press, typeInManuscript, until } from './writer';
import { soon } from './wait';

const CLOSED = 'Velnor is closed, or its AI assistant is switched off: open Velnor and turn it on in Settings.';

const paragraph = (n: number) => [`marque${n}`, ...Array.from({ length: 499 }, () => 'mot')].join(' ');
const longBook = () =>
  novelSnapshot(`
    p Une note avant tout.
    #part La ville
      #chapter Les peupliers
${Array.from({ length: 40 }, (_, i) => `        p ${paragraph(i + 1)}`).join('\n')}
      #chapter
        #scene
          d Bonjour, dit-elle.`);

const manifest = (id: string, title: string, words: number) => {
  const now = new Date().toISOString();
  return { format: 1, schema: 3, id, title, words, createdAt: now, updatedAt: now };
};

const NUIT = '0b5e3c1a-7d2f-4e8a-9c41-2f6d8e0a1b35';
const JOUR = '5c9a0d2e-1b4f-4a6c-8e3d-7f1a2b3c4d5e';

const texts = (result: unknown) => (result as { content: { type: string; text: string }[] }).content.map((c) => c.text).join('');

/** Every file of the backups folder with its size and time, to see that nothing was added or rewritten. */
function backupsOf(app: VelnorApp): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    let names: string[];
    try {
      names = readdirSync(dir);
    } catch {
      return;
    }
    for (const name of names.sort()) {
      const path = join(dir, name);
      const stat = statSync(path);
      if (stat.isDirectory()) walk(path);
      else out.push(`${path} ${stat.size} ${stat.mtimeMs}`);
    }
  };
  walk(join(app.dataFolder, 'backups'));
  return out;
}

function clipboard(): string {
  const read = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5_000 });
  if (read.status !== 0) throw new Error(`xclip: ${read.stderr}`);
  return read.stdout;
}

const stateText = (app: VelnorApp) => app.script<string>(`return document.querySelector('[data-testid="mcp-state"]')?.textContent ?? ''`);
const addressLine = (app: VelnorApp) => app.script<string>(`return document.querySelector('[data-testid="mcp-address"]')?.textContent ?? ''`);
const logLines = (app: VelnorApp) =>
  app.script<string[]>(`return [...document.querySelectorAll('[data-testid="mcp-log"] .line')].map((l) => l.textContent)`);

// The state text turns as soon as the switch moves; the server's start or stop ends later.
async function running(app: VelnorApp, state: string): Promise<void> {
  await until(`the connection on: ${state}`, async () => (await stateText(app)) === state && (await addressLine(app)) !== '');
}

async function stopped(app: VelnorApp): Promise<void> {
  await until('the connection off', async () => (await stateText(app)).startsWith('Off') && (await app.invoke('mcp_info')) === null);
}

async function openAssistantSettings(app: VelnorApp): Promise<void> {
  await press(app, Key.chord(Key.CONTROL, ','));
  await (await element(app, '[data-settings] [data-section="assistant"]')).click();
  await element(app, '[data-switch="mcp"]');
}

async function clickOn(app: VelnorApp, css: string): Promise<void> {
  await (await element(app, css)).click();
}

/** Copies with a button of the connection card and reads what reached the system clipboard. */
async function copied(app: VelnorApp, action: 'copy-config' | 'copy-address'): Promise<unknown> {
  const before = (() => {
    try {
      return clipboard();
    } catch {
      return '';
    }
  })();
  await clickOn(app, `[data-action="${action}"]`);
  await until('the copied label', () => app.script<boolean>(`return document.querySelector('[data-action="${action}"]').textContent.trim() === 'Copied'`));
  const text = await until('the clipboard', async () => {
    const now = clipboard();
    return now !== before ? now : null;
  });
  return JSON.parse(text);
}

describe('an assistant reading what the writer allowed', () => {
  const home = sharedHome('assistant');

  it('reads exactly what was allowed through the copied configuration, every read logged, no backup made', async () => {
    let app = await startApp({ home });
    const bridge = new Client({ name: 'e2e assistant', version: '1.0.0' });
    let http: Client | null = null;
    try {
      await createBook(app, manifest(NUIT, 'Nuit', 20_007), await longBook());
      await createBook(app, manifest(JOUR, 'Jour', 3), await novelSnapshot('p Un jour clair.'));
      // The window learns of books it did not make when its page starts again.
      await app.reload();
      const backups = backupsOf(app);

      await openAssistantSettings(app);
      await soon(() => stateText(app)).toBe('Off · read what follows before turning it on');
      await clickOn(app, '[data-action="turn-on"]');
      await running(app, 'On · 0 books visible');
      await clickOn(app, '[data-right="text"]');
      await clickOn(app, '[data-right="search"]');
      await clickOn(app, `[data-settings] [data-book="${NUIT}"]`);
      await until('one book visible', async () => (await stateText(app)) === 'On · 1 book visible');

      const config = (await copied(app, 'copy-config')) as { mcpServers: { velnor: { command: string; args: string[] } } };
      const { command, args } = config.mcpServers.velnor;
      expect(args).toEqual(['--mcp']);
      await bridge.connect(new StdioClientTransport({ command, args, env: { HOME: app.home, PATH: process.env.PATH ?? '/usr/bin:/bin' }, stderr: 'pipe' }));

      expect((await bridge.listTools()).tools.map((t) => t.name)).toEqual(['list_books', 'get_outline', 'read_place', 'search']);
      const books = JSON.parse(texts(await bridge.callTool({ name: 'list_books', arguments: {} })));
      expect(books).toEqual([{ id: NUIT, title: 'Nuit', words: 20_007, lastSaved: expect.any(String) }]);
      const outline = JSON.parse(texts(await bridge.callTool({ name: 'get_outline', arguments: { book: NUIT } })));
      const chapter = outline.places.find((p: { title: string }) => p.title === 'Les peupliers');
      expect(chapter).toMatchObject({ type: 'Chapter', number: '1', depth: 1, words: 20_000 });

      const footers: string[] = [];
      let from: number | undefined = 0;
      while (from !== undefined) {
        const page = texts(await bridge.callTool({ name: 'read_place', arguments: { book: NUIT, place: chapter.id, from } }));
        footers.push(/\[(.*)\]$/.exec(page)![1]);
        const next = /from=(\d+)\.\]$/.exec(page);
        from = next ? Number(next[1]) : undefined;
      }
      expect(footers).toEqual([
        'Paragraphs 0 to 16 of 41. The place continues: call read_place again with from=17.',
        'Paragraphs 17 to 32 of 41. The place continues: call read_place again with from=33.',
        'Paragraphs 33 to 40 of 41. End of the place.',
      ]);
      const found = JSON.parse(texts(await bridge.callTool({ name: 'search', arguments: { book: NUIT, query: 'MARQUE23' } })));
      expect(found.passages).toEqual([
        expect.objectContaining({ placeId: chapter.id, path: 'Part I · La ville › Chapter 1 · Les peupliers', paragraph: 23, occurrences: 1 }),
      ]);
      const hidden = await bridge.callTool({ name: 'get_outline', arguments: { book: JOUR } });
      expect([texts(hidden), hidden.isError]).toEqual(['No such book.', true]);

      await until('the reads in the log', async () => (await logLines(app)).length === 7);
      const lines = await logLines(app);
      expect(lines.every((l) => /^today \d\d:\d\d · /.test(l))).toBe(true);
      expect(lines.map((l) => l.replace(/^today \d\d:\d\d · /, ''))).toEqual([
        'asked for a book that is not available',
        'searched « MARQUE23 » in « Nuit »',
        'read « Chapter 1 · Les peupliers »',
        'read « Chapter 1 · Les peupliers »',
        'read « Chapter 1 · Les peupliers »',
        'read the plan of « Nuit »',
        'listed the visible books',
      ]);
      await soon(() => app.script<string>(`return document.querySelector('[data-testid="mcp-witness"]')?.textContent`)).toBe('e2e assistant is connected');
      expect(backupsOf(app)).toEqual(backups);

      // The open book is searched as it stands in the window, unsaved words included.
      await press(app, Key.ESCAPE);
      await openByClick(app, 'Nuit');
      await typeInManuscript(app, ' zéphyr');
      await until('the typed word found', async () => {
        const answer = JSON.parse(texts(await bridge.callTool({ name: 'search', arguments: { book: NUIT, query: 'zephyr' } })));
        return answer.matches === 1;
      });

      // A refused right is a tool that does not exist.
      await openAssistantSettings(app);
      await clickOn(app, '[data-right="text"]');
      await until('text refused', async () => (await (await element(app, '[data-right="text"]')).getAttribute('aria-checked')) === 'false');
      const refused = await bridge.callTool({ name: 'read_place', arguments: { book: NUIT, place: chapter.id } });
      expect([texts(refused), refused.isError]).toEqual(['Unknown tool: read_place', true]);

      // The copied address speaks HTTP, until the token changes.
      const address = (await copied(app, 'copy-address')) as { mcpServers: { velnor: { type: string; url: string; headers: Record<string, string> } } };
      expect(address.mcpServers.velnor.type).toBe('http');
      http = new Client({ name: 'e2e http', version: '1.0.0' });
      await http.connect(new StreamableHTTPClientTransport(new URL(address.mcpServers.velnor.url), { requestInit: { headers: address.mcpServers.velnor.headers } }));
      expect((await http.listTools()).tools.map((t) => t.name)).toEqual(['list_books', 'get_outline', 'search']);
      const shownBefore = await addressLine(app);
      await clickOn(app, '[data-action="new-token"]');
      const shownAfter = await until('the new token shown', async () => {
        const shown = await addressLine(app);
        return shown !== shownBefore ? shown : null;
      });
      const renewed = await app.invoke<{ url: string; token: string }>('mcp_info');
      expect(shownAfter).toBe(`${renewed.url} · token ${renewed.token.slice(0, 4)}…${renewed.token.slice(-4)}`);
      await expect(http.listTools()).rejects.toMatchObject({ code: 401 });

      // Switched off, the bridge answers by itself.
      await clickOn(app, '[data-switch="mcp"]');
      await stopped(app);
      const off = await bridge.callTool({ name: 'list_books', arguments: {} });
      expect([texts(off), off.isError]).toEqual([CLOSED, true]);
      await clickOn(app, '[data-switch="mcp"]');
      await running(app, 'On · 1 book visible');
      const loggedBefore = await logLines(app);

      await app.stop({ keepHome: true });
      app = await startApp({ home });
      await openAssistantSettings(app);
      await running(app, 'On · 1 book visible');
      await soon(() =>
        app.script<string[]>(`return [...document.querySelectorAll('[data-right]')].map((r) => r.dataset.right + ':' + r.getAttribute('aria-checked'))`),
      ).toEqual(['outline:true', 'text:false', 'search:true', 'stats:false', 'propose:false']);
      await soon(async () => (await element(app, `[data-settings] [data-book="${NUIT}"]`)).getAttribute('aria-checked')).toBe('true');
      await soon(async () => (await element(app, `[data-settings] [data-book="${JOUR}"]`)).getAttribute('aria-checked')).toBe('false');
      await soon(() => logLines(app)).toEqual(loggedBefore);
      expect((await app.invoke<{ token: string }>('mcp_info')).token).toBe(renewed.token);
    } finally {
      await http?.close().catch(() => {});
      await bridge.close().catch(() => {});
      await app.stop();
    }
  });
});
