// The thread reading the tree's outline at an opening without a saved index: its answer
// opens the book with the tree undecoded and the journal written after the snapshot
// applied; anything it fails at leaves the page to read the tree, never the opening failed.
import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readTreeOutline, type Editor, type TextBlock } from '../editor';
import type { BookEntry } from '../lib/core';
import { createBookEditor } from './book-editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { OpenBook } from './open-book.svelte';
import { FakeBookCore, bookSnapshot, sessionStandIn } from './testing/fake-core';
import { TreeOutlineReader, outlineWaitMs, type OutlineAnswer, type OutlineRequest, type OutlineThread } from './tree-outline-reader';

const ID = '6b0c7a52-3f1e-4d0a-9c1b-2e5f8a7d4c30';
const entry: BookEntry = {
  id: ID,
  path: '/books/Le Grand Hiver.velnor',
  manifest: { format: 1, id: ID, title: 'Le Grand Hiver', schema: 3, createdAt: '2026-01-01T00:00:00.000Z' },
  missing: false,
  tooNew: false,
};

/** A thread as the worker answers: the outline of the snapshot it is handed, read from its own copy; or what `answer` says instead. */
class FakeThread implements OutlineThread {
  onmessage: ((event: MessageEvent<OutlineAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  requests: OutlineRequest[] = [];
  terminated = false;
  constructor(private readonly answer: 'outline' | 'failed' | 'error' | 'silent' = 'outline') {}
  postMessage(request: OutlineRequest): void {
    this.requests.push(request);
    if (request.kind !== 'outline') return;
    queueMicrotask(() => {
      if (this.answer === 'silent') return;
      if (this.answer === 'error') return this.onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
      if (this.answer === 'failed') return this.onmessage?.({ data: { kind: 'failed', message: 'the snapshot did not import' } } as MessageEvent<OutlineAnswer>);
      const doc = new LoroDoc();
      doc.import(request.snapshot);
      const { ids, counts } = readTreeOutline(doc);
      doc.free();
      this.onmessage?.({ data: { kind: 'outline', ids, counts, ms: { import: 0, read: 0 } } } as MessageEvent<OutlineAnswer>);
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) } } as never;

function makeBook(core: FakeBookCore, thread: FakeThread | null): OpenBook {
  return new OpenBook(app, entry, {
    api: core,
    now: () => Date.now(),
    session: () => sessionStandIn(),
    goals: () => ({ load: () => {}, stop: () => {} }),
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
    outline: () => new TreeOutlineReader({ thread: () => thread, module: () => null, moduleSoon: async () => null }),
  });
}

const texts = (editor: Editor) => editor.children.map((b) => b.textBehaviour?.string).filter((t) => t !== '');

/** Records an earlier opening journaled after the snapshot, through `change` on its editor. */
function journalAfter(snapshot: Uint8Array, change: (editor: Editor) => void): Uint8Array[] {
  const earlier = createBookEditor(snapshot, RegionTypes.fromTemplate());
  const records: Uint8Array[] = [];
  earlier.doc.subscribeLocalUpdates((u) => records.push(u));
  change(earlier);
  earlier.destroy();
  return records;
}

describe('the tree outline at an opening', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-12-18T10:00:00Z') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('opens a book without a saved index from it, with what the journal typed after the snapshot', async () => {
    const snapshot = bookSnapshot(['Il pleuvait.', 'Le train']);
    const records = journalAfter(snapshot, (editor) => {
      const text = (editor.children[editor.children.length - 1] as TextBlock).text;
      for (const word of [' était', ' en retard.']) {
        text.insert(text.length, word);
        editor.doc.commit();
      }
    });
    const core = new FakeBookCore(entry, snapshot);
    core.journal = records;
    const thread = new FakeThread();
    const book = makeBook(core, thread);
    await book.open();
    expect(book.editor!.fromOutline).toBe(true);
    expect(texts(book.editor!)).toEqual(['Il pleuvait.', 'Le train était en retard.']);
    // The page's bytes stay its own: the thread was handed a copy, after the engine's module.
    expect(thread.requests.map((r) => r.kind)).toEqual(['engine', 'outline']);
    expect((thread.requests[1] as { snapshot: Uint8Array }).snapshot).not.toBe(snapshot);
    expect(thread.terminated).toBe(true);
    book.release();
  });

  it('has the page read the tree when the journal made a block after the snapshot', async () => {
    const snapshot = bookSnapshot(['Il pleuvait.']);
    const records = journalAfter(snapshot, (editor) => {
      (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, 'Marthe attendait.');
      editor.doc.commit();
    });
    const core = new FakeBookCore(entry, snapshot);
    core.journal = records;
    const book = makeBook(core, new FakeThread());
    await book.open();
    expect(book.editor!.fromOutline).toBe(false);
    expect(texts(book.editor!)).toEqual(['Il pleuvait.', 'Marthe attendait.']);
    book.release();
  });

  it.each([
    ['answers a failure', 'failed', 'the snapshot did not import'],
    ['stops', 'error', 'out of memory'],
    ['never answers', 'silent', `no answer within ${outlineWaitMs} ms`],
  ] as const)('opens the book all the same, the tree read on the page, when the thread %s', async (_, answer, said) => {
    const report = vi.spyOn(console, 'warn');
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const thread = new FakeThread(answer);
    const book = makeBook(core, thread);
    const opening = book.open();
    await vi.advanceTimersByTimeAsync(outlineWaitMs);
    await opening;
    expect(book.editor!.fromOutline).toBe(false);
    expect(texts(book.editor!)).toEqual(['Il pleuvait.']);
    expect(thread.terminated).toBe(true);
    expect(report.mock.calls.flat().join(' ')).toContain(said);
    book.release();
  });

  it("hands the thread the engine's module as soon as one is offered, else once the page's engine is loaded", async () => {
    const module = {} as WebAssembly.Module;
    const turns = async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    const never = new Promise<void>(() => {});
    const early = new FakeThread();
    new TreeOutlineReader({ thread: () => early, module: () => null, moduleSoon: async () => module }).prepare(never, never);
    await turns();
    expect(early.requests).toEqual([{ kind: 'engine', module }]);

    const late = new FakeThread();
    let load = () => {};
    const loaded = new Promise<void>((resolve) => (load = resolve));
    new TreeOutlineReader({ thread: () => late, module: () => module, moduleSoon: async () => null }).prepare(loaded, never);
    await turns();
    expect(late.requests).toEqual([]);
    load();
    await turns();
    expect(late.requests).toEqual([{ kind: 'engine', module }]);
  });

  it('ends the thread when the book cannot be read', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    core.openBook = async () => {
      throw new Error('disk: the book file is gone');
    };
    const thread = new FakeThread();
    await expect(makeBook(core, thread).open()).rejects.toThrow('the book file is gone');
    expect(thread.terminated).toBe(true);
    expect(thread.requests.filter((r) => r.kind === 'outline')).toEqual([]);
  });

  it('asks the thread nothing for a book with a saved index, and opens where no thread runs', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const first = makeBook(core, null);
    await first.open();
    expect(first.editor!.fromOutline).toBe(false);
    // Its first change saves it, with the index of its manuscript.
    (first.editor!.children[first.editor!.children.length - 1] as TextBlock).text.insert(0, 'Encore. ');
    first.editor!.doc.commit();
    await vi.advanceTimersByTimeAsync(2000);
    await first.saving;
    first.release();
    expect(core.files.get('index/manuscript.json')).toBeDefined();
    const thread = new FakeThread();
    const again = makeBook(core, thread);
    await again.open();
    expect(again.editor!.fromSavedIndex).toBe(true);
    expect(thread.requests).toEqual([]);
    expect(thread.terminated).toBe(true);
    again.release();
  });
});
