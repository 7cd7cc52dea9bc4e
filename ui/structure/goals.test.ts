import { LoroDoc, type LoroEventBatch } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Editor, readSavedIndex, writeSavedIndex, type Frontier, fieldsMapOf } from '../editor';
import { getAppData, setAppData } from './app-data';
import { Features, featureKey, goalLookKey } from './features.svelte';
import { Goals, goalProgress, goalSum, placeGoalOf, placeReachedOf, validGoal } from './goals.svelte';
import { ReachedWatch } from './goals/pulse';
import { moveRegionTo } from './outline';
import { bookEditor, build } from './testing/book-editor';
import { RegionPlaces } from './testing/region-places';
import { installStorage, type MemoryStorage } from './testing/memory-storage';

const T1 = '2026-03-05T09:00:00.000Z';
const T2 = '2026-03-06T10:30:00.000Z';

function setup() {
  const places = new RegionPlaces();
  const book = { editor: places.editor, get doc() { return places.editor.doc; }, get commits() { return places.commits; }, place: places.place.bind(places) };
  const goals = new Goals({ editor: places.editor });
  goals.load();
  return { book, goals };
}

describe('goal values', () => {
  it.each([
    [1000, 1000],
    [1, 1],
    [2_000_000, 2_000_000],
    [2_000_001, null],
    [0, null],
    [-5, null],
    [12.5, null],
    ['3000', null],
    [null, null],
    [undefined, null],
  ])('validGoal(%j) is %j', (value, goal) => {
    expect(validGoal(value)).toBe(goal);
  });

  it('measure progress and sums', () => {
    expect(goalProgress(1200, 1000)).toEqual({ goal: 1000, fraction: 1, remaining: 0, passedBy: 200, reached: true });
    expect(goalProgress(-4, 1000)).toMatchObject({ fraction: 0, remaining: 1004, reached: false });
    expect(goalProgress(10, null)).toBeUndefined();
    expect(goalSum([1000, null, 500, 0])).toEqual({ total: 1500, count: 2, size: 4 });
    expect(goalSum([null, 12.5])).toBeUndefined();
  });
});

describe('settling place goals', () => {
  it('marks a reached goal, keeps it while the text shrinks, and forgets it when the goal changes', () => {
    const { book, goals } = setup();
    const place = book.place(1200);
    expect(goals.setPlaceGoal(place, 1000)).toBe(true);
    book.commits.length = 0;
    expect(goals.settle(T1)).toBe(false); // setting the goal already settled it
    expect(goals.reachedOf(place)?.words).toBe(1000);
    const reachedAt = goals.reachedOf(place)!.at;

    place.wordCount = 900;
    expect(goals.settle(T2)).toBe(false);
    expect(goals.reachedOf(place)).toEqual({ words: 1000, at: reachedAt });
    expect(book.commits).toEqual([]);

    expect(goals.setPlaceGoal(place, 1100)).toBe(true);
    expect(book.commits).toEqual(['kelto:silent:goal']); // goal set and mark dropped in one commit
    expect(place.fields.goalReached).toBeUndefined();
    place.wordCount = 1100;
    expect(goals.settle(T2)).toBe(true);
    expect(goals.reachedOf(place)).toEqual({ words: 1100, at: T2 });
    expect(book.commits).toEqual(['kelto:silent:goal', 'kelto:silent:goal']);
  });

  it('deletes a stale mark and commits nothing the second time', () => {
    const { book, goals } = setup();
    const place = book.place(100);
    place.setField('goal', 1000);
    place.setField('goalReached', { words: 800, at: T1 });
    const other = book.place(50);
    other.setField('goalReached', { words: 10, at: T1 }); // a mark without a goal
    book.commits.length = 0;
    expect(goals.settle(T2)).toBe(true);
    expect(place.fields.goalReached).toBeUndefined();
    expect(other.fields.goalReached).toBeUndefined();
    expect(book.commits).toEqual(['kelto:silent:goal']);
    expect(goals.settle(T2)).toBe(false);
    expect(book.commits).toEqual(['kelto:silent:goal']);
  });

  it('reads bad stored goals as none, and setting the same goal again commits nothing', () => {
    const { book, goals } = setup();
    const place = book.place(10);
    place.setField('goal', '3000');
    expect(placeGoalOf(place)).toBeNull();
    expect(goals.setPlaceGoal(place, 0)).toBe(false);
    expect(goals.setPlaceGoal(place, 3000)).toBe(true);
    book.commits.length = 0;
    expect(goals.setPlaceGoal(place, 3000)).toBe(true);
    expect(book.commits).toEqual([]);
    goals.removePlaceGoal(place);
    expect(book.commits).toEqual(['kelto:silent:goal']);
    goals.removePlaceGoal(place);
    expect(book.commits).toEqual(['kelto:silent:goal']);
    expect(place.fields).toEqual({ title: '' });
  });

  it('sums the goals of children and of the top-level places', () => {
    const { book, goals } = setup();
    const part = book.place(0);
    book.place(0, part).setField('goal', 300);
    book.place(0, part).setField('goal', 200);
    book.place(0).setField('goal', 50);
    expect(goals.childrenSum(part)).toEqual({ total: 500, count: 2, size: 2 });
    expect(goals.topLevelSum()).toEqual({ total: 50, count: 1, size: 2 });
  });

  it('are settled after a scene moves from one place to another, the book’s count unchanged', async () => {
    const { book, goals } = setup();
    const first = book.place(50);
    const second = book.place(10);
    const scene = book.place(60, second);
    first.setField('goal', 100);
    second.setField('goal', 60);
    goals.settle(T1);
    expect([placeReachedOf(first), placeReachedOf(second)]).toEqual([null, { words: 60, at: T1 }]);
    expect(await moveRegionTo(book.editor, scene.block, { parent: first.block, index: 0 })).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0)); // settled once the move has reached the page
    expect(placeReachedOf(first)).toEqual({ words: 100, at: expect.any(String) });
    expect(placeReachedOf(second)).toEqual({ words: 60, at: T1 }); // a reached place stays reached
  });
});

describe('settling a book opened from its saved index', () => {
  const made: Editor[] = [];
  afterEach(() => {
    for (const e of made.splice(0)) e.destroy();
  });

  /** A book of three chapters, the first with a goal reached before the save; its snapshot and saved index. */
  async function savedBook() {
    const first = bookEditor();
    made.push(first);
    await build(first, `
      #chapter One
        p un deux trois
      #chapter Two
        p un deux trois quatre cinq
      #chapter Three
        p un deux trois quatre`);
    first.wordCounts.total;
    const goals = new Goals({ editor: first });
    goals.setPlaceGoal(first.regions.list[0], 2);
    expect(goals.reachedOf(first.regions.list[0])).toEqual({ words: 2, at: expect.any(String) });
    const [, two, three] = first.regions.list.map((r) => r.id);
    return { snapshot: first.doc.export({ mode: 'snapshot' }), index: writeSavedIndex(first, first.doc.frontiers() as Frontier[]), two, three };
  }

  /** Another copy of the book sets a goal of 4 on the chapter that holds 4 words and no fields: a journal or a peer. */
  function goalElsewhere(snapshot: Uint8Array, id: string): LoroDoc {
    const other = new LoroDoc();
    other.import(snapshot);
    fieldsMapOf(other.getTree('blocks').getNodeByID(id as never)!, true)!.set('goal', 4);
    other.commit();
    return other;
  }

  it('reads no data of the places that hold no fields', async () => {
    const { snapshot, index, two, three } = await savedBook();
    const e = bookEditor(snapshot, { index: readSavedIndex(index)!, since: [] });
    made.push(e);
    expect(e.fromSavedIndex).toBe(true);
    const looked = vi.spyOn(e.doc, 'getContainerById');
    const goals = new Goals({ editor: e });
    expect(goals.settle(T1)).toBe(false);
    expect(e.regions.list.map((r) => goals.goalOf(r))).toEqual([2, null, null]);
    expect(goals.reachedOf(e.regions.list[0])?.words).toBe(2);
    const bare = new Set([two, three].map((id) => `cid:${id}:Map`));
    expect(looked.mock.calls.filter(([cid]) => bare.has(String(cid)))).toEqual([]);
  });

  it.each([
    ['by the journal, from its events', 'events'],
    ['by the journal, from the history after the index', 'frontiers'],
    ['by the journal, from the history after the snapshot’s version', 'version'],
    ['by a peer while the book is open', 'peer'],
  ] as const)('marks a goal set after the save on a place that held no fields, %s', async (_name, way) => {
    const { snapshot, index, two, three } = await savedBook();
    const other = goalElsewhere(snapshot, three);
    const doc = new LoroDoc();
    doc.import(snapshot);
    const version = doc.oplogVersion();
    const since: LoroEventBatch[] = [];
    if (way !== 'peer') {
      const stop = way === 'events' ? doc.subscribe((batch) => since.push(batch)) : () => {};
      doc.import(other.export({ mode: 'update', from: version }));
      stop();
    }
    const saved = readSavedIndex(index)!;
    const e = bookEditor(doc, way === 'events' ? { index: saved, since } : way === 'version' ? { index: saved, version } : { index: saved });
    made.push(e);
    const goals = new Goals({ editor: e });
    if (way === 'peer') {
      expect(goals.settle(T1)).toBe(false);
      doc.import(other.export({ mode: 'update', from: version }));
    }
    expect(goals.settle(T2)).toBe(true);
    const [one, second, third] = e.regions.list;
    expect([third.id, goals.goalOf(third), goals.reachedOf(third)]).toEqual([three, 4, { words: 4, at: T2 }]);
    expect([second.id, second.field('goal'), second.field('goalReached')]).toEqual([two, undefined, undefined]);
    expect(goals.reachedOf(one)?.words).toBe(2);
  });
});

describe('the book goal', () => {
  it('follows the app-data map, settles with the book’s words, and removes nothing absent', () => {
    const { book, goals } = setup();
    book.place(600);
    book.place(500);
    expect(goals.setBookGoal(1000)).toBe(true);
    expect(goals.bookGoal).toBe(1000);
    expect(goals.bookReached).toEqual({ words: 1000, at: expect.any(String) });
    expect(goals.progressOfBook()).toMatchObject({ reached: true, passedBy: 100 });

    setAppData(book.doc, 'goal', 1500); // another path (a merge) changes the goal
    expect(goals.bookGoal).toBe(1500);
    expect(goals.bookReached).toBeNull();
    expect(goals.settle(T2)).toBe(true); // the stale mark goes
    expect(getAppData(book.doc, 'goalReached')).toBeUndefined();

    goals.removeBookGoal();
    expect(goals.bookGoal).toBeNull();
    book.commits.length = 0;
    goals.removeBookGoal();
    expect(book.commits).toEqual([]);
    goals.stop();
    setAppData(book.doc, 'goal', 700);
    expect(goals.bookGoal).toBeNull();
  });
});

it.each([
  ['reached when first seen: no pulse', [true, true], [false, false]],
  ['reached while watched: one pulse', [false, false, true, true], [false, false, true, false]],
  ['reached, a new goal not yet reached, then reached: a pulse each time', [false, true, false, true], [false, true, false, true]],
])('the ring’s pulse: %s', (_name, flags, pulses) => {
  const watch = new ReachedWatch();
  expect(flags.map((f) => watch.turned(f))).toEqual(pulses);
});

describe('Features', () => {
  let storage: MemoryStorage;
  let uninstall: () => void;
  beforeEach(() => ({ storage, uninstall } = installStorage()));
  afterEach(() => uninstall());

  it.each([
    [null, true],
    ['', true],
    ['1', true],
    ['yes', true],
    ['0', false],
  ])('goals stored as %j reads %s', (stored, on) => {
    if (stored !== null) storage.setItem(featureKey('goals'), stored);
    const features = new Features();
    features.start();
    expect(features.on('goals')).toBe(on);
  });

  it('stores switches and looks, ignoring unknown ones and storage failures', () => {
    const features = new Features();
    expect(features.on('goals')).toBe(true); // the default before start
    expect(features.on('sparkles')).toBe(false);
    features.set('goals', false);
    expect(storage.getItem(featureKey('goals'))).toBe('0');
    features.set('sparkles', true);
    expect(storage.length).toBe(1);
    features.setGoalLook('numbers');
    features.setGoalLook('pie');
    expect([features.goalLook, storage.getItem(goalLookKey)]).toEqual(['numbers', 'numbers']);

    storage.setItem(goalLookKey, 'pie');
    const again = new Features();
    again.start();
    expect([again.on('goals'), again.goalLook]).toEqual([false, 'ring']);
    storage.failing = true;
    const off = new Features();
    off.start();
    expect([off.on('goals'), off.goalLook]).toEqual([true, 'ring']);
  });
});
