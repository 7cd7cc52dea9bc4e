import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setReportSink } from '../lib/report';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import { setAppData } from './app-data';
import { authorsOf, linkJournals } from './authors';
import { IdentityService } from './identity';
import { makeMark, makeStretch, WritingJournal, type JournalRecord } from './journal';
import type { JournalSummary } from './journals';
import { WritingSession, type SessionEditor } from './session.svelte';
import { MemoryEntries } from './testing/entries';
import { answerIdentity } from './testing/fake-identity';

const OWN = 'own-desk';
const MIN = 60_000;
const T0 = Date.UTC(2026, 2, 5, 9);

class FakeEditor implements SessionEditor {
  readonly doc = new LoroDoc();
  words = 0;
  get children() {
    return [{ wordCount: this.words }];
  }
  /** A change of the text to `words` words, committed with an origin. */
  edit(words: number, origin?: string) {
    this.words = words;
    this.doc.getText('text').insert(0, 'x');
    this.doc.commit(origin ? { origin } : undefined);
  }
}

function journalBytes(id: string, author: string, records: JournalRecord[], alsoMe: string[] = []): Uint8Array {
  const j = new WritingJournal(id);
  for (const r of records) j.append(r);
  j.setAuthor(author);
  j.setAlsoMe(alsoMe);
  return j.toBytes();
}

const stretch = (from: number, to: number, written: number) =>
  makeStretch({ from, to, offset: 60, written, pasted: 0, removed: 0, ms: 0 });

let fake: FakeBridge;
let undo: () => void;
let logged: string[];
let clock: number;
let entries: MemoryEntries;
let changed: number;
let sessions: WritingSession[];

async function open(options: { identity?: Parameters<typeof answerIdentity>[2]; words?: number; author?: string } = {}) {
  answerIdentity(fake, OWN, options.identity);
  const book = {
    id: 'book-1',
    app: { identity: new IdentityService(), settings: { author: options.author ?? 'Élise' } },
    changed: () => changed++,
  };
  const session = new WritingSession(book, { now: () => clock, offsetAt: () => 60, entries });
  const editor = new FakeEditor();
  editor.words = options.words ?? 0;
  await session.load(editor);
  sessions.push(session);
  return { session, editor, book };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  fake = new FakeBridge();
  undo = installBridge(fake);
  logged = [];
  setReportSink((m) => logged.push(m));
  clock = T0;
  entries = new MemoryEntries();
  changed = 0;
  sessions = [];
});
afterEach(() => {
  for (const s of sessions) s.stop();
  undo();
  setReportSink(null);
  vi.useRealTimers();
});

describe('following the editing', () => {
  it('counts the words typed while the journals are still read, and keeps a stretch closed meanwhile', async () => {
    answerIdentity(fake, OWN);
    let arrive!: () => void;
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    const slow = Object.assign(Object.create(entries) as MemoryEntries, {
      bookEntryNames: async () => (await arrived, entries.bookEntryNames()),
    });
    const book = { id: 'book-1', app: { identity: new IdentityService(), settings: { author: 'Élise' } }, changed: () => changed++ };
    const session = new WritingSession(book, { now: () => clock, offsetAt: () => 60, entries: slow });
    sessions.push(session);
    const editor = new FakeEditor();
    editor.words = 20;
    const loading = session.load(editor);
    clock += 1000;
    session.keystroke();
    editor.edit(23);
    await settle();
    session.closeStretch();
    clock += 1000;
    session.keystroke();
    editor.edit(25);
    await settle();
    arrive();
    await loading;
    session.closeStretch();
    expect(session.journals!.own.records().map((r) => r.k === 'stretch' && [r.written, r.before, r.after])).toEqual([
      [3, 20, 23],
      [2, 23, 25],
    ]);
    expect(session.todayWords).toBe(5);
    expect(changed).toBe(2);
  });

  it('records typing, closes a stretch after five quiet minutes, and appends it to the journal', async () => {
    const { session, editor } = await open({ words: 100 });
    for (let i = 1; i <= 10; i++) {
      clock += 1000;
      session.keystroke();
      editor.edit(100 + i);
    }
    await settle();
    expect(session.todayWords).toBe(10); // the open stretch counts at once
    expect(session.period).toMatchObject({ words: 10, start: T0 + 1000, result: 10, other: 0 });
    expect(changed).toBe(0);

    clock += 6 * MIN;
    session.tick();
    expect(changed).toBe(1);
    clock += 1000;
    editor.edit(111);
    await settle();
    const records = session.journals!.own.records();
    expect(records).toEqual([
      { v: 1, k: 'stretch', from: T0 + 1000, to: T0 + 10_000, offset: 60, written: 10, pasted: 0, removed: 0, ms: 9000, before: 100, after: 110 },
    ]);
    expect(session.todayWords).toBe(11);
    expect(session.summary.periods).toHaveLength(1); // six minutes apart: still one period
  });

  it('moves the base on undo, silent and imported changes without counting them', async () => {
    const { session, editor } = await open({ words: 50 });
    editor.edit(60, 'undo');
    editor.edit(61, 'kelto:silent:goal');
    await settle();
    expect(session.nowWords).toBe(61);
    expect(session.todayWords).toBe(0);
    const other = new LoroDoc();
    other.getText('text').insert(0, 'far away');
    other.commit();
    editor.words = 70;
    editor.doc.import(other.export({ mode: 'update' }));
    await settle();
    expect(session.todayWords).toBe(0);
    editor.edit(71);
    await settle();
    expect(session.todayWords).toBe(1);
    expect(session.recorder.peek()).toMatchObject({ written: 1, before: 70, after: 71 });
  });

  it('gives two marks of one millisecond made-at times one apart', async () => {
    const { session, editor } = await open();
    editor.edit(5);
    await settle();
    session.cut();
    session.cut();
    const marks = session.journals!.own.records().filter((r) => r.k === 'cut');
    expect(marks.map((m) => (m.k === 'cut' ? m.madeAt : 0))).toEqual([T0, T0 + 1]);
  });

  it('offers to resume after a cut and joins the periods again', async () => {
    const { session, editor } = await open();
    editor.edit(20);
    await settle();
    clock += 5 * MIN;
    session.cut();
    expect(session.summary.current).toBeNull();
    expect(session.resumeOffer?.at).toBe(clock);
    clock += MIN;
    editor.edit(25);
    await settle();
    session.closeStretch();
    expect(session.summary.periods).toHaveLength(2);
    session.resume();
    expect(session.summary.periods).toHaveLength(1);
    expect(session.sessions).toBe(1);
    expect(session.firstSessionAt).toBe(new Date(T0).toISOString());
  });

  it('reads legacy totals and works on without journals', async () => {
    answerIdentity(fake, OWN);
    entries.failing.add('journals/own-desk.loro');
    entries.entries.set('journals/own-desk.loro', new Uint8Array());
    const editor = new FakeEditor();
    setAppData(editor.doc, 'stats', { sessions: 4, firstSessionAt: '2025-01-01T00:00:00.000Z', days: { '2026-03-04': 300, bad: 2 } });
    const session = new WritingSession({ id: 'b', app: { identity: new IdentityService(), settings: { author: '' } }, changed: () => changed++ }, { now: () => clock, offsetAt: () => 60, entries });
    sessions.push(session);
    await session.load(editor);
    expect(session.journals).toBeNull();
    expect(logged.some((m) => m.includes('the writing journals of this book could not be opened'))).toBe(true);
    editor.edit(3);
    await settle();
    session.closeStretch();
    expect([session.streak, session.writingDays, session.sessions]).toEqual([2, 2, 5]);
    expect(session.firstSessionAt).toBe('2025-01-01T00:00:00.000Z');
    expect(session.takeEntries()).toBeNull();
    expect(changed).toBe(0);
  });
});

describe('the count of a long book', () => {
  /** A book of `n` top-level blocks of 3 words; `edit` sets one block's count and commits. */
  class LongEditor implements SessionEditor {
    readonly doc = new LoroDoc();
    readonly blocks: { wordCount: number }[];
    reads = 0;
    constructor(n: number) {
      this.blocks = Array.from({ length: n }, () => ({ wordCount: 3 }));
    }
    get children() {
      return this.blocks.map((b) => ({ get wordCount() { return b.wordCount; } }));
    }
    edit(index: number, words: number, origin?: string) {
      this.blocks[index].wordCount = words;
      this.doc.getText('text').insert(0, 'x');
      this.doc.commit(origin ? { origin } : undefined);
    }
  }

  async function openLong(n: number, firstScreen?: Promise<void>) {
    answerIdentity(fake, OWN);
    const slices: (() => void)[] = [];
    const book = { id: 'book-1', app: { identity: new IdentityService(), settings: { author: 'Élise' } }, changed: () => changed++, firstScreen };
    const session = new WritingSession(book, { now: () => clock, offsetAt: () => 60, entries, sliceOver: 10, schedule: (f) => slices.push(f) });
    sessions.push(session);
    const editor = new LongEditor(n);
    await session.load(editor);
    return { session, editor, slices };
  }

  it('counts after the opening, slice by slice, and takes the changes made meanwhile', async () => {
    const { session, editor, slices } = await openLong(200);
    let counted = false;
    void session.whenCounted().then(() => (counted = true));
    expect([session.wordsKnown, session.nowWords]).toEqual([false, 0]);
    // The application and other copies may change the book before the count ends.
    editor.edit(0, 10, 'kelto:silent:goal');
    await settle();
    expect([session.wordsKnown, counted]).toEqual([false, false]);
    while (slices.length) slices.shift()!();
    await settle();
    expect([session.wordsKnown, session.nowWords, counted]).toEqual([true, 607, true]);
    editor.edit(1, 5);
    await settle();
    expect(session.recorder.peek()).toMatchObject({ written: 2, before: 607, after: 609 });
  });

  it('starts counting once the book’s first screen is drawn, and a writer acting before still finds the count whole', async () => {
    let shown = () => {};
    const { session, slices } = await openLong(200, new Promise<void>((resolve) => (shown = resolve)));
    await settle();
    expect([slices.length, session.wordsKnown]).toEqual([0, false]);
    shown();
    await settle();
    expect(slices.length).toBe(1);
    while (slices.length) slices.shift()!();
    expect([session.wordsKnown, session.nowWords]).toEqual([true, 600]);

    const win = new EventTarget();
    vi.stubGlobal('window', win);
    try {
      const early = await openLong(200, new Promise<void>(() => {}));
      win.dispatchEvent(new Event('keydown'));
      expect([early.session.wordsKnown, early.session.nowWords, early.slices.length]).toEqual([true, 600, 0]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('finishes the count when the writer acts before it ended, so the first stretch starts from it', async () => {
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    try {
      const { session, editor, slices } = await openLong(200);
      win.dispatchEvent(new Event('keydown'));
      expect([session.wordsKnown, session.nowWords]).toEqual([true, 600]);
      editor.edit(3, 8);
      await settle();
      expect(session.recorder.peek()).toMatchObject({ written: 5, before: 600, after: 605 });
      // The slice still waiting does nothing, and no later input counts again.
      while (slices.length) slices.shift()!();
      editor.blocks[4].wordCount = 0;
      win.dispatchEvent(new Event('pointerdown'));
      expect(session.nowWords).toBe(605);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  /** A key as the page gets it: the names the session reads of a keydown. */
  const key = (key: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean; shift?: boolean } = {}, code = '') =>
    Object.assign(new Event('keydown'), { key, code, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, altKey: !!mods.alt, shiftKey: !!mods.shift });
  const other = (type: string) => () => new Event(type);

  it('lets the count go on in slices through keys that only move, select or show the plan', async () => {
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    try {
      const { session, editor, slices } = await openLong(200);
      for (const event of [
        key('j', { ctrl: true }, 'KeyJ'),
        key('J', { meta: true, shift: true }, 'KeyJ'),
        key('ArrowDown'),
        key('ArrowLeft', { shift: true }),
        key('End', { ctrl: true }),
        key('PageUp'),
        key('Home', { shift: true }),
        key('Shift', { shift: true }),
        key('Control', { ctrl: true }),
        key('Alt', { alt: true }),
      ]) {
        win.dispatchEvent(event);
        expect([session.wordsKnown, event.key]).toEqual([false, event.key]);
      }
      // The application changes the book meanwhile; the count, when done, takes it in.
      editor.edit(0, 10, 'kelto:silent:goal');
      await settle();
      while (slices.length) slices.shift()!();
      await settle();
      expect([session.wordsKnown, session.nowWords]).toEqual([true, 607]);
      editor.edit(1, 5);
      await settle();
      expect(session.recorder.peek()).toMatchObject({ written: 2, before: 607, after: 609 });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['a typed character', key('a')],
    ['Enter', key('Enter')],
    ['Backspace', key('Backspace')],
    ['Delete', key('Delete')],
    ['Ctrl+Backspace', key('Backspace', { ctrl: true })],
    ['Ctrl+Z', key('z', { ctrl: true }, 'KeyZ')],
    ['Ctrl+Shift+Z', key('Z', { ctrl: true, shift: true }, 'KeyZ')],
    ['Ctrl+Y', key('y', { ctrl: true }, 'KeyY')],
    ['Ctrl+V', key('v', { ctrl: true }, 'KeyV')],
    ['Ctrl+X', key('x', { ctrl: true }, 'KeyX')],
    ['Ctrl+B', key('b', { ctrl: true }, 'KeyB')],
    ['Ctrl+Alt+J', key('j', { ctrl: true, alt: true }, 'KeyJ')],
    ['Tab', key('Tab')],
    ['Alt+ArrowUp (a place moved in the plan)', key('ArrowUp', { alt: true })],
    ['Ctrl+Shift+ArrowDown (a block moved)', key('ArrowDown', { ctrl: true, shift: true })],
    ['a key of an input method', key('Process')],
    ['a key without a name', new Event('keydown')],
    ['typing as input', other('beforeinput')()],
    ['a composition', other('compositionstart')()],
    ['a paste', other('paste')()],
    ['a cut', other('cut')()],
    ['a drop', other('drop')()],
    ['a press of the pointer (a drag of text)', other('pointerdown')()],
  ])('finishes the count before %s changes the book, so the change counts from it', async (_what, event) => {
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    try {
      const { session, editor, slices } = await openLong(200);
      // A navigation key before it changes nothing of the rule.
      win.dispatchEvent(key('ArrowUp'));
      win.dispatchEvent(event);
      expect([session.wordsKnown, session.nowWords]).toEqual([true, 600]);
      // The edit the event began: 3 words become 8, then 1.
      editor.edit(3, 8);
      await settle();
      expect(session.recorder.peek()).toMatchObject({ written: 5, before: 600, after: 605 });
      editor.edit(3, 1);
      await settle();
      expect(session.recorder.peek()).toMatchObject({ written: 5, removed: 7, before: 600, after: 598 });
      while (slices.length) slices.shift()!();
      expect(session.nowWords).toBe(598);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('sums a long book whose words are all known after it is drawn, not while it opens', async () => {
    answerIdentity(fake, OWN);
    const slices: (() => void)[] = [];
    const book = { id: 'book-1', app: { identity: new IdentityService(), settings: { author: 'Élise' } }, changed: () => changed++ };
    const session = new WritingSession(book, { now: () => clock, offsetAt: () => 60, entries, sliceOver: 10, schedule: (f) => slices.push(f) });
    sessions.push(session);
    let sums = 0;
    const wordCounts = {
      complete: true,
      get total() {
        sums++;
        return 4200;
      },
      countSome: () => true,
    };
    await session.load({ doc: new LoroDoc(), wordCounts, index: { size: 12_750 } });
    expect([session.wordsKnown, sums, slices.length]).toEqual([false, 0, 1]);
    slices.shift()!();
    expect([session.wordsKnown, session.nowWords, sums]).toEqual([true, 4200, 1]);
  });

  it('counts a short book before it shows, and a keystroke finishes a long one', async () => {
    const short = await openLong(10);
    expect([short.session.wordsKnown, short.session.nowWords, short.slices.length]).toEqual([true, 30, 0]);
    const long = await openLong(50);
    clock += 1000;
    long.session.keystroke();
    expect(long.session.nowWords).toBe(150);
    long.editor.edit(0, 4);
    await settle();
    expect(long.session.recorder.peek()).toMatchObject({ written: 1, before: 150, after: 151 });
  });
});

describe('saving the journal', () => {
  it('keeps the journal dirty when a stretch closed while the save was in flight', async () => {
    const { session, editor } = await open();
    expect(session.takeEntries()).toBeNull();
    editor.edit(10);
    await settle();
    session.closeStretch();
    const first = session.takeEntries()!;
    expect(Object.keys(first.entries)).toEqual(['journals/own-desk.loro']);
    clock += MIN;
    editor.edit(12);
    await settle();
    session.closeStretch(); // during the save
    first.saved();
    const second = session.takeEntries()!;
    expect(WritingJournal.fromBytes(OWN, second.entries['journals/own-desk.loro']).records()).toHaveLength(2);
    second.saved();
    expect(session.takeEntries()).toBeNull();
  });

  it('keeps the journal dirty when only its header changed while the save was in flight', async () => {
    entries.entries.set('journals/lap.loro', journalBytes('lap', 'Élise', [stretch(T0 - 60 * MIN, T0 - 50 * MIN, 8)]));
    const { session, editor } = await open();
    editor.edit(10);
    await settle();
    session.closeStretch();
    const taken = session.takeEntries()!;
    await session.claimAuthor('lap'); // the own header's alsoMe changes meanwhile
    taken.saved();
    const next = session.takeEntries();
    expect(next).not.toBeNull();
    expect(WritingJournal.fromBytes(OWN, next!.entries['journals/own-desk.loro']).alsoMe()).toEqual(['lap']);
  });
});

describe('journals of other computers', () => {
  it('recognises a computer that claimed this one, once, and the announcement’s action detaches it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    entries.entries.set('journals/lap.loro', journalBytes('lap', 'Élise M', [stretch(T0 - 60 * MIN, T0 - 50 * MIN, 8)], [OWN]));
    const { session, book } = await open();
    expect(fake.commands()).toContain('identity_add_mine');
    expect(await book.app.identity.get()).toMatchObject({ mine: [OWN, 'lap'], names: { lap: 'Élise M' } });
    expect(session.journals!.others.map((j) => j.installId)).toEqual(['lap']);
    expect(session.candidates).toEqual([]);
    expect(session.announced).toBeNull();
    vi.advanceTimersByTime(900);
    expect(session.announced?.kind).toBe('recognised');
    expect(session.writingDays).toBe(1);

    await session.announced!.action!();
    expect(await book.app.identity.get()).toMatchObject({ mine: [OWN], refused: ['lap'] });
    expect(session.journals!.foreign.map((s) => s.id)).toEqual(['lap']);
    expect(session.writingDays).toBe(0);
    expect(changed).toBeGreaterThan(0); // the own header lost "lap" and must be saved

    const again = await open({ identity: await book.app.identity.get() });
    vi.advanceTimersByTime(900);
    expect(again.session.announced).toBeNull();
  });

  it('asks a new computer which journal is the writer’s, and claiming refuses the others', async () => {
    entries.entries.set('journals/a-1.loro', journalBytes('a-1', 'Élise', [stretch(T0 - 30 * MIN, T0 - 20 * MIN, 5)]));
    entries.entries.set('journals/b-2.loro', journalBytes('b-2', 'Marc', [stretch(T0 - 90 * MIN, T0 - 80 * MIN, 5)]));
    entries.entries.set('journals/c-3.loro', journalBytes('c-3', 'Zoé', []));
    const { session, book } = await open({ identity: { refused: ['c-3'] } });
    expect(session.candidates).toEqual([
      { id: 'a-1', name: 'Élise', writingDays: 1, lastAt: T0 - 20 * MIN },
      { id: 'b-2', name: 'Marc', writingDays: 1, lastAt: T0 - 80 * MIN },
    ]);
    await session.claim('a-1');
    expect(session.candidates).toEqual([]);
    expect(await book.app.identity.get()).toMatchObject({ mine: [OWN, 'a-1'], refused: ['c-3', 'b-2'], names: { 'a-1': 'Élise' } });
    expect(session.journals!.others.map((j) => j.installId)).toEqual(['a-1']);
    expect(session.authors.people.map((p) => [p.key, p.you, p.computers])).toEqual([
      [OWN, true, 2],
      ['b-2', false, 1],
      ['c-3', false, 1],
    ]);
  });

  it('asks nothing once this computer has written in the book', async () => {
    entries.entries.set(`journals/${OWN}.loro`, journalBytes(OWN, 'Élise', [stretch(T0 - 9 * MIN, T0 - 8 * MIN, 5)]));
    entries.entries.set('journals/a-1.loro', journalBytes('a-1', 'Marc', [stretch(T0 - 30 * MIN, T0 - 20 * MIN, 5)]));
    const { session } = await open();
    expect(session.candidates).toEqual([]);
    expect(session.authors.visible).toBe(true);
  });

  it('unrefuses a refused author claimed from the authors list before adding it', async () => {
    entries.entries.set('journals/z-9.loro', journalBytes('z-9', 'Zoé', [stretch(T0 - 30 * MIN, T0 - 20 * MIN, 5)]));
    const { session, book } = await open({ identity: { refused: ['z-9'] } });
    fake.calls.length = 0;
    await session.claimAuthor('z-9');
    expect(fake.commands().slice(0, 3)).toEqual(['identity_unrefuse', 'identity_add_mine', 'identity_set_name']);
    expect(await book.app.identity.get()).toMatchObject({ mine: [OWN, 'z-9'], refused: [] });
  });
});

describe('authors', () => {
  const summary = (id: string, name: string, records: JournalRecord[], alsoMe: string[] = []): JournalSummary => ({ id, name, alsoMe, records });

  it('takes the writer’s name from the most recently active own journal when the settings have none', () => {
    const authors = authorsOf({
      ownId: 'desk',
      writerName: '  ',
      mine: [summary('desk', 'Élise', [stretch(T0, T0 + MIN, 1)]), summary('lap', 'Élise Marrec', [stretch(T0 + 9 * MIN, T0 + 10 * MIN, 1)]), summary('old', '', [])],
      foreign: [],
      now: T0 + 20 * MIN,
    });
    const [you] = authors.people;
    expect(you).toMatchObject({ key: 'desk', you: true, name: 'Élise Marrec', ids: ['desk', 'lap', 'old'], computers: 3, lastAt: T0 + 10 * MIN });
    expect(you.list).toEqual([
      { id: 'desk', here: true, at: T0 },
      { id: 'lap', here: false, at: T0 + 10 * MIN },
      { id: 'old', here: false, at: null },
    ]);
    expect(authors.visible).toBe(true);
  });

  it('groups foreign journals linked by their also-me lists into people', () => {
    const foreign = [
      summary('m-2', 'Marc', [stretch(T0, T0 + MIN, 1)], ['m-1']),
      summary('m-1', 'Marc G', [stretch(T0 + 5 * MIN, T0 + 6 * MIN, 1)]),
      summary('z-1', 'Zoé', [makeMark('cut', T0 + 9 * MIN, T0 + 9 * MIN)], ['nobody']),
    ];
    expect(linkJournals(foreign).map((g) => g.map((j) => j.id))).toEqual([['m-2', 'm-1'], ['z-1']]);
    const authors = authorsOf({ ownId: 'desk', writerName: 'Élise', mine: [], foreign, now: T0 + 10 * MIN });
    expect(authors.people.map((p) => [p.key, p.name, p.computers, p.writingDays, p.lastAt])).toEqual([
      ['desk', 'Élise', 1, 0, null],
      ['z-1', 'Zoé', 1, 0, T0 + 9 * MIN],
      ['m-1', 'Marc G', 2, 1, T0 + 6 * MIN],
    ]);
    expect(authors.people[0].list).toEqual([]);
  });
});
