import { readFileSync } from 'node:fs';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { stableBlockId } from '../book/book-editor';
import type { BookEntry, McpInfo, McpRequestEvent } from '../lib/core';
import { setReportSink } from '../lib/report';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import type { ReadableBook } from '../reading/readable-book';
import type { OpenBook } from '../book/open-book.svelte';
import { IdentityService } from '../structure/identity';
import { installStorage, type MemoryStorage } from '../structure/testing/memory-storage';
import { genericFailure, McpService } from './service.svelte';
import { logKey, settingsKey } from './stored';
import { placeNamed, readableBook } from './testing/book';

const allTools = readFileSync(new URL('./testing/tools-list.json', import.meta.url), 'utf8');

let fake: FakeBridge;
let storage: MemoryStorage;
let reported: string[];
const undo: (() => void)[] = [];
let book: ReadableBook;

beforeAll(async () => {
  book = await readableBook();
});
beforeEach(() => {
  fake = new FakeBridge();
  undo.push(installBridge(fake));
  const installed = installStorage();
  storage = installed.storage;
  undo.push(installed.uninstall);
  reported = [];
  setReportSink((m) => reported.push(m));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  fake.answer('mcp_respond', null);
});
afterEach(() => {
  for (const u of undo.splice(0)) u();
  setReportSink(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const entry = (id: string, title: string, extra: Partial<BookEntry> = {}): BookEntry => ({
  id,
  path: `/books/${title}.velnor`,
  manifest: { format: 1, id, title, words: 12, updatedAt: '2026-03-01T10:00:00.000Z' },
  missing: false,
  tooNew: false,
  ...extra,
});

const info: McpInfo = { url: 'http://127.0.0.1:47210/mcp', port: 47210, token: 'ab'.repeat(32), command: ['/usr/bin/velnor', '--mcp'] };

interface Setup {
  books?: BookEntry[];
  visible?: string[];
  rights?: Record<string, boolean>;
  goals?: boolean;
  /** The book open in the window: `book`, under the id `open`. */
  open?: boolean;
}

const OPEN = 'b-open';

function service(setup: Setup = {}): McpService {
  const books = setup.books ?? [entry(OPEN, 'Nuit'), entry('b-other', 'Jour')];
  const open = setup.open === false ? null : ({ id: OPEN, title: book.title, editor: book.editor, regionTypes: book.regionTypes, session: { summary: book.writing, words: book.words } } as unknown as OpenBook);
  const app = { identity: new IdentityService(), library: { books, open }, features: { on: (id: string) => id === 'goals' && setup.goals !== false } };
  const mcp = new McpService(app);
  mcp.books = setup.visible ?? [OPEN];
  mcp.rights = { outline: true, text: false, search: false, stats: false, ...setup.rights };
  return mcp;
}

let nextId = 1;
const call = (name: string | undefined, args?: unknown, client = 'Claude'): McpRequestEvent =>
  ({ id: nextId++, kind: 'call', ...(name === undefined ? {} : { name }), ...(args === undefined ? {} : { arguments: args }), client }) as McpRequestEvent;

/** The result handed back for a request id. */
function answerTo(id: number): { content: { text: string }[]; isError?: boolean; tools?: unknown } {
  const responses = fake.calls.filter((c) => c.command === 'mcp_respond' && (c.args as { id: number }).id === id);
  expect(responses).toHaveLength(1);
  return (responses[0].args as { result: never }).result;
}

async function ask(mcp: McpService, request: McpRequestEvent): Promise<{ text: string; isError: boolean }> {
  await mcp.handle(request);
  const result = answerTo(request.id);
  expect(result.content).toHaveLength(1);
  return { text: result.content[0].text, isError: result.isError === true };
}

describe('the tool list', () => {
  it.each<[string, Record<string, boolean>, string[]]>([
    ['with the default rights', {}, ['list_books', 'get_outline']],
    ['with every right', { text: true, search: true, stats: true }, ['list_books', 'get_outline', 'read_place', 'search', 'get_stats']],
    ['with the plan refused and text granted', { outline: false, text: true }, ['list_books', 'read_place']],
  ])('%s', async (_case, rights, names) => {
    const mcp = service({ rights });
    await mcp.handle({ id: 7, kind: 'list', client: 'Claude' });
    const listed = answerTo(7);
    const expected = (JSON.parse(allTools) as { tools: { name: string }[] }).tools.filter((t) => names.includes(t.name));
    expect(JSON.stringify(listed, null, 2)).toBe(JSON.stringify({ tools: expected }, null, 2));
  });
});

describe('answering a call', () => {
  const chapter = () => stableBlockId(placeNamed(book, 'Les peupliers').block);

  it.each<[string, Setup, () => McpRequestEvent, string, string]>([
    ['an unknown tool', {}, () => call('write_book', { book: OPEN }), 'Unknown tool: write_book', 'asked for an unknown tool (\u2068write_book\u2069)'],
    ['a tool whose right is refused, as an unknown one', {}, () => call('read_place', { book: OPEN, place: 'x' }), 'Unknown tool: read_place', 'asked for an unknown tool (\u2068read_place\u2069)'],
    ['a call without a name', {}, () => call(undefined), 'Unknown tool: ', 'asked for an unknown tool (\u2068\u2069)'],
    ['a tool name that would turn the line around', {}, () => call('\u202Eloot\u200B'), 'Unknown tool: \u202Eloot\u200B', 'asked for an unknown tool (\u2068loot\u2069)'],
    ['a missing book argument, before the argument check', {}, () => call('get_outline', { extra: 1 }), 'No such book.', 'asked for a book that is not available'],
    ['a mistyped book argument', {}, () => call('get_outline', { book: 7 }), 'No such book.', 'asked for a book that is not available'],
    ['arguments that are not an object', {}, () => call('get_outline', ['b-open']), 'No such book.', 'asked for a book that is not available'],
    ['a book the writer did not make visible', {}, () => call('get_outline', { book: 'b-other' }), 'No such book.', 'asked for a book that is not available'],
    ['a visible book marked missing', { books: [entry(OPEN, 'Nuit', { missing: true })] }, () => call('get_outline', { book: OPEN }), 'No such book.', 'asked for a book that is not available'],
    ['a visible book too new for this version', { books: [entry(OPEN, 'Nuit', { tooNew: true })] }, () => call('get_outline', { book: OPEN }), 'No such book.', 'asked for a book that is not available'],
    ['a bad argument on a visible book', {}, () => call('get_outline', { book: OPEN, extra: 1 }), 'Unknown argument "extra".', 'asked for something that could not be done'],
    ['a failure of the tool body', { rights: { text: true } }, () => call('read_place', { book: OPEN, place: 'nowhere' }), 'No such place in this book. Call get_outline to see the places and their ids.', 'asked for something that could not be done'],
    ['list_books without arguments', {}, () => call('list_books'), '[\n  {\n    "id": "b-open",\n    "title": "Nuit",\n    "words": 20023,\n    "lastSaved": "2026-03-01T10:00:00.000Z"\n  }\n]', 'listed the visible books'],
  ])('%s', async (_case, setup, request, text, line) => {
    const mcp = service(setup);
    const asked = request();
    const answer = await ask(mcp, asked);
    expect(answer.text).toBe(text);
    expect(answer.isError).toBe(!text.startsWith('['));
    expect(mcp.log.map((e) => [e.client, e.tool, e.text])).toEqual([['Claude', asked.name ?? '', line]]);
    expect(JSON.parse(storage.getItem(logKey)!)).toEqual(JSON.parse(JSON.stringify(mcp.log)));
  });

  it('reads a place, logging its label', async () => {
    const mcp = service({ rights: { text: true } });
    const answer = await ask(mcp, call('read_place', { book: OPEN, place: chapter(), from: 40 }));
    expect(answer.isError).toBe(false);
    expect(answer.text.endsWith('[Paragraphs 40 to 40 of 41. End of the place.]')).toBe(true);
    expect(mcp.log.at(-1)!.text).toBe('read « Chapter 1 · Les peupliers »');
  });

  it('searches and logs the query as given', async () => {
    const mcp = service({ rights: { search: true } });
    const answer = await ask(mcp, call('search', { book: OPEN, query: '— Bonjour', wholeWord: true }));
    expect(JSON.parse(answer.text)).toMatchObject({ query: '— Bonjour', matches: 2, paragraphs: 2 });
    expect(mcp.log.at(-1)!.text).toBe('searched « — Bonjour » in « Nuit »');
  });

  it('answers the generic failure, written to the console and not logged, when something else fails', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.answer('book_read', () => Promise.reject('disk: the book cannot be read'));
    const mcp = service({ visible: ['b-other'] });
    const answer = await ask(mcp, call('get_outline', { book: 'b-other' }));
    expect(answer).toEqual({ text: genericFailure, isError: true });
    expect(consoleError).toHaveBeenCalledWith('mcp:', 'disk: the book cannot be read');
    expect(mcp.log).toEqual([]);
    // A request of an unknown kind fails the same way.
    await mcp.handle({ id: 900, kind: 'stream', client: 'x' } as unknown as McpRequestEvent);
    expect(answerTo(900)).toEqual({ content: [{ type: 'text', text: genericFailure }], isError: true });
  });

  it('reports an answer the core no longer takes, and goes on', async () => {
    fake.answer('mcp_respond', () => Promise.reject('the server stopped'));
    const mcp = service();
    await expect(mcp.handle(call('list_books'))).resolves.toBeUndefined();
    expect(reported.at(-1)).toMatch(/^\[mcp\] the answer to request \d+ could not be handed back: the server stopped$/);
  });

  it('interleaves requests at their waits, each answered with its own id', async () => {
    let release!: () => void;
    fake.answer('book_read', () => new Promise<Uint8Array>((r) => (release = () => r(book.editor.doc.export({ mode: 'snapshot' })))));
    fake.answer('journal_read', new Uint8Array(4));
    fake.answer('identity_get', () => Promise.reject('no identity'));
    const mcp = service({ visible: [OPEN, 'b-other'] });
    const slow = call('get_outline', { book: 'b-other' }, 'first');
    const quick = call('list_books', undefined, 'second');
    const answered = Promise.all([mcp.handle(slow), mcp.handle(quick)]);
    await vi.waitFor(() => expect(fake.commands()).toContain('book_read'));
    await vi.waitFor(() => expect(fake.commands()).toContain('mcp_respond'));
    release();
    await answered;
    const responses = fake.calls.filter((c) => c.command === 'mcp_respond').map((c) => (c.args as { id: number }).id);
    expect(responses).toEqual([quick.id, slow.id]);
    expect(JSON.parse(answerTo(slow.id).content[0].text)).toMatchObject({ book: 'Jour', places: expect.any(Array) });
    expect(mcp.log.map((e) => e.client)).toEqual(['second', 'first']);
  });
});

describe('the outline and the statistics', () => {
  it('gives the book goal and each place goal, or none of them with goals off', async () => {
    placeNamed(book, 'La ville').setField('goal', 30000);
    try {
      for (const goals of [true, false]) {
        const mcp = service({ goals });
        const outline = JSON.parse((await ask(mcp, call('get_outline', { book: OPEN }))).text);
        expect(Object.keys(outline)).toEqual(goals ? ['book', 'words', 'goal', 'places'] : ['book', 'words', 'places']);
        expect(outline.places[0]).toEqual({
          id: stableBlockId(placeNamed(book, 'La ville').block),
          type: 'Part',
          number: 'I',
          title: 'La ville',
          depth: 0,
          words: 20016,
          ...(goals ? { goal: 30000 } : {}),
        });
        expect(JSON.stringify(outline).includes('"goal"')).toBe(goals);
        expect(mcp.log.at(-1)!.text).toBe('read the plan of « Nuit »');
      }
    } finally {
      placeNamed(book, 'La ville').setField('goal', undefined);
    }
  });

  it('gives the writing days in ascending order in the system time zone', async () => {
    const mcp = service({ rights: { stats: true } });
    const stats = { ...book.writing, days: ['2026-03-02', '2026-02-27', '2026-03-01'], writingDays: 3, perDay: { '2026-03-01': 40, '2026-02-27': 1200, '2026-03-02': 0 } };
    (mcp.app.library.open as unknown as { session: { summary: unknown } }).session.summary = stats;
    const answer = JSON.parse((await ask(mcp, call('get_stats', { book: OPEN }))).text);
    expect(answer).toEqual({
      book: 'Nuit',
      timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      dayStartsAt: '04:00',
      writingDays: 3,
      firstDay: '2026-02-27',
      wordsPerDay: { '2026-02-27': 1200, '2026-03-01': 40, '2026-03-02': 0 },
    });
    expect(Object.keys(answer.wordsPerDay)).toEqual(['2026-02-27', '2026-03-01', '2026-03-02']);
    expect(mcp.log.at(-1)!.text).toBe('read the statistics of « Nuit »');
  });
});
