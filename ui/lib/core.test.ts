import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { askEarly, coreApi, coreEvents, inFramework, listenCore, savePartBytes, startListings, startTakes, type Manifest } from './core';
import { framePending, frameStepBytes } from './framing';
import { setReportSink } from './report';
import { FakeBridge, installBridge } from './testing/fake-bridge';

const manifest: Manifest = { format: 1, id: '0b9e3f7a-1c2d-4e5f-8a9b-0c1d2e3f4a5b', title: 'Nuit' };
const snapshot = new Uint8Array([1, 2, 3]);

let fake: FakeBridge;
let uninstall: () => void;

beforeEach(() => {
  fake = new FakeBridge();
  uninstall = installBridge(fake);
});
afterEach(() => {
  uninstall();
  setReportSink(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('answers asked early', () => {
  it('go to the next call of their command alone, failures too; later calls ask again', async () => {
    let listed = 0;
    fake.answer('library_list', () => [{ id: `listing ${++listed}` }]);
    fake.answer('trash_list', () => Promise.reject('Io: the trash cannot be read'));
    askEarly(['library_list', 'trash_list']);
    expect(fake.calls.map((c) => c.command)).toEqual(['library_list', 'trash_list']);
    expect(await coreApi.listBooks()).toEqual([{ id: 'listing 1' }]);
    await expect(coreApi.listTrash()).rejects.toBe('Io: the trash cannot be read');
    expect(fake.calls).toHaveLength(2);
    expect(await coreApi.listBooks()).toEqual([{ id: 'listing 2' }]);
    expect(fake.calls.map((c) => c.command)).toEqual(['library_list', 'trash_list', 'library_list']);
  });

  /** The page's first inline script, as the page runs it before any module is read. */
  const pageScript = (() => {
    const page = readFileSync(join(import.meta.dirname, '../index/index.html'), 'utf8');
    const first = page.match(/<script>([\s\S]*?)<\/script>/);
    if (!first) throw new Error('the page has no inline script');
    return new Function(first[1]) as () => void;
  })();

  it('asked by the page before its code is read are taken, not asked again', async () => {
    fake.answer('library_folder', '/home/writer/Velnor');
    fake.answer('library_list', () => [{ id: 'early' }]);
    fake.answer('trash_list', () => Promise.reject('Io: the trash cannot be read'));
    for (const c of ['import_pending_list', 'library_take_opened', 'import_take_opened']) fake.answer(c, []);
    pageScript();
    // The page asks exactly what the library's start takes first, each once.
    expect(fake.commands()).toEqual([...startListings, ...startTakes]);
    askEarly([...startListings, ...startTakes]);
    expect(fake.calls).toHaveLength(startListings.length + startTakes.length);
    expect(await coreApi.listBooks()).toEqual([{ id: 'early' }]);
    await expect(coreApi.listTrash()).rejects.toBe('Io: the trash cannot be read');
    expect(await coreApi.libraryFolder()).toBe('/home/writer/Velnor');
    for (const take of [coreApi.listPendingImports, coreApi.takeOpened, coreApi.takeOpenedImports]) expect(await take()).toEqual([]);
    expect(fake.calls).toHaveLength(startListings.length + startTakes.length);
    // The page's answers are taken once: a later start of the listings asks the core.
    askEarly(['library_list']);
    expect(await coreApi.listBooks()).toEqual([{ id: 'early' }]);
    expect(fake.commands().filter((c) => c === 'library_list')).toHaveLength(2);
  });

  it('asked by the page fail as a call does when the shell throws at once', async () => {
    const throwing = { ...fake, invoke: () => { throw new Error('the shell is closing'); } };
    uninstall();
    uninstall = installBridge(throwing as unknown as FakeBridge);
    pageScript();
    askEarly(['library_list']);
    await expect(coreApi.listBooks()).rejects.toBe('the shell is closing');
  });
});

describe('coreApi', () => {
  it('calls each of the 51 commands by its own method', async () => {
    const bytes = new Uint8Array([0, 0, 0, 0]);
    const pending = new Uint8Array([2, 0, 0, 0, 123, 125, 2, 0, 0, 0, 123, 125]);
    for (const c of ['book_open', 'book_read', 'book_entry_read', 'journal_read', 'media_fetch', 'capture_window']) fake.answer(c, bytes);
    fake.answer('import_pending_load', pending);
    const table: [() => Promise<unknown>, string][] = [
      [() => coreApi.libraryFolder(), 'library_folder'],
      [() => coreApi.revealLibrary(), 'library_reveal'],
      [() => coreApi.listBooks(), 'library_list'],
      [() => coreApi.createBook(manifest, snapshot), 'book_create'],
      [() => coreApi.createBook(manifest, snapshot, { 'index/manuscript.json': snapshot }), 'book_create_with_entries'],
      [() => coreApi.renameBook('a', 'b'), 'book_rename'],
      [() => coreApi.duplicateBook('a', 'b'), 'book_duplicate'],
      [() => coreApi.trashBook('a'), 'book_trash'],
      [() => coreApi.listTrash(), 'trash_list'],
      [() => coreApi.restoreBook('a'), 'trash_restore'],
      [() => coreApi.emptyTrash(), 'trash_empty'],
      [() => coreApi.revealBook('a'), 'book_reveal'],
      [() => coreApi.revealBackups('a'), 'book_reveal_backups'],
      [() => coreApi.openBook('a'), 'book_open'],
      [() => coreApi.readBook('a'), 'book_read'],
      [() => coreApi.keepBeforeFormat('a', 2), 'book_keep_before_format'],
      [() => coreApi.saveBook(manifest, snapshot), 'book_save'],
      [() => coreApi.saveBook(manifest, snapshot, { 'journals/x.loro': snapshot }), 'book_save_with_entries'],
      [() => coreApi.bookEntryNames('a'), 'book_entry_names'],
      [() => coreApi.bookEntryNames('a', 'assets'), 'book_entry_names'],
      [() => coreApi.readBookEntry('a', 'n'), 'book_entry_read'],
      [() => coreApi.writeBookIndex('a', 'f'.repeat(64), snapshot), 'book_index_write'],
      [() => coreApi.journalAppend('a', snapshot), 'journal_append'],
      [() => coreApi.journalRead('a'), 'journal_read'],
      [() => coreApi.journalTrim('a', 3), 'journal_trim'],
      [() => coreApi.journalKeepAside('a'), 'journal_keep_aside'],
      [() => coreApi.takeOpened(), 'library_take_opened'],
      [() => coreApi.takeOpenedImports(), 'import_take_opened'],
      [() => coreApi.importRead('/home/writer/a.docx'), 'import_read'],
      [() => coreApi.importReadBytes('a.md', snapshot), 'import_read_bytes'],
      [() => coreApi.savePendingImport({ id: 'a' } as never, {}, snapshot), 'import_pending_save'],
      [() => coreApi.putBackPendingImport(pending), 'import_pending_save'],
      [() => coreApi.listPendingImports(), 'import_pending_list'],
      [() => coreApi.loadPendingImport('a'), 'import_pending_load'],
      [() => coreApi.dropPendingImport('a'), 'import_pending_drop'],
      [() => coreApi.exportPreview({}), 'export_preview'],
      [() => coreApi.exportPageSvg(1, 0), 'export_page_svg'],
      [() => coreApi.exportFile({}, 'pdf', null), 'export_file'],
      [() => coreApi.exportPreviewPdf(1), 'export_preview_pdf'],
      [() => coreApi.exportNet(manifest, snapshot), 'export_net'],
      [() => coreApi.identity(), 'identity_get'],
      [() => coreApi.identityAddMine('a'), 'identity_add_mine'],
      [() => coreApi.identityRemoveMine('a'), 'identity_remove_mine'],
      [() => coreApi.identityRefuse('a'), 'identity_refuse'],
      [() => coreApi.identityUnrefuse('a'), 'identity_unrefuse'],
      [() => coreApi.identitySetName('a', 'Ana'), 'identity_set_name'],
      [() => coreApi.captureWindow(), 'capture_window'],
      [() => coreApi.collectPageGarbage(), 'page_collect_garbage'],
      [() => coreApi.mcpStart(), 'mcp_start'],
      [() => coreApi.mcpStop(), 'mcp_stop'],
      [() => coreApi.mcpInfo(), 'mcp_info'],
      [() => coreApi.mcpRegenerateToken(), 'mcp_regenerate_token'],
      [() => coreApi.mcpRespond(7, { ok: true }), 'mcp_respond'],
      [() => coreApi.openLink('https://example.org'), 'link_open'],
      [() => coreApi.fetchMedia('https://example.org/a.png'), 'media_fetch'],
    ];
    for (const [, command] of table) if (!fake.handlers.has(command)) fake.answer(command, null);
    for (const [run, command] of table) {
      fake.calls.length = 0;
      await run();
      expect(fake.commands(), command).toEqual([command]);
    }
    const methods = Object.keys(coreApi).filter((k) => !k.startsWith('on'));
    expect(methods).toHaveLength(table.length - 3); // createBook, saveBook and bookEntryNames appear twice above
  });

  it.each([
    ['saveBook without entries', undefined, 'book_save'],
    ['saveBook with no entry', {}, 'book_save'],
    ['saveBook with one entry', { 'journals/abc.loro': new Uint8Array([9]) }, 'book_save_with_entries'],
    ['createBook without entries', undefined, 'book_create'],
    ['createBook with one entry', { 'index/manuscript.json': new Uint8Array([9]) }, 'book_create_with_entries'],
  ])('%s calls %s with its framing, and gives the frame back once the shell has it', async (_, entries, command) => {
    for (const c of ['book_save', 'book_save_with_entries', 'book_create', 'book_create_with_entries']) fake.answer(c, 'saved');
    const sent = vi.spyOn(fake, 'invoke');
    await (command.startsWith('book_create') ? coreApi.createBook : coreApi.saveBook)(manifest, snapshot, entries);
    // The page's frame is emptied; the shell took its copy when called (the fake copies too).
    expect((sent.mock.calls[0][1] as Uint8Array).byteLength).toBe(0);
    expect(snapshot.byteLength).toBeGreaterThan(0);
    const [call] = fake.calls;
    expect(call.command).toBe(command);
    const body = call.args as Uint8Array;
    const view = new DataView(body.buffer, body.byteOffset);
    const n = view.getUint32(0, true);
    expect(JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + n)))).toEqual(manifest);
    if (command === 'book_save' || command === 'book_create') {
      expect([...body.subarray(4 + n)]).toEqual([...snapshot]);
    } else {
      const m = view.getUint32(4 + n, true);
      expect(view.getUint32(8 + n + m, true)).toBe(1);
    }
  });

  /** A clock that advances per byte copied: a slice is due once 1 MiB was copied in it. */
  function copyClock(log: string[]) {
    const state = { copied: 0, most: 0 };
    const set = Uint8Array.prototype.set;
    vi.spyOn(Uint8Array.prototype, 'set').mockImplementation(function (this: Uint8Array, source: ArrayLike<number>, offset?: number) {
      state.copied += source.length;
      return set.call(this, source, offset);
    } as never);
    const clock = {
      get due() {
        return state.copied >= 1 << 20;
      },
      pause: () => Promise.resolve(),
      turn: async () => {
        state.most = Math.max(state.most, state.copied);
        state.copied = 0;
        log.push('turn');
      },
    };
    return { state, clock };
  }

  /** The save framing, laid out by hand. */
  function saveFrame(snapshotBytes: Uint8Array, entries: [string, Uint8Array][]): Uint8Array {
    const m = new TextEncoder().encode(JSON.stringify(manifest));
    const u32 = (n: number) => new Uint8Array(new Uint32Array([n]).buffer);
    const parts = [u32(m.length), m, u32(snapshotBytes.length), snapshotBytes, u32(entries.length)];
    for (const [name, data] of entries) {
      const n = new TextEncoder().encode(name);
      parts.push(u32(n.length), n, u32(data.length), data);
    }
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
    return out;
  }

  /** The core's side of a save in parts: each part must follow the one before; the last answers the entry. */
  function partsCore(log: string[], state: { copied: number }, refuse?: (part: number) => string | null) {
    const received: { headers: Record<string, string>; bytes: Uint8Array }[] = [];
    fake.answer('book_save_part', (args: unknown, options: unknown) => {
      const headers = (options as { headers: Record<string, string> }).headers;
      const bytes = args as Uint8Array;
      log.push(`part ${headers.part} after ${state.copied} bytes`);
      const refusal = refuse?.(Number(headers.part));
      if (refusal) return Promise.reject(refusal);
      received.push({ headers, bytes });
      return Number(headers.part) === Number(headers.parts) - 1 ? 'saved' : null;
    });
    return received;
  }

  it('saveBook in slices frames a long body a step at a time between turns, and sends it in parts, each in a slice of its own', async () => {
    const book = Uint8Array.from({ length: 3_000_000 }, (_, i) => (i * 7) & 255);
    const index = new Uint8Array(1_200_000).fill(7);
    const log: string[] = [];
    const { state, clock } = copyClock(log);
    const received = partsCore(log, state);
    const ran: number[] = [];
    const answer = await coreApi.saveBook(manifest, book, { 'index/manuscript.json': index }, { clock, ran: (ms) => ran.push(ms) });
    vi.restoreAllMocks();
    expect(answer).toBe('saved');
    expect(state.most).toBeLessThanOrEqual((1 << 20) + frameStepBytes);
    expect(log.filter((l) => l === 'turn').length).toBeGreaterThanOrEqual(4);
    expect(ran).toHaveLength(log.length);
    // Each part is sent first thing in a slice of its own, in order, and none is larger than a part.
    const sends = log.flatMap((l, i) => (l.startsWith('part') ? [i] : []));
    expect(sends.map((i) => log[i])).toEqual(received.map((_, n) => `part ${n} after 0 bytes`));
    for (const i of sends) expect(log[i - 1]).toBe('turn');
    for (const { bytes } of received) expect(bytes.length).toBeLessThanOrEqual(savePartBytes);
    const expected = saveFrame(book, [['index/manuscript.json', index]]);
    expect(received).toHaveLength(Math.ceil(expected.length / savePartBytes));
    const first = received[0].headers;
    expect(first['book-id']).toBe(manifest.id);
    expect(first['body-id']).toMatch(/^[0-9a-f-]{36}$/);
    for (const { headers } of received) {
      expect(headers).toMatchObject({ 'book-id': manifest.id, 'body-id': first['body-id'], parts: String(received.length), size: String(expected.length) });
    }
    // The parts, end to end, are the body the core reads as one save.
    const body = Buffer.concat(received.map((r) => r.bytes));
    expect(body.length).toBe(expected.length);
    expect(Buffer.compare(body, Buffer.from(expected))).toBe(0);
  });

  it('a save in parts that the core refuses midway fails with its message, sends nothing more, and a new save starts a new body', async () => {
    const book = new Uint8Array(3_500_000).fill(3);
    const log: string[] = [];
    const { state, clock } = copyClock(log);
    partsCore(log, state, (part) => (part === 1 ? 'bad request: part 1 of body x came twice' : null));
    const save = () => coreApi.saveBook(manifest, book, { 'index/manuscript.json': snapshot }, { clock, ran: () => {} });
    await expect(save()).rejects.toBe('bad request: part 1 of body x came twice');
    expect(log.filter((l) => l.startsWith('part'))).toEqual(['part 0 after 0 bytes', 'part 1 after 0 bytes']);
    const firstBody = (fake.calls[0].options?.headers ?? {})['body-id'];
    // The core answering nothing to the last part is no save either.
    fake.answer('book_save_part', () => null);
    await expect(save()).rejects.toThrow('the core wrote nothing with the last part of the save');
    vi.restoreAllMocks();
    expect(fake.calls.at(-1)?.options?.headers?.['body-id']).not.toBe(firstBody);
    expect(book.byteLength).toBe(3_500_000);
  });

  // A short body goes in one request. Without entries it still carries the save framing,
  // so it must go to the command that reads that framing.
  it.each([
    ['no entry', {}],
    ['one entry', { 'journals/abc.loro': new Uint8Array([9, 9]) }],
  ])('saveBook in slices sends a short body with %s in one request the core reads as it was framed', async (_, entries) => {
    const log: string[] = [];
    const { clock } = copyClock(log);
    fake.answer('book_save_with_entries', 'saved');
    fake.answer('book_save', 'saved');
    await coreApi.saveBook(manifest, snapshot, entries, { clock, ran: () => {} });
    vi.restoreAllMocks();
    expect(fake.commands()).toEqual(['book_save_with_entries']);
    const expected = saveFrame(snapshot, Object.entries(entries));
    expect([...(fake.calls[0].args as Uint8Array)]).toEqual([...expected]);
  });

  it('asks for the journals unless the assets are wanted', async () => {
    fake.answer('book_entry_names', []);
    await coreApi.bookEntryNames('b1');
    await coreApi.bookEntryNames('b1', 'assets');
    expect(fake.calls.map((c) => c.args)).toEqual([{ id: 'b1' }, { id: 'b1', kind: 'assets' }]);
  });

  it('sends the time of the call with a duplicate', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-04T05:06:07.089Z'));
    fake.answer('book_duplicate', {});
    await coreApi.duplicateBook('b1', 'Copy');
    expect(fake.calls[0].args).toEqual({ id: 'b1', title: 'Copy', now: '2026-03-04T05:06:07.089Z' });
  });

  it('leaves an undefined Markdown text out of a file export', async () => {
    fake.answer('export_file', { path: '/x' });
    await coreApi.exportFile({ format: 1 }, 'pdf');
    await coreApi.exportFile({ format: 1 }, 'md', '# x');
    await coreApi.exportFile({ format: 1 }, 'md', null);
    expect(fake.calls.map((c) => c.args)).toEqual([
      { model: { format: 1 }, format: 'pdf' },
      { model: { format: 1 }, format: 'md', markdown: '# x' },
      { model: { format: 1 }, format: 'md', markdown: null },
    ]);
  });

  it.each([
    ['a journal update', 'journal_append', () => coreApi.journalAppend('b1', snapshot), { 'book-id': 'b1' }],
    ['an index', 'book_index_write', () => coreApi.writeBookIndex('b1', 'a'.repeat(64), snapshot), { 'book-id': 'b1', 'snapshot-sha256': 'a'.repeat(64) }],
  ] as const)('sends %s as the raw body with the book named in the headers', async (_what, command, send, headers) => {
    fake.answer(command, null);
    await send();
    expect(fake.calls[0].args).toEqual(snapshot);
    expect(fake.calls[0].options).toEqual({ headers });
  });

  it('turns raw answers into byte arrays and unframes them', async () => {
    fake.answer('book_open', new Uint8Array([5, 6]).buffer);
    expect(await coreApi.openBook('b')).toEqual(new Uint8Array([5, 6]));
    fake.answer('journal_read', new Uint8Array([0, 0, 0, 0]));
    expect(await coreApi.journalRead('b')).toEqual({ updates: [], kept: null });
    fake.answer('book_open', { not: 'bytes' });
    await expect(coreApi.openBook('b')).rejects.toThrow(/raw answer/);
  });

  it('keeps the received bytes of a loaded pending import', async () => {
    const raw = framePending({ id: 'p' }, [], new Uint8Array([7]));
    fake.answer('import_pending_load', raw);
    const loaded = await coreApi.loadPendingImport('p');
    expect(loaded.meta).toEqual({ id: 'p' });
    expect(new TextDecoder().decode(loaded.stored)).toBe('[]');
    expect([...loaded.loro]).toEqual([7]);
    expect(loaded.raw).toBe(raw);
  });

  it('rejects with the core message text', async () => {
    fake.answer('library_list', () => Promise.reject('Io: the library cannot be read'));
    await expect(coreApi.listBooks()).rejects.toBe('Io: the library cannot be read');
  });
});

describe('outside the shell', () => {
  it('rejects every command and subscribes to nothing', async () => {
    uninstall();
    expect(inFramework()).toBe(false);
    await expect(coreApi.listBooks()).rejects.toBeTypeOf('string');
    const off = coreApi.onLibraryChanged(() => {});
    expect(off).toBeTypeOf('function');
    off();
    uninstall = installBridge(fake);
  });
});

describe('listenCore', () => {
  it('hands the payload alone to the callback', async () => {
    const seen: unknown[] = [];
    coreApi.onMcpClient((p) => seen.push(p));
    await vi.waitFor(() => expect(fake.listening(coreEvents.mcpClient)).toBe(1));
    fake.emit(coreEvents.mcpClient, { client: 'Claude' });
    expect(seen).toEqual([{ client: 'Claude' }]);
  });

  it('removes a subscription cancelled before it settled, and never calls back', async () => {
    let release!: () => void;
    fake.listenGate = new Promise((r) => (release = r));
    const callback = vi.fn();
    const off = coreApi.onLibraryChanged(callback);
    off();
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.listening(coreEvents.libraryChanged)).toBe(0);
    fake.emit(coreEvents.libraryChanged, null);
    expect(callback).not.toHaveBeenCalled();
  });

  it('unlistens a settled subscription', async () => {
    const off = listenCore(coreEvents.importOpened, () => {});
    await vi.waitFor(() => expect(fake.listening(coreEvents.importOpened)).toBe(1));
    off();
    expect(fake.listening(coreEvents.importOpened)).toBe(0);
  });

  it('reports a failed subscription as a short core sentence', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reported: string[] = [];
    setReportSink((m) => reported.push(m));
    fake.listenFailure = 'event.listen not allowed';
    listenCore(coreEvents.mcpRequest, () => {});
    await vi.waitFor(() => expect(reported).toHaveLength(1));
    expect(reported[0]).toBe('[core] Could not listen to mcp://request: event.listen not allowed.');
  });
});
