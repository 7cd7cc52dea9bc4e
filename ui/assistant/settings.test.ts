import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry, McpInfo } from '../lib/core';
import { setReportSink } from '../lib/report';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import { IdentityService } from '../structure/identity';
import { installStorage, type MemoryStorage } from '../structure/testing/memory-storage';
import { McpService } from './service.svelte';
import { logKey, readLog, readSettings, settingsKey } from './stored';

let fake: FakeBridge;
let storage: MemoryStorage;
let reported: string[];
const undo: (() => void)[] = [];

beforeEach(() => {
  fake = new FakeBridge();
  undo.push(installBridge(fake));
  const installed = installStorage();
  storage = installed.storage;
  undo.push(installed.uninstall);
  reported = [];
  setReportSink((m) => reported.push(m));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  fake.answer('mcp_respond', null).answer('mcp_stop', null);
});
afterEach(() => {
  for (const u of undo.splice(0)) u();
  setReportSink(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const info = (token = 'ab'.repeat(32)): McpInfo => ({ url: 'http://127.0.0.1:47210/mcp', port: 47210, token, command: ['/usr/bin/velnor', '--mcp'] });
const entry = (id: string, extra: Partial<BookEntry> = {}): BookEntry => ({
  id,
  path: `/b/${id}.velnor`,
  manifest: { format: 1, id, title: id.toUpperCase(), ...(extra.manifest ?? {}) },
  missing: false,
  tooNew: false,
  ...extra,
});

function service(books: BookEntry[] = []): McpService {
  return new McpService({ identity: new IdentityService(), library: { books, open: null }, features: { on: () => true } });
}

const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ at: `2026-03-01T10:00:${String(i % 60).padStart(2, '0')}.000Z`, client: 'c', tool: 't', text: `entry ${i}` }));

describe('the stored settings', () => {
  it.each<[string, string | null, ReturnType<typeof readSettings>]>([
    ['nothing stored', null, { enabled: false, rights: { outline: true, text: false, search: false, stats: false }, books: [] }],
    ['text that is not JSON', '{enabled: true', { enabled: false, rights: { outline: true, text: false, search: false, stats: false }, books: [] }],
    ['a list', '[true]', { enabled: false, rights: { outline: true, text: false, search: false, stats: false }, books: [] }],
    [
      'wrong types field by field',
      '{"enabled":"true","rights":{"outline":0,"text":true,"search":"yes","propose":true},"books":["b1",2,null,"b2"]}',
      { enabled: false, rights: { outline: true, text: true, search: false, stats: false }, books: ['b1', 'b2'] },
    ],
    ['books that are not a list', '{"enabled":true,"rights":[],"books":"b1"}', { enabled: true, rights: { outline: true, text: false, search: false, stats: false }, books: [] }],
    ['every right refused', '{"enabled":true,"rights":{"outline":false},"books":[]}', { enabled: true, rights: { outline: false, text: false, search: false, stats: false }, books: [] }],
  ])('%s', (_case, text, expected) => {
    expect(readSettings(text)).toEqual(expected);
  });

  it.each<[string, string | null, string[]]>([
    ['nothing stored', null, []],
    ['text that is not JSON', '[{', []],
    ['an object', '{"at":"x","text":"y"}', []],
    ['items that are not entries, dropped', '[null,1,"x",{"at":1,"text":"a"},{"at":"t","text":["a"]},{"at":"t"},{"at":"t","text":"kept","extra":1}]', ['kept']],
  ])('the log: %s', (_case, text, kept) => {
    expect(readLog(text).map((e) => e.text)).toEqual(kept);
  });

  it('keeps the last 200 of a long log, and a new entry drops the oldest', async () => {
    storage.setItem(logKey, JSON.stringify(entries(350)));
    fake.answer('mcp_start', info());
    const mcp = service();
    await mcp.start();
    expect(mcp.log.map((e) => e.text).slice(0, 2)).toEqual(['entry 150', 'entry 151']);
    expect(mcp.log).toHaveLength(200);
    await mcp.handle({ id: 1, kind: 'call', name: 'list_books', client: 'Claude' });
    expect(mcp.log).toHaveLength(200);
    expect(mcp.log[0].text).toBe('entry 151');
    expect(mcp.log.at(-1)).toMatchObject({ client: 'Claude', tool: 'list_books', text: 'listed the visible books' });
    expect(JSON.parse(storage.getItem(logKey)!)).toHaveLength(200);
    mcp.clearLog();
    expect(mcp.log).toEqual([]);
    expect(storage.getItem(logKey)).toBe('[]');
  });

  it('writes every change in the key order enabled, rights, books', async () => {
    fake.answer('mcp_start', info());
    const mcp = service();
    await mcp.start();
    mcp.setRight('search', true);
    mcp.setRight('propose' as never, true);
    mcp.setBookVisible('b2', true);
    mcp.setBookVisible('b1', true);
    mcp.setBookVisible('b2', true);
    await mcp.setEnabled(true);
    expect(storage.getItem(settingsKey)).toBe('{"enabled":true,"rights":{"outline":true,"text":false,"search":true,"stats":false},"books":["b2","b1"]}');
    mcp.setBookVisible('b2', false);
    expect(JSON.parse(storage.getItem(settingsKey)!).books).toEqual(['b1']);
  });
});

describe('the connection', () => {
  it('listens to both events before it starts a server left on', async () => {
    storage.setItem(settingsKey, '{"enabled":true,"rights":{"text":true},"books":["b1"]}');
    let listening = -1;
    fake.answer('mcp_start', () => {
      listening = fake.listening('mcp://request') + fake.listening('mcp://client');
      return info();
    });
    const mcp = service();
    await mcp.start();
    expect(listening).toBe(2);
    expect(mcp).toMatchObject({ enabled: true, info: info(), failure: null, books: ['b1'] });
    expect(mcp.rights.text).toBe(true);
  });

  it('starts nothing while off', async () => {
    const mcp = service();
    await mcp.start();
    expect(fake.commands()).toEqual([]);
    expect(mcp.info).toBeNull();
  });

  it('keeps a failed start visible, logs it, and tries again when switched off and on', async () => {
    storage.setItem(settingsKey, '{"enabled":true}');
    fake.answer('mcp_start', () => Promise.reject('disk: no port could be bound'));
    const mcp = service();
    await expect(mcp.start()).resolves.toBeUndefined();
    expect(mcp).toMatchObject({ enabled: true, info: null, failure: 'disk: no port could be bound' });
    expect(reported).toContain('[mcp] the assistant server did not start: disk: no port could be bound');
    await mcp.setEnabled(false);
    expect(mcp.failure).toBeNull();
    fake.answer('mcp_start', info());
    await mcp.setEnabled(true);
    expect(mcp).toMatchObject({ enabled: true, info: info(), failure: null });
  });

  it('rejects a failing switch and leaves it as set', async () => {
    fake.answer('mcp_start', () => Promise.reject('disk: full'));
    const mcp = service();
    await mcp.start();
    await expect(mcp.setEnabled(true)).rejects.toBe('disk: full');
    expect(mcp.enabled).toBe(true);
    expect(JSON.parse(storage.getItem(settingsKey)!).enabled).toBe(true);
  });

  it('notes the assistant that connected, and forgets it at once when switched off', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
    fake.answer('mcp_start', info());
    let stopped!: () => void;
    fake.answer('mcp_stop', () => new Promise<null>((r) => (stopped = () => r(null))));
    const mcp = service();
    await mcp.start();
    await mcp.setEnabled(true);
    fake.emit('mcp://client', { client: 'Claude Desktop' });
    expect(mcp.client).toEqual({ name: 'Claude Desktop', at: '2026-03-01T10:00:00.000Z' });
    fake.emit('mcp://client', {});
    expect(mcp.client?.name).toBe('unknown');
    const off = mcp.setEnabled(false);
    expect(mcp.client).toBeNull();
    stopped();
    await off;
    expect(mcp.info).toBeNull();
    expect(fake.commands()).toEqual(['mcp_start', 'mcp_stop']);
  });

  it('answers every forwarded request through the events', async () => {
    const mcp = service();
    await mcp.start();
    fake.emit('mcp://request', { id: 41, kind: 'list', client: 'unknown' });
    await vi.waitFor(() => expect(fake.commands()).toContain('mcp_respond'));
    expect(fake.calls.at(-1)!.args).toMatchObject({ id: 41, result: { tools: [{ name: 'list_books' }, { name: 'get_outline' }] } });
    mcp.stop();
    expect(fake.listening('mcp://request')).toBe(0);
  });

  it('keeps the description a new token gives, null while stopped', async () => {
    fake.answer('mcp_start', info()).answer('mcp_regenerate_token', info('cd'.repeat(32)));
    const mcp = service();
    await mcp.setEnabled(true);
    await mcp.regenerateToken();
    expect(mcp.info?.token).toBe('cd'.repeat(32));
    fake.answer('mcp_regenerate_token', null);
    await mcp.regenerateToken();
    expect(mcp.info).toBeNull();
  });

  it('an earlier start that ends after the switch off does not bring the description back', async () => {
    let started!: (i: McpInfo) => void;
    fake.answer('mcp_start', () => new Promise<McpInfo>((r) => (started = r)));
    const mcp = service();
    const on = mcp.setEnabled(true);
    const off = mcp.setEnabled(false);
    started(info());
    await Promise.all([on, off]);
    expect(mcp).toMatchObject({ enabled: false, info: null });
  });
});

describe('the visible books', () => {
  it('are the chosen ones the library can read, in library order, ids kept while a book is missing', () => {
    const books = [entry('b1'), entry('b2', { missing: true }), entry('b3', { tooNew: true }), entry('b4')];
    const mcp = service(books);
    mcp.books = ['b4', 'b2', 'b1', 'b3', 'gone'];
    expect(mcp.visibleEntries().map((e) => e.id)).toEqual(['b1', 'b4']);
    expect(mcp.books).toContain('b2');
  });

  it('list closed books with their stored words and time of save', async () => {
    const mcp = service([entry('b1', { manifest: { format: 1, id: 'b1', title: 'Un', words: 812, updatedAt: '2026-02-01T08:00:00.000Z' } }), entry('b2')]);
    mcp.books = ['b1', 'b2'];
    await mcp.handle({ id: 3, kind: 'call', name: 'list_books', arguments: {}, client: 'c' });
    const call = fake.calls.find((c) => c.command === 'mcp_respond')!;
    const text = (call.args as { result: { content: { text: string }[] } }).result.content[0].text;
    expect(JSON.parse(text)).toEqual([
      { id: 'b1', title: 'Un', words: 812, lastSaved: '2026-02-01T08:00:00.000Z' },
      { id: 'b2', title: 'B2', words: 0, lastSaved: null },
    ]);
  });
});
