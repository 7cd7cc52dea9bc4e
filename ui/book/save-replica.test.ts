import fc from 'fast-check';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { LoroDoc, LoroText } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Editor, type TextBlock, readSavedIndex, sameFrontiers, type Frontier } from '../editor';
import type { BookEntry } from '../lib/core';
import { savedIndexEntry } from './book-editor';
import { OpenBook, type OpenBookOptions } from './open-book.svelte';
import { SaveReplica, replicaRestMs, replicaWaitMs, type ReplicaThread } from './save-replica';
import { ReplicaWork, type ReplicaAnswer, type ReplicaRequest } from './save-replica-work';
import { bookSnapshot, FakeBookCore, sessionStandIn } from './testing/fake-core';

const ID = '0c1e5b7a-9d2f-4e3a-8b6c-7f1a2d3e4b5c';
const entry: BookEntry = {
  id: ID,
  path: '/books/La Neige.velnor',
  manifest: { format: 1, id: ID, title: 'La Neige', schema: 3, createdAt: '2026-01-01T00:00:00.000Z' },
  missing: false,
  tooNew: false,
};

/**
 * The replica's thread in this process: messages are cloned (their transfers moved) and
 * handled after the sender's turn, as a worker would. `hold` keeps the answers back until `release`;
 * `die` makes the thread stop at the next save it is asked for.
 */
class LocalThread implements ReplicaThread {
  onmessage: ((event: MessageEvent<ReplicaAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly asked: ReplicaRequest[] = [];
  answered = 0;
  /** The snapshots answered, as the page got them. */
  readonly answers: Uint8Array[] = [];
  hold = false;
  die = false;
  terminated = false;
  readonly #held: (() => void)[] = [];
  /** Answers held back. */
  get held(): number {
    return this.#held.length;
  }
  readonly #work = new ReplicaWork(
    () => new LoroDoc(),
    (answer, transfer) => {
      const copy = structuredClone(answer, { transfer: transfer ?? [] });
      const deliver = () => {
        if (this.terminated) return;
        if (copy.kind === 'snapshot') {
          this.answered++;
          this.answers.push(copy.bytes);
        }
        this.onmessage?.({ data: copy } as MessageEvent<ReplicaAnswer>);
      };
      if (this.hold && answer.kind === 'snapshot') this.#held.push(deliver);
      else queueMicrotask(deliver);
    },
  );

  postMessage(message: ReplicaRequest, transfer: Transferable[] = []): void {
    const copy = structuredClone(message, { transfer });
    this.asked.push(copy);
    queueMicrotask(() => {
      if (this.terminated) return;
      if (this.die && copy.kind === 'save') return this.onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
      this.#work.handle(copy);
    });
  }

  release(): void {
    this.hold = false;
    for (const deliver of this.#held.splice(0)) deliver();
  }

  terminate(): void {
    this.terminated = true;
  }
}

/**
 * The threads a save replica makes, one after another (each ends with its save), seen as
 * one: `hold` and `die` hold for the thread running and those made after.
 */
class Threads {
  readonly all: LocalThread[] = [];
  #hold = false;
  #die = false;
  readonly make = (): LocalThread => {
    const thread = new LocalThread();
    thread.hold = this.#hold;
    thread.die = this.#die;
    this.all.push(thread);
    return thread;
  };
  /** The thread made last. */
  get current(): LocalThread {
    return this.all.at(-1)!;
  }
  get asked(): ReplicaRequest[] {
    return this.all.flatMap((t) => t.asked);
  }
  get answered(): number {
    return this.all.reduce((n, t) => n + t.answered, 0);
  }
  get answers(): Uint8Array[] {
    return this.all.flatMap((t) => t.answers);
  }
  get held(): number {
    return this.all.reduce((n, t) => n + t.held, 0);
  }
  /** Whether every thread made has ended. */
  get terminated(): boolean {
    return this.all.every((t) => t.terminated);
  }
  set hold(hold: boolean) {
    this.#hold = hold;
    for (const t of this.all) t.hold = hold;
  }
  set die(die: boolean) {
    this.#die = die;
    for (const t of this.all) t.die = die;
  }
  release(): void {
    this.#hold = false;
    for (const t of this.all) t.release();
  }
}

const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) } } as never;

function makeBook(core: FakeBookCore, thread: () => ReplicaThread | null, more: OpenBookOptions = {}) {
  return new OpenBook(app, entry, {
    ...more,
    api: core,
    now: () => Date.now(),
    session: () => sessionStandIn(),
    goals: () => ({ load: () => {}, stop: () => {} }),
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
    replica: () => new SaveReplica(thread),
    idle: (then) => then(),
  });
}

/** Lets messages, timers of 0 ms and promise chains run. */
async function turns(n = 6): Promise<void> {
  for (let i = 0; i < n; i++) await vi.advanceTimersByTimeAsync(0);
}

async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !condition(); i++) await vi.advanceTimersByTimeAsync(0);
  expect(condition()).toBe(true);
}

setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc') as () => void;

/** Whether a full collection, after the current task, takes what `ref` points to. */
async function letGo(ref: WeakRef<object>): Promise<boolean> {
  vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 0));
  collectGarbage();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return ref.deref() === undefined;
}

/** What a saved snapshot imports to, beside the document it should stand for. */
function imported(bytes: Uint8Array): LoroDoc {
  const doc = new LoroDoc();
  doc.import(bytes);
  return doc;
}

function expectSame(saved: Uint8Array, doc: LoroDoc): void {
  const copy = imported(saved);
  expect(copy.frontiers()).toEqual(doc.frontiers());
  expect(copy.toJSON()).toEqual(doc.toJSON());
  copy.free();
}

/** The saved index's version, beside the snapshot saved with it: one document version. */
function expectIndexOf(save: FakeBookCore['saves'][number]): void {
  const index = readSavedIndex(new TextDecoder().decode(save.entries![savedIndexEntry]));
  const copy = imported(save.snapshot);
  expect(sameFrontiers(index!.at, copy.frontiers() as Frontier[])).toBe(true);
  copy.free();
}

function textsOf(editor: Editor): LoroText[] {
  return editor.doc
    .getTree('blocks')
    .getNodes({ withDeleted: false })
    .map((n) => n.data.get('text'))
    .filter((t): t is LoroText => t instanceof LoroText);
}

/** One edit of the writer's, chosen by `kind`, placed by `a` and `b`. */
function edit(editor: Editor, [kind, a, b]: [number, number, number]): void {
  const texts = textsOf(editor);
  const text = texts[a % texts.length];
  const at = text.length ? b % (text.length + 1) : 0;
  switch (kind) {
    case 0:
      text.insert(at, 'neige ');
      break;
    case 1:
      if (text.length > 1) text.delete(Math.min(at, text.length - 1), 1 + (a % Math.min(4, text.length - Math.min(at, text.length - 1))));
      break;
    case 2:
      if (text.length > 2) text.mark({ start: 0, end: 1 + (b % (text.length - 1)) }, 'italic', true);
      break;
    case 3:
      (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, `Paragraphe ${a}`);
      break;
    default:
      editor.doc.getMap('velnor').set(`note:${a % 3}`, b);
  }
  editor.doc.commit();
}

describe('the saves made through the replica', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-12-18T10:00:00Z') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function opened(core: FakeBookCore, thread: () => ReplicaThread | null, more: OpenBookOptions = {}): Promise<OpenBook> {
    const book = makeBook(core, thread, more);
    await book.open();
    await turns();
    // The region types written at the opening are a first change.
    await vi.advanceTimersByTimeAsync(2000);
    await turns();
    expect(core.saves.length).toBe(1);
    return book;
  }

  it('import to the document as the page holds it at each save, after any edits', async () => {
    const ops = fc.array(fc.tuple(fc.nat(4), fc.nat(50), fc.nat(50), fc.boolean()), { minLength: 4, maxLength: 24 });
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const core = new FakeBookCore(entry, bookSnapshot(['La neige tombait.', 'Le froid.']));
        const thread = new Threads();
        const book = await opened(core, thread.make);
        // That first save was the replica's already.
        expect(thread.answered).toBe(1);
        try {
          const editor = book.editor!;
          for (const [kind, a, b, save] of list) {
            edit(editor, [kind, a, b]);
            if (!save) continue;
            // An edit that changed nothing leaves nothing to save: the last save still holds.
            await Promise.all([book.save(), turns()]);
            expect(book.status).toBe('saved');
            expectSame(core.saves.at(-1)!.snapshot, editor.doc);
            expectIndexOf(core.saves.at(-1)!);
          }
          await Promise.all([book.save(), turns()]);
          expectSame(core.saves.at(-1)!.snapshot, editor.doc);
          // Every save was the replica's.
          expect(thread.answered).toBe(core.saves.length);
          expect(console.warn).not.toHaveBeenCalled();
        } finally {
          book.release();
        }
      }),
      { numRuns: 30, seed: 41 },
    );
  }, 60_000);

  it('take the opening’s snapshot only once the view drew the book’s first screen: a save or a change before that is made on the page, whole', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const threads: LocalThread[] = [];
    // The page's own wait for the first screen and its idle time (no idle callback here: a timer).
    const book = new OpenBook(app, entry, {
      api: core,
      now: () => Date.now(),
      session: () => sessionStandIn(),
      goals: () => ({ load: () => {}, stop: () => {} }),
      versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
      replica: () => new SaveReplica(() => (threads.push(new LocalThread()), threads.at(-1)!)),
    });
    await book.open();
    await turns();
    const editor = book.editor!;
    try {
      await vi.advanceTimersByTimeAsync(1000);
      edit(editor, [0, 0, 0]);
      await Promise.all([book.save(), turns()]);
      expect(threads).toHaveLength(0);
      expect(core.saves).toHaveLength(1);
      expectSame(core.saves[0].snapshot, editor.doc);

      book.screenShown();
      await vi.advanceTimersByTimeAsync(500);
      edit(editor, [3, 1, 1]);
      await Promise.all([book.save(), turns()]);
      expect(threads).toHaveLength(1);
      expect(threads[0].answered).toBe(1);
      expectSame(core.saves.at(-1)!.snapshot, editor.doc);
    } finally {
      book.release();
    }
  });

  it('run a thread for one save: made at the first save or ahead of it at a change, from the last snapshot, ended once the save has it', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const threads: LocalThread[] = [];
    const book = makeBook(core, () => (threads.push(new LocalThread()), threads.at(-1)!));
    await book.open();
    await turns();
    // Opened, nothing saved yet: no copy of the book is held on another thread.
    expect(threads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2000);
    await turns();
    expect(core.saves).toHaveLength(1);
    expect(threads).toHaveLength(1);
    expect(threads[0].answered).toBe(1);
    // The save ends it: no second whole book stays in memory between saves.
    expect(threads[0].terminated).toBe(true);
    const editor = book.editor!;
    // The writer's next change makes a thread from the last snapshot saved, ahead of the
    // save, whose snapshot stands for the document; more changes before it make no other.
    for (const e of [[3, 4, 0], [0, 1, 1], [0, 2, 3]] as [number, number, number][]) {
      const last = core.saves.at(-1)!.snapshot;
      const made = threads.length;
      edit(editor, e);
      expect(threads).toHaveLength(made + 1);
      const thread = threads.at(-1)!;
      edit(editor, [0, 0, 1]);
      await vi.advanceTimersByTimeAsync(2000);
      await turns();
      expect(threads).toHaveLength(made + 1);
      expect(thread.asked.filter((m) => m.kind === 'start')).toEqual([{ kind: 'start', snapshot: last }]);
      expect(thread.answered).toBe(1);
      expect(thread.terminated).toBe(true);
      expectSame(core.saves.at(-1)!.snapshot, editor.doc);
      expectIndexOf(core.saves.at(-1)!);
    }
    // A change during a save: its thread still ends with it, and the next is made at once
    // from the snapshot just saved, ahead of the save that follows.
    const saves = core.saves.length;
    edit(editor, [0, 1, 0]);
    const during = threads.at(-1)!;
    during.hold = true;
    const saving = book.save();
    await until(() => during.held > 0);
    edit(editor, [0, 2, 0]);
    expect(threads.at(-1)).toBe(during);
    during.release();
    await saving;
    expect(during.terminated).toBe(true);
    const next = threads.at(-1)!;
    expect(next).not.toBe(during);
    expect(next.asked.find((m) => m.kind === 'start')).toEqual({ kind: 'start', snapshot: core.saves.at(-1)!.snapshot });
    await vi.advanceTimersByTimeAsync(2000);
    await turns();
    expect(core.saves).toHaveLength(saves + 2);
    expect(threads.at(-1)).toBe(next);
    expect(next.terminated).toBe(true);
    expectSame(core.saves.at(-1)!.snapshot, editor.doc);
    expect(console.warn).not.toHaveBeenCalled();
    book.release();
  });

  it('end a thread made ahead of a save that did not come, after its rest', async () => {
    const replica = new SaveReplica(() => (threads.push(new LocalThread()), threads.at(-1)!));
    const threads: LocalThread[] = [];
    const doc = new LoroDoc();
    doc.getText('t').insert(0, 'neige');
    doc.commit();
    replica.begin(doc.export({ mode: 'snapshot' }), doc.oplogVersion());
    replica.prepare();
    replica.prepare();
    expect(threads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(replicaRestMs - 1);
    expect(threads[0].terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(threads[0].terminated).toBe(true);
    expect(replica.running).toBe(false);
    // Still ready: the next save makes a thread of its own.
    doc.getText('t').insert(5, ' fondue');
    doc.commit();
    const bytes = await replica.snapshot(doc, doc.frontiers() as Frontier[])!;
    expectSame(bytes, doc);
    expect(threads).toHaveLength(2);
    expect(threads[1].terminated).toBe(false);
    replica.saved();
    expect(threads[1].terminated).toBe(true);
    replica.close();
  });

  it('stand for the version at the save when the writer goes on meanwhile, the index with them', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const thread = new Threads();
    const book = await opened(core, thread.make);
    const editor = book.editor!;
    edit(editor, [0, 1, 2]);
    const atSave = editor.doc.fork();
    thread.hold = true;
    const saving = book.save();
    await until(() => thread.held > 0);
    edit(editor, [3, 7, 0]);
    thread.release();
    await Promise.all([saving, turns()]);
    expect(thread.answered).toBe(2);
    expectSame(core.saves.at(-1)!.snapshot, atSave);
    expectIndexOf(core.saves.at(-1)!);
    // The change made during the save is saved next.
    expect(book.status).toBe('pending');
    book.release();
  });

  it.each([
    ['no thread can run', () => null],
    ['the thread cannot be made', () => { throw new Error('no workers here'); }],
  ])('are made on the page when %s', async (_, thread) => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.']));
    const book = await opened(core, thread as () => ReplicaThread | null);
    edit(book.editor!, [0, 0, 1]);
    await Promise.all([book.save(), turns()]);
    expectSame(core.saves.at(-1)!.snapshot, book.editor!.doc);
    expect(book.status).toBe('saved');
    book.release();
  });

  it.each([
    ['dies', false, (thread: Threads) => (thread.die = true), async () => turns(), /thread stopped: out of memory/],
    ['is late', true, (thread: Threads) => (thread.hold = true), async () => vi.advanceTimersByTimeAsync(replicaWaitMs), /did not answer within/],
  ])('fall back to the page when the replica %s, saving the document as it is then', async (_, goOn, breakIt, wait, reason) => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const thread = new Threads();
    const book = await opened(core, thread.make);
    const editor = book.editor!;
    edit(editor, [0, 0, 1]);
    breakIt(thread);
    const count = core.saves.length;
    const saving = book.save();
    // The writer goes on while the save waits: what the page saves is then the newer version.
    if (goOn) {
      await until(() => thread.held > 0);
      edit(editor, [0, 1, 3]);
    }
    await Promise.all([saving, wait()]);
    expect(thread.answered).toBe(1);
    expect(thread.terminated).toBe(true);
    expectSame(core.saves[count].snapshot, editor.doc);
    expectIndexOf(core.saves[count]);
    expect(book.status).toBe('saved');
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(reason));
    // Later saves go on on the page, the replica no longer asked.
    edit(editor, [3, 2, 0]);
    const asked = thread.asked.length;
    await Promise.all([book.save(), turns()]);
    expect(thread.asked.length).toBe(asked);
    expectSame(core.saves.at(-1)!.snapshot, editor.doc);
    book.release();
  });

  it('fall back when the replica is at another version than the save', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const thread = new Threads();
    const book = await opened(core, thread.make);
    const editor = book.editor!;
    edit(editor, [0, 0, 1]);
    // The update on its way is lost: the replica stays at the version it had.
    const current = thread.current;
    const post = current.postMessage.bind(current);
    current.postMessage = (m, transfer) => post(m.kind === 'save' ? { ...m, update: null } : m, m.kind === 'save' ? [] : transfer);
    await Promise.all([book.save(), turns()]);
    expect(thread.answered).toBe(1);
    expectSame(core.saves.at(-1)!.snapshot, editor.doc);
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/the replica is at .*, the save at /));
    book.release();
  });

  it('on close wait for the replica, or fall back once it is late; the thread ends with the book', async () => {
    for (const late of [false, true]) {
      const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
      const thread = new Threads();
      const book = await opened(core, thread.make);
      const editor = book.editor!;
      edit(editor, [3, 0, 0]);
      const atClose = editor.doc.fork();
      thread.hold = true;
      let flushed = false;
      const flushing = book.flush().then(() => (flushed = true));
      await until(() => thread.held > 0);
      expect(flushed).toBe(false);
      if (late) await vi.advanceTimersByTimeAsync(replicaWaitMs);
      else thread.release();
      await Promise.all([flushing, turns()]);
      expect(flushed).toBe(true);
      expect(thread.answered).toBe(late ? 1 : 2);
      expectSame(core.saves.at(-1)!.snapshot, atClose);
      expect(book.status).toBe('saved');
      book.release();
      expect(thread.terminated).toBe(true);
    }
  });

  it("leave the page one snapshot of the book: the opening's is let go, and each earlier save's given back at once", async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.']));
    const opening = new WeakRef(core.snapshot);
    const thread = new Threads();
    // Its first save, answered by the replica, stands for the opening's snapshot as the next thread's start.
    const book = await opened(core, thread.make);
    const editor = book.editor!;
    for (let i = 0; i < 3; i++) {
      edit(editor, [0, i, 0]);
      await Promise.all([book.save(), turns()]);
    }
    // Without a collection: only the last answer, the next thread's start, still holds its bytes.
    expect(thread.answers.map((bytes) => bytes.byteLength > 0)).toEqual([false, false, false, true]);
    expectSame(thread.answers.at(-1)!, editor.doc);
    // Each was sent whole before it was given back.
    expect(core.saves.map((save) => save.snapshot.byteLength > 0)).toEqual([true, true, true, true]);
    expectSame(core.saves.at(-1)!.snapshot, editor.doc);
    // Once a save made a newer start, the opening's bytes are held by nothing.
    core.snapshot = new Uint8Array();
    expect(await letGo(opening)).toBe(true);
    book.release();
  });

  it('starts the manifest and the sending each in a slice of its own once the slice before them has run', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Un.', 'Deux.', 'Trois.']));
    const thread = new Threads();
    const log: string[] = [];
    // A slice that has run a little, not its whole time, before each unbroken step.
    const slices = () => ({ due: false, spent: 2, pause: () => Promise.resolve(), turn: async () => void log.push('turn') });
    const book = await opened(core, thread.make, { slices });
    const manifest = book.manifest.bind(book);
    vi.spyOn(book, 'manifest').mockImplementation(() => (log.push('manifest'), manifest()));
    const send = core.saveBook;
    core.saveBook = (...args) => (log.push('send'), send(...args));
    log.length = 0;
    edit(book.editor!, [0, 1, 0]);
    const count = core.saves.length;
    await Promise.all([book.save(), turns()]);
    expect(log).toEqual(['turn', 'manifest', 'turn', 'send']);
    expectSame(core.saves[count].snapshot, book.editor!.doc);
    expectIndexOf(core.saves[count]);
    book.release();
  });

  it.each([
    ['once', [1], 2],
    ['at every turn', [1, 2, 3, 4, 5, 6], 3],
  ])('write the index between turns of the page; a change meanwhile (%s) takes the save again at the new version', async (_, editAt, takes) => {
    const core = new FakeBookCore(entry, bookSnapshot(Array.from({ length: 450 }, (_, i) => `Paragraphe ${i}.`)));
    const thread = new Threads();
    // Every step of the index's writing is due for a turn of the page, where the writer types.
    let turnsTaken = 0;
    let editor: Editor | null = null;
    const slices = () => ({
      due: true,
      pause: () => Promise.resolve(),
      turn: async () => {
        turnsTaken++;
        if (editor && editAt.includes(turnsTaken)) edit(editor, [0, turnsTaken, 0]);
      },
    });
    const book = await opened(core, thread.make, { slices });
    // The opening's save counted the words of the blocks in turns of the page too.
    expect(turnsTaken).toBeGreaterThan(10);
    expect(core.saves[0].manifest.words).toBe(900);
    editor = book.editor!;
    turnsTaken = 0;
    edit(editor, [3, 0, 0]);
    const saves = () => thread.all.map((t) => t.asked.filter((m) => m.kind === 'save').length);
    const asked = saves();
    const count = core.saves.length;
    await Promise.all([book.save(), turns()]);
    expect(turnsTaken).toBeGreaterThan(1);
    // Each take asked the same thread again.
    const more = saves().map((n, i) => n - (asked[i] ?? 0)).filter((n) => n > 0);
    expect(more).toEqual([takes]);
    expectSame(core.saves[count].snapshot, editor.doc);
    expectIndexOf(core.saves[count]);
    expect(console.warn).not.toHaveBeenCalled();
    book.release();
  });
});
