// @vitest-environment happy-dom
// A long book opened without a usable index, with a crash journal to import, has the top
// level of its tree read off the page's thread from its snapshot: the page's editor takes
// those ids instead of decoding the tree, brought up to date with what the journal
// changed, and the book opens as a full read opens it. An answer that is damaged, stands
// for another version, names nodes the book lacks or never comes is refused, and the page
// reads the tree.
import { LoroDoc, LoroText, LoroTree, type LoroTreeNode } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../editor/core/editor';
import { TOP } from '../editor/core/block-index';
import { writeSavedIndex, type Frontier } from '../editor/core/saved-index';
import { markTextStyles } from '../editor/rich/mark-styles';
import { createBookEditor, savedIndexEntry } from '../book/book-editor';
import { loadCrdt } from '../lib/crdt';
import { RegionTypes } from '../structure/region-types.svelte';
import type { BookEntry } from '../lib/core';
import { RootsReader, type RootsAnswer, type RootsRequest, type RootsThread } from './roots-reader';
import { OpenBook, threadRootsWords } from './open-book.svelte';
import { FakeBookCore, sessionStandIn } from './testing/fake-core';

const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) }, settings: { author: '' } } as never;

function node(doc: LoroDoc, parent: LoroTreeNode | undefined, type: string | null, text?: string, extra: Record<string, string> = {}): LoroTreeNode {
  const made = doc.getTree('blocks').createNode(parent?.id);
  if (type !== null) made.data.set('type', type);
  made.data.set('uid', `u:${made.id}`);
  if (text !== undefined) made.data.setContainer('text', new LoroText()).insert(0, text);
  for (const [key, value] of Object.entries(extra)) made.data.set(key, value);
  return made;
}

/**
 * A book of every kind of node an index holds: regions with and without a stored type,
 * nested containers, a marked text, a node of no type, a uid naming another node, a
 * node moved and one deleted after they were made.
 */
function bookDoc(): LoroDoc {
  const doc = new LoroDoc();
  doc.configTextStyle(markTextStyles);
  RegionTypes.fromTemplate().write(doc);
  // Of the current schema: no format step reads the book at its opening.
  for (const key of ['schema:2', 'schema:3']) doc.getMap('velnor').set(key, { app: '0.3.3' });
  const chapter = node(doc, undefined, 'region', 'Chapter One', { regionType: 'chapter' });
  const marked = node(doc, chapter, 'paragraph', 'The wind turned over the moor.');
  (marked.data.get('text') as LoroText).mark({ start: 4, end: 8 }, 'italic', true);
  const list = node(doc, chapter, 'list');
  const item = node(doc, list, 'list-item', 'four five');
  node(doc, item, 'paragraph', 'six seven');
  const toggle = node(doc, chapter, 'toggle', 'eight nine');
  node(doc, toggle, 'paragraph', 'ten');
  node(doc, chapter, 'divider');
  const scene = node(doc, undefined, 'region', 'A scene');
  node(doc, scene, 'heading', 'Heading words here');
  const swapped = node(doc, scene, 'dialogue', 'Who goes there?');
  node(doc, undefined, null, 'no type at all');
  const moved = node(doc, scene, 'paragraph', 'moved to the top');
  const gone = node(doc, scene, 'paragraph', 'deleted');
  doc.commit();
  // A uid naming another node (as a split at the start leaves it), a move and a deletion.
  swapped.data.set('uid', `u:${gone.id}x`);
  moved.move(undefined, 0);
  doc.getTree('blocks').delete(gone.id);
  doc.commit();
  return doc;
}

/** What the book editor writes once it has read every node, every block's words and every region's type. */
function editorIndex(doc: LoroDoc): string {
  const editor = createBookEditor(doc.export({ mode: 'snapshot' }), RegionTypes.fromTemplate());
  try {
    editor.finishLater();
    void editor.wordCounts.total;
    void editor.regions.list;
    return writeSavedIndex(editor, editor.doc.frontiers() as Frontier[]);
  } finally {
    editor.destroy();
  }
}

/** The editor's index as a tree of [id, type, own words, children]. */
const indexed = (e: Editor) => {
  const walk = (ids: readonly string[]): unknown[] => ids.map((id) => [id, e.index.typeOf(id), e.wordCounts.own(id), walk(e.index.holdsChildren(id) ? e.index.childIds(id) : [])]);
  return walk(e.index.childIds(TOP));
};

/** A thread answering in a turn of its own, as a worker does, with what `answer` makes of the request. */
function fakeThread(answer: (request: Extract<RootsRequest, { kind: 'roots' }>) => RootsAnswer | 'error' | 'silent') {
  const seen: string[] = [];
  let ended = false;
  const thread: RootsThread = {
    onmessage: null,
    onerror: null,
    postMessage(message) {
      seen.push(message.kind);
      if (message.kind !== 'roots') return;
      setTimeout(() => {
        if (ended) return;
        const reply = answer(message);
        if (reply === 'error') thread.onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
        else if (reply !== 'silent') thread.onmessage?.({ data: reply } as MessageEvent<RootsAnswer>);
      }, 0);
    },
    terminate: () => void (ended = true),
  };
  return { thread, seen, ended: () => ended };
}

/** What the worker answers: the snapshot's top level, read in a document of its own. */
function rootsOf(snapshot: Uint8Array, change?: (doc: LoroDoc) => void): RootsAnswer {
  const doc = new LoroDoc();
  doc.import(snapshot);
  change?.(doc);
  // Read as a list of values: the page's own reads of the top level are what the tests count.
  const answer: RootsAnswer = { kind: 'roots', ids: doc.getTree('blocks').toArray().map((n) => n.id as string), at: doc.frontiers() as Frontier[], ms: 1 };
  doc.free();
  return answer;
}
const worker = (request: Extract<RootsRequest, { kind: 'roots' }>) => rootsOf(request.snapshot);

describe('a long book opened without a usable index', () => {
  beforeEach(async () => {
    await loadCrdt();
  });
  afterEach(() => vi.restoreAllMocks());

  /** The book in the core, its file holding `index` (or none), its journal three changes typed after its snapshot. */
  function stored(index: 'none' | 'damaged' | 'older form' | 'saved', words = threadRootsWords): FakeBookCore {
    const doc = bookDoc();
    const snapshot = doc.export({ mode: 'snapshot' });
    const entry: BookEntry = { id: 'b1', path: '/books/b1.velnor', manifest: { format: 1, schema: 3, id: 'b1', title: 'Le Long Hiver', words, createdAt: '', updatedAt: '' } as never, missing: false, tooNew: false };
    const core = new FakeBookCore(entry, snapshot);
    if (index === 'damaged') core.files.set(savedIndexEntry, new TextEncoder().encode('{"v":1,"nodes":[1'));
    if (index === 'older form') core.files.set(savedIndexEntry, new TextEncoder().encode(JSON.stringify({ ...JSON.parse(editorIndex(doc)), v: 0 })));
    if (index === 'saved') core.files.set(savedIndexEntry, new TextEncoder().encode(editorIndex(doc)));
    // Typed after the save: a text changed, a paragraph made in a chapter, one at the top, a node deleted, one moved.
    doc.subscribeLocalUpdates((update) => core.journal.push(update));
    const tree = doc.getTree('blocks');
    const [first, chapter, scene] = tree.roots();
    (first.data.get('text') as LoroText).insert(0, 'Now ');
    doc.commit();
    node(doc, chapter, 'paragraph', 'a paragraph typed after the save');
    doc.commit();
    node(doc, undefined, 'paragraph', 'a last paragraph');
    doc.commit();
    tree.delete(chapter.children()![1].id);
    scene.children()![0].move(undefined, 1);
    doc.commit();
    return core;
  }

  /** The book as a full read of its snapshot and journal gives it. */
  function readWhole(core: FakeBookCore): Editor {
    const doc = new LoroDoc();
    doc.import(core.snapshot);
    doc.importBatch(core.journal);
    return createBookEditor(doc.export({ mode: 'snapshot' }), RegionTypes.fromTemplate());
  }

  async function opened(core: FakeBookCore, thread: (() => RootsThread | null) | undefined) {
    const book = new OpenBook(app, core.entry, {
      api: core,
      session: () => sessionStandIn(),
      goals: () => ({ load: () => {}, stop: () => {} }),
      versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
      quiet: () => new Promise(() => {}),
      replica: () => null,
      rootsThread: thread,
    });
    await book.open();
    return book;
  }

  it.each(['none', 'damaged', 'older form'] as const)('with %s, takes the top level read off the page and opens as a full read opens it', async (index) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const core = stored(index);
    const fake = fakeThread(worker);
    const roots = vi.spyOn(LoroTree.prototype, 'roots');
    const book = await opened(core, () => fake.thread);
    expect(roots, 'the page decodes no tree for its top level').not.toHaveBeenCalled();
    roots.mockRestore();
    const editor = book.engine!;
    expect(fake.seen).toEqual(['engine', 'roots']);
    expect(fake.ended(), 'the thread ends with its answer').toBe(true);
    const whole = readWhole(core);
    expect(indexed(editor)).toEqual(indexed(whole));
    expect(editor.wordCount).toBe(whole.wordCount);
    expect(editor.regions.list.map((r) => [r.id, r.type])).toEqual(whole.regions.list.map((r) => [r.id, r.type]));
    whole.destroy();
    book.release();
  });

  it('refuses an answer that is damaged, of another version, naming other nodes or failed, and reads the tree', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const other = bookDoc();
    const cases: { name: string; answer: Parameters<typeof fakeThread>[0]; reported: boolean }[] = [
      { name: 'not node ids', answer: (r) => ({ ...(rootsOf(r.snapshot) as { at: Frontier[] }), kind: 'roots', ids: ['x', 'y'], ms: 1 }), reported: true },
      { name: 'twice the same id', answer: (r) => { const a = rootsOf(r.snapshot) as Extract<RootsAnswer, { kind: 'roots' }>; return { ...a, ids: [...a.ids, a.ids[0]] }; }, reported: true },
      // The same first and last node, the second and third in another order.
      { name: 'of another version', answer: (r) => rootsOf(r.snapshot, (doc) => (doc.getTree('blocks').roots()[1].move(undefined, 2), doc.commit())), reported: false },
      { name: 'of another book', answer: (r) => ({ ...rootsOf(r.snapshot), ids: other.getTree('blocks').roots().map((n) => n.id as string) }) as RootsAnswer, reported: false },
      { name: 'no ids', answer: (r) => ({ ...rootsOf(r.snapshot), ids: [] }) as RootsAnswer, reported: false },
      { name: 'a failure of the thread', answer: () => ({ kind: 'failed', message: 'the document engine did not load' }), reported: true },
      { name: 'a thread that stopped', answer: () => 'error', reported: true },
    ];
    for (const c of cases) {
      warn.mockClear();
      const core = stored('none');
      const book = await opened(core, () => fakeThread(c.answer).thread);
      const whole = readWhole(core);
      expect(indexed(book.engine!), c.name).toEqual(indexed(whole));
      expect(warn.mock.calls.some(([text]) => String(text).includes('could not be read off the page')), c.name).toBe(c.reported);
      whole.destroy();
      book.release();
    }
  });

  it('asks no thread for a book with a usable index, a short one or one with no journal, and opens where none can run', async () => {
    const noJournal = stored('none');
    noJournal.journal = [];
    for (const [name, core] of [
      ['a saved index', stored('saved')],
      ['a short book', stored('none', threadRootsWords - 1)],
      ['no journal', noJournal],
      ['no thread', stored('none')],
    ] as const) {
      const fake = fakeThread(worker);
      const book = await opened(core, () => (name === 'no thread' ? null : fake.thread));
      expect(fake.seen, name).toEqual([]);
      expect(book.engine!.fromSavedIndex, name).toBe(name === 'a saved index');
      const whole = readWhole(core);
      expect(indexed(book.engine!), name).toEqual(indexed(whole));
      whole.destroy();
      book.release();
    }
  });
});

describe('the top level read off the page', () => {
  afterEach(() => vi.useRealTimers());

  it('is given up when the thread does not answer within its wait, and the thread ended', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fake = fakeThread(() => 'silent');
    const reader = RootsReader.start(() => fake.thread, 5000)!;
    const answer = reader.read(new Uint8Array([1]));
    await vi.advanceTimersByTimeAsync(4999);
    expect(fake.ended()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(answer).resolves.toBeNull();
    expect(fake.ended()).toBe(true);
    expect(String(warn.mock.calls[0]?.[0])).toContain('no answer after 5000 ms');
    warn.mockRestore();
  });
});
