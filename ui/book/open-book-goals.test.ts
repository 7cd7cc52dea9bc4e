// Goals of a real open book: its book editor's region entries are the places,
// goal writes are silent (never undone, journaled and saved like any change),
// and what was set and reached is found again when the book is opened anew.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LoroDoc } from 'loro-crdt';
import type { BookEntry } from '../lib/core';
import { createBookEditor } from './book-editor';
import { build, placeCaret } from '../editor/testing';
import type { RichTextBehaviour } from '../editor';
import { RegionTypes } from '../structure/region-types.svelte';
import type { Goals } from '../structure/goals.svelte';
import { markCreated } from './app-data';
import { OpenBook } from './open-book.svelte';
import { FakeBookCore, sessionStandIn } from './testing/fake-core';

const ID = '0f4c2b1e-9a7d-4c3b-8e21-5d6a7b8c9d0e';
const entry: BookEntry = {
  id: ID,
  path: '/books/Les Saisons.velnor',
  manifest: { format: 1, id: ID, title: 'Les Saisons', schema: 3, createdAt: '2026-01-01T00:00:00.000Z' },
  missing: false,
  tooNew: false,
};


/** Two chapters: the first of two scenes (5 and 3 words), the second of loose text (2 words). */
async function bookSnapshot(): Promise<Uint8Array> {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  await build(
    editor,
    `
    #chapter Hiver
      #scene
        p il neige sur la lande
      #scene
        p Marthe attend encore
    #chapter Printemps
      p tout fond`,
  );
  markCreated(editor.doc, '0.3.3');
  const bytes = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return bytes;
}

const fakeSession = () => sessionStandIn();
const app = { identity: { id: () => Promise.resolve('b'.repeat(32)) } } as never;

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

/** A real open book with its real goals; only the core's commands are in memory. */
async function open(core: FakeBookCore): Promise<{ book: OpenBook; goals: Goals; origins: string[] }> {
  const book = new OpenBook(app, entry, {
    api: core,
    session: fakeSession,
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.20.0' }),
  });
  await book.open();
  await settle();
  await vi.advanceTimersByTimeAsync(2000); // the opening's own save (region types written)
  await settle();
  const origins: string[] = [];
  book.editor!.doc.subscribe((e) => {
    if (e.by === 'local') origins.push(e.origin ?? '');
  });
  return { book, goals: book.goals as Goals, origins };
}

const places = (book: OpenBook) => book.editor!.regions.list;

describe('goals of an open book', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-12-18T10:00:00.000Z') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('sets, reaches and sums goals on region entries in silent commits that are journaled, saved and read again', async () => {
    const core = new FakeBookCore(entry, await bookSnapshot());
    const { book, goals, origins } = await open(core);
    const T1 = new Date().toISOString();
    const [winter, first, second, spring] = places(book);
    expect([winter.title, first.type, second.type, spring.title]).toEqual(['Hiver', 'scene', 'scene', 'Printemps']);
    expect([winter.wordCount, first.wordCount, second.wordCount, spring.wordCount]).toEqual([8, 5, 3, 2]);

    expect(goals.setPlaceGoal(winter, 8)).toBe(true);
    expect(goals.setPlaceGoal(first, 10)).toBe(true);
    expect(goals.setPlaceGoal(spring, 1000)).toBe(true);
    expect(goals.setBookGoal(10)).toBe(true);
    // One commit per goal and each settles: the chapter and the book are reached at once.
    expect(origins).toEqual(['kelto:silent:goal', 'kelto:silent:goal', 'kelto:silent:goal', 'kelto:silent:goal', 'kelto:silent:goal', 'kelto:silent:goal']);
    const [w, f, s, p] = places(book);
    expect(goals.reachedOf(w)).toEqual({ words: 8, at: T1 });
    expect(goals.reachedOf(f)).toBeNull();
    expect(goals.progressOfPlace(f)).toMatchObject({ goal: 10, remaining: 5, reached: false });
    expect(goals.childrenSum(w)).toEqual({ total: 10, count: 1, size: 2 });
    expect(goals.childrenSum(s)).toBeUndefined();
    expect(goals.topLevelSum()).toEqual({ total: 1008, count: 2, size: 2 });
    expect(goals.progressOfBook()).toMatchObject({ goal: 10, reached: true });
    expect(goals.bookReached).toEqual({ words: 10, at: T1 });
    expect(p.fields).toMatchObject({ title: 'Printemps', goal: 1000 });

    // The goal commits went to the crash journal and the autosave.
    await settle();
    expect(core.journal.length).toBeGreaterThan(0);
    expect(book.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(book.status).toBe('saved');
    expect(core.journal).toEqual([]);
    book.release();

    core.snapshot = core.saves.at(-1)!.snapshot;
    const again = await open(core);
    const [w2, f2] = places(again.book);
    expect([again.goals.goalOf(w2), again.goals.reachedOf(w2), again.goals.goalOf(f2)]).toEqual([8, { words: 8, at: T1 }, 10]);
    expect([again.goals.bookGoal, again.goals.bookReached]).toEqual([10, { words: 10, at: T1 }]);
    again.book.release();
  });

  it('keeps goals and reached marks when the writing around them is undone or trimmed', async () => {
    const core = new FakeBookCore(entry, await bookSnapshot());
    const { book, goals } = await open(core);
    const T1 = new Date().toISOString();
    const editor = book.editor!;
    const text = placeCaret(editor, 'tout fond', 9).textBehaviour as RichTextBehaviour;
    text.insert(9, ' enfin');
    await editor.commit();
    const spring = () => places(book)[3];
    expect(goals.setPlaceGoal(spring(), 3)).toBe(true);
    expect(goals.reachedOf(spring())).toEqual({ words: 3, at: T1 });

    expect(editor.history.undo()).toBe(true);
    await settle();
    expect(text.string).toBe('tout fond');
    expect(goals.goalOf(spring())).toBe(3);
    // Reached once, the mark stays while the text is shorter than the goal.
    vi.setSystemTime(new Date('2026-12-19T08:00:00.000Z'));
    expect(goals.settle()).toBe(false);
    expect(goals.reachedOf(spring())).toEqual({ words: 3, at: T1 });

    goals.removePlaceGoal(spring());
    expect(spring().fields.goal).toBeUndefined();
    expect(spring().fields.goalReached).toBeUndefined();
    book.release();
  });

  it('follows a book goal that arrives from another copy of the book', async () => {
    const core = new FakeBookCore(entry, await bookSnapshot());
    const { book, goals } = await open(core);
    const editor = book.editor!;
    const other = new LoroDoc();
    other.import(editor.doc.export({ mode: 'snapshot' }));
    other.getMap('velnor').set('goal', 50_000);
    other.commit({ origin: 'kelto:silent:goal' });
    expect(goals.bookGoal).toBeNull();
    editor.io.importRemote(other.export({ mode: 'update', from: editor.doc.oplogVersion() }));
    expect(goals.bookGoal).toBe(50_000);
    book.release();
  });
});
