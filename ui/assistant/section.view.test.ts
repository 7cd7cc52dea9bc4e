// The assistant section mounted as the settings sheet shows it, on a fake clock: the
// switch and its state, the explainer, the connection card and its copies, the rights
// and books, the log's time labels and the connection witness.
import { flushSync, mount, unmount } from 'svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry, McpInfo } from '../lib/core';
import { setCurrentI18n } from '../lib/i18n/current';
import { I18n } from '../lib/i18n/i18n.svelte';
import { setReportSink } from '../lib/report';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import { IdentityService } from '../structure/identity';
import AssistantSection from './AssistantSection.svelte';
import type { AssistantSectionApp } from './section-app';
import { McpService } from './service.svelte';

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Paris';
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

const token = '0123456789abcdef'.repeat(4);
const info = (command = ['/opt/velnor/velnor', '--mcp']): McpInfo => ({ url: 'http://127.0.0.1:47210/mcp', port: 47210, token, command });
const book = (id: string, title: string, extra: Partial<BookEntry> = {}): BookEntry => ({
  id,
  path: `/b/${id}.velnor`,
  manifest: { format: 1, id, title },
  missing: false,
  tooNew: false,
  ...extra,
});

let fake: FakeBridge;
let i18n: I18n;
let mcp: McpService;
let clipboard: string[];
let refuseClipboard: boolean;
let reported: string[];
let view: ReturnType<typeof mount> | null;
const undo: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-14T09:00:00.000Z'));
  localStorage.clear();
  fake = new FakeBridge();
  undo.push(installBridge(fake));
  fake.answer('mcp_start', () => info()).answer('mcp_stop', null).answer('mcp_regenerate_token', () => ({ ...info(), token: 'f'.repeat(64) }));
  i18n = new I18n({});
  setCurrentI18n(i18n);
  clipboard = [];
  refuseClipboard = false;
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: (text: string) => (refuseClipboard ? Promise.reject(new Error('denied')) : (clipboard.push(text), Promise.resolve())) },
  });
  reported = [];
  setReportSink((m) => reported.push(m));
  const library = { books: [book('b1', 'Nuit'), book('b2', 'Jour'), book('b3', 'Perdu', { missing: true })], open: null };
  mcp = new McpService({ identity: new IdentityService(), library, features: { on: () => true } });
  view = null;
});
afterEach(() => {
  if (view) unmount(view);
  document.body.innerHTML = '';
  for (const u of undo.splice(0)) u();
  setCurrentI18n(null);
  setReportSink(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(): void {
  const app: AssistantSectionApp = { mcp, library: mcp.app.library, i18n };
  const sheet = document.createElement('div');
  sheet.className = 'body';
  document.body.append(sheet);
  view = mount(AssistantSection, { target: sheet, props: { app } });
  flushSync();
}

const $ = <E extends Element = HTMLElement>(selector: string) => document.querySelector<E>(selector);
const text = (selector: string) => $(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
}
async function click(selector: string): Promise<void> {
  $(selector)!.click();
  await settle();
}

describe('switching the connection', () => {
  it('shows the explainer while off and the running settings once turned on from it', async () => {
    show();
    expect(text('[data-testid="mcp-state"]')).toBe('Off · read what follows before turning it on');
    expect($('[data-switch="mcp"]')!.getAttribute('aria-checked')).toBe('false');
    expect($('[data-switch="mcp"]')!.getAttribute('aria-label')).toBe('Turn the MCP server on');
    expect($('[data-testid="explainer"]')!.hasAttribute('inert')).toBe(false);
    expect($('[data-testid="settings-on"]')).toBeNull();
    expect($('[data-action="review"]')).toBeNull();
    // The explainer opens on the big providers; the local voice keeps the model inside the frame.
    const pressed = () => [...document.querySelectorAll('[data-voice]')].map((v) => `${v.getAttribute('data-voice')}:${v.getAttribute('aria-pressed')}`);
    expect(pressed()).toEqual(['local:false', 'server:false', 'online:true']);
    expect(text('[data-node="outside"]')).toBe('The providerAnthropic, OpenAI, Google…');
    await click('[data-voice="local"]');
    expect(pressed()).toEqual(['local:true', 'server:false', 'online:false']);
    expect($('[data-node="outside"]')).toBeNull();
    expect(text('[data-node="model"]')).toBe('The modelon your computer too');
    expect(document.body.textContent).toContain('Everything stays on your computer: your assistant and its model too.');
    expect([...document.querySelectorAll('.promises li')].map((l) => l.textContent)).toHaveLength(6);

    mcp.books = ['b1', 'b3'];
    await click('[data-action="turn-on"]');
    expect(fake.commands()).toEqual(['mcp_start']);
    expect(text('[data-testid="mcp-state"]')).toBe('On · 1 book visible');
    expect($('[data-testid="explainer"]')!.hasAttribute('inert')).toBe(true);
    expect($('[data-testid="settings-on"]')).not.toBeNull();

    await click('[data-action="review"]');
    expect($('[data-testid="explainer"]')!.hasAttribute('inert')).toBe(false);
    expect(text('[data-action="review"]')).toBe('Fold the explanation');
    // The turn-on line stays folded while on.
    expect($('[data-action="turn-on"]')!.closest('[inert]')).not.toBeNull();

    await click('[data-switch="mcp"]');
    expect(fake.commands()).toEqual(['mcp_start', 'mcp_stop']);
    expect(text('[data-testid="mcp-state"]')).toBe('Off · read what follows before turning it on');
    mcp.books = ['b1', 'b2'];
    await click('[data-switch="mcp"]');
    expect(text('[data-testid="mcp-state"]')).toBe('On · 2 books visible');
    // Switched on again, the explanation is folded.
    expect($('[data-testid="explainer"]')!.hasAttribute('inert')).toBe(true);
  });

  it('turns on 380 ms after scrolling back up from far down, at once otherwise', async () => {
    const scrolls: unknown[] = [];
    show();
    const body = $('.body')!;
    body.scrollTo = ((options: ScrollToOptions) => scrolls.push(options)) as typeof body.scrollTo;
    body.scrollTop = 120;
    await click('[data-action="turn-on"]');
    expect(scrolls).toEqual([{ top: 0, behavior: 'smooth' }]);
    await vi.advanceTimersByTimeAsync(379);
    expect(fake.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.commands()).toEqual(['mcp_start']);

    await click('[data-switch="mcp"]');
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('reduce') }));
    await click('[data-action="turn-on"]');
    expect(scrolls).toHaveLength(1);
    expect(fake.commands()).toEqual(['mcp_start', 'mcp_stop', 'mcp_start']);
  });

  it('never shows a failed start as running, and keeps its buttons off without a description', async () => {
    fake.answer('mcp_start', () => Promise.reject('disk: Address already in use'));
    show();
    await click('[data-action="turn-on"]');
    expect(text('[data-testid="mcp-state"]')).toBe('Could not start: disk: Address already in use');
    expect(reported).toContain('[mcp] the assistant connection could not be switched: disk: Address already in use');
    expect(text('[data-testid="mcp-address"]')).toBe('');
    for (const action of ['copy-config', 'copy-address', 'new-token']) expect($<HTMLButtonElement>(`[data-action="${action}"]`)!.disabled, action).toBe(true);
    i18n.setLocale('fr');
    flushSync();
    expect(text('[data-testid="mcp-state"]')).toBe('N’a pas pu démarrer : disk: Address already in use');
  });
});

describe('the connection card', () => {
  beforeEach(async () => {
    show();
    await click('[data-action="turn-on"]');
  });

  it('shows the address with the shortened token, and a new one after a change', async () => {
    expect(text('[data-testid="mcp-address"]')).toBe('http://127.0.0.1:47210/mcp · token 0123…cdef');
    await click('[data-action="new-token"]');
    expect(text('[data-testid="mcp-address"]')).toBe('http://127.0.0.1:47210/mcp · token ffff…ffff');
    mcp.info = { ...info(), token: 'short' };
    flushSync();
    expect(text('[data-testid="mcp-address"]')).toBe('http://127.0.0.1:47210/mcp · token …');
  });

  it('copies both formats, the label following the last copy for 1500 ms', async () => {
    await click('[data-action="copy-config"]');
    expect(JSON.parse(clipboard[0])).toEqual({ mcpServers: { velnor: { command: '/opt/velnor/velnor', args: ['--mcp'] } } });
    expect(clipboard[0]).toContain('\n  "mcpServers": {\n    "velnor": {');
    expect(text('[data-action="copy-config"]')).toBe('Copied');
    await vi.advanceTimersByTimeAsync(1000);
    await click('[data-action="copy-address"]');
    expect(JSON.parse(clipboard[1])).toEqual({
      mcpServers: { velnor: { type: 'http', url: 'http://127.0.0.1:47210/mcp', headers: { Authorization: `Bearer ${token}` } } },
    });
    expect(text('[data-action="copy-config"]')).toBe('Copy the configuration');
    expect(text('[data-action="copy-address"]')).toBe('Copied');
    await vi.advanceTimersByTimeAsync(1499);
    flushSync();
    expect(text('[data-action="copy-address"]')).toBe('Copied');
    await vi.advanceTimersByTimeAsync(1);
    flushSync();
    expect(text('[data-action="copy-address"]')).toBe('Copy the address and the token');

    mcp.info = info(['Velnor']);
    flushSync();
    await click('[data-action="copy-config"]');
    expect(JSON.parse(clipboard[2])).toEqual({ mcpServers: { velnor: { command: 'Velnor', args: [] } } });
  });

  it('changes nothing when the clipboard refuses', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    refuseClipboard = true;
    await click('[data-action="copy-config"]');
    expect(text('[data-action="copy-config"]')).toBe('Copy the configuration');
    expect(warn).toHaveBeenCalledWith('[settings] the clipboard refused:', expect.any(Error));
  });
});

describe('rights and books', () => {
  it('switches each right and each readable book, proposing changes only announced', async () => {
    show();
    await click('[data-action="turn-on"]');
    const rights = [...document.querySelectorAll<HTMLElement>('[data-right]')];
    expect(rights.map((r) => [r.dataset.right, r.getAttribute('aria-checked'), r.getAttribute('aria-label')])).toEqual([
      ['outline', 'true', 'Read the plan'],
      ['text', 'false', 'Read the text'],
      ['search', 'false', 'Search in the book'],
      ['stats', 'false', 'See your statistics'],
      ['propose', 'false', 'Propose changes'],
    ]);
    expect(($('[data-right="propose"]') as HTMLButtonElement).disabled).toBe(true);
    expect(text('[data-right="propose"]')).toBe('');
    expect(document.body.textContent).toContain('soon');
    await click('[data-right="text"]');
    expect(mcp.rights.text).toBe(true);
    expect($('[data-right="text"]')!.getAttribute('aria-checked')).toBe('true');

    const books = [...document.querySelectorAll<HTMLElement>('[data-book]')];
    expect(books.map((b) => [b.dataset.book, b.getAttribute('aria-label')])).toEqual([['b1', 'Nuit'], ['b2', 'Jour']]);
    await click('[data-book="b2"]');
    expect(mcp.books).toEqual(['b2']);
    expect(text('[data-testid="mcp-state"]')).toBe('On · 1 book visible');
    await click('[data-book="b2"]');
    expect(mcp.books).toEqual([]);
  });
});

describe('the log', () => {
  const entry = (at: string, text: string) => ({ at, client: 'Claude', tool: 'search', text });

  it('lists the newest first with today, yesterday and older dates in Paris time', async () => {
    show();
    await click('[data-action="turn-on"]');
    expect(text('[data-testid="mcp-log"]')).toBe('No reads yet');
    expect($('[data-action="clear-log"]')).toBeNull();
    mcp.log = [
      entry('2026-03-01T17:05:00.000Z', 'listed the visible books'),
      // 23:50 in Paris the day before: less than 24 hours ago, still yesterday.
      entry('2026-03-13T22:50:00.000Z', 'read « Chapter 1 »'),
      entry('2026-03-13T23:10:00.000Z', 'read the plan of « Nuit »'),
    ];
    flushSync();
    const lines = () => [...document.querySelectorAll('[data-testid="mcp-log"] .line')].map((l) => l.textContent);
    expect(lines()).toEqual(['today 00:10 · read the plan of « Nuit »', 'yesterday 23:50 · read « Chapter 1 »', 'Mar 1 18:05 · listed the visible books']);
    i18n.setLocale('fr');
    flushSync();
    expect(lines()).toEqual(['aujourd’hui 00:10 · read the plan of « Nuit »', 'hier 23:50 · read « Chapter 1 »', '1 mars 18:05 · listed the visible books']);
    await click('[data-action="clear-log"]');
    expect(mcp.log).toEqual([]);
    expect(text('[data-testid="mcp-log"]')).toBe('Aucune lecture pour l’instant');
  });

  it('shows the connected assistant for five minutes, gone within 15 seconds after', async () => {
    await mcp.start();
    show();
    await click('[data-action="turn-on"]');
    fake.emit('mcp://client', { client: 'Claude Desktop' });
    flushSync();
    expect(text('[data-testid="mcp-witness"]')).toBe('Claude Desktop is connected');
    await vi.advanceTimersByTimeAsync(299_000);
    flushSync();
    expect($('[data-testid="mcp-witness"]')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(15_000);
    flushSync();
    expect($('[data-testid="mcp-witness"]')).toBeNull();
    // A new notice lights it again at once; switching off forgets it.
    fake.emit('mcp://client', { client: 'Cursor' });
    flushSync();
    expect(text('[data-testid="mcp-witness"]')).toBe('Cursor is connected');
    await click('[data-switch="mcp"]');
    await click('[data-switch="mcp"]');
    expect($('[data-testid="mcp-witness"]')).toBeNull();
  });

  it('shows a name in an isolate of its own, without the characters that would turn the line around', async () => {
    await mcp.start();
    show();
    await click('[data-action="turn-on"]');
    fake.emit('mcp://client', { client: '\u202Eevil\u2066 ai\u0007' });
    flushSync();
    expect(text('[data-testid="mcp-witness"]')).toBe('evil ai is connected');
    expect($('[data-testid="mcp-witness"] bdi')?.textContent).toBe('evil ai');
  });
});
