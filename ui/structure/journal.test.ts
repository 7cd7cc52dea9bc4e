import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setReportSink } from '../lib/report';
import {
  dedupeRecords,
  journalEntryName,
  journalInstallId,
  makeMark,
  makeStretch,
  timezoneOffsetMinutes,
  validRecord,
  WritingJournal,
  type JournalRecord,
} from './journal';
import { WritingJournals } from './journals';
import { MemoryEntries } from './testing/entries';

// The page's engine, as in the window: no document can be made before its loading resolved.
const engine = vi.hoisted(() => ({ loading: null as Promise<void> | null, loaded: true }));
vi.mock('loro-crdt', async (importOriginal) => {
  const real = await importOriginal<typeof import('loro-crdt')>();
  class GatedDoc extends real.LoroDoc {
    constructor() {
      if (!engine.loaded) throw new TypeError("undefined is not an object (evaluating 'wasm.lorodoc_new')");
      super();
    }
  }
  return { ...real, LoroDoc: GatedDoc };
});
vi.mock('../lib/crdt', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/crdt')>()),
  loadCrdt: () => engine.loading ?? Promise.resolve(),
}));

const stretch = (from: number, to: number, written = 5, extra: Partial<Record<string, number>> = {}) =>
  makeStretch({ from, to, offset: 60, written, pasted: 0, removed: 0, ms: 0, ...extra });

let logged: string[];
beforeEach(() => {
  logged = [];
  setReportSink((m) => logged.push(m));
});
afterEach(() => setReportSink(null));

describe('journal records', () => {
  const good = { v: 1, k: 'stretch', from: 10, to: 20, offset: -300, written: 3, pasted: 0, removed: 1, ms: 900 };

  it.each([
    ['v 2', { ...good, v: 2 }],
    ['to before from', { ...good, to: 9 }],
    ['offset 1441', { ...good, offset: 1441 }],
    ['offset not an integer', { ...good, offset: 1.5 }],
    ['negative written', { ...good, written: -1 }],
    ['ms beyond safe integers', { ...good, ms: 2 ** 53 }],
    ['before as text', { ...good, before: '4' }],
    ['unknown kind', { ...good, k: 'pause' }],
    ['mark without madeAt', { v: 1, k: 'cut', at: 5 }],
    ['an array', [good]],
    ['null', null],
  ])('refuses %s', (_what, value) => {
    expect(validRecord(value)).toBeUndefined();
  });

  it('keeps the known fields in their order and drops the rest', () => {
    const read = validRecord({ after: 7, extra: true, ...good, before: 4 });
    expect(JSON.stringify(read)).toBe(
      '{"v":1,"k":"stretch","from":10,"to":20,"offset":-300,"written":3,"pasted":0,"removed":1,"ms":900,"before":4,"after":7}',
    );
    expect(JSON.stringify(validRecord({ madeAt: 9, at: 8, k: 'resume', v: 1, x: 0 }))).toBe(
      '{"v":1,"k":"resume","at":8,"madeAt":9}',
    );
  });

  it('identifies stretches without their word counts and keeps the first of each', () => {
    const a = stretch(1, 2, 5, { before: 10, after: 15 });
    const b = stretch(1, 2, 5, { before: 99 });
    const c = makeMark('cut', 3, 4);
    expect(dedupeRecords([[a, c], [b, makeMark('cut', 3, 4), makeMark('cut', 3, 5)]])).toEqual([a, c, makeMark('cut', 3, 5)]);
  });

  it('constructors refuse what validation refuses', () => {
    expect(() => makeStretch({ from: 5, to: 4, offset: 0, written: 0, pasted: 0, removed: 0, ms: 0 })).toThrow(
      'not a valid stretch: {"from":5,"to":4,"offset":0,"written":0,"pasted":0,"removed":0,"ms":0}',
    );
    expect(() => makeMark('cut', -1, 2)).toThrow('not a valid mark: cut -1 2');
  });

  it('names entries by install id', () => {
    expect(journalEntryName('ab-1')).toBe('journals/ab-1.loro');
    expect(journalInstallId('journals/ab-1.loro')).toBe('ab-1');
    expect(journalInstallId('journals/.loro')).toBeUndefined();
    expect(journalInstallId('journal/ab.loro')).toBeUndefined();
    expect(journalInstallId('journals/ab.json')).toBeUndefined();
  });

  it('reads time-zone offsets as minutes east, never minus zero', () => {
    expect(Object.is(timezoneOffsetMinutes(0), -0)).toBe(false);
    expect(timezoneOffsetMinutes(new Date(0))).toBe(-new Date(0).getTimezoneOffset() || 0);
  });
});

describe('WritingJournal', () => {
  it('appends clean records and reads them back from its snapshot, skipping bad ones', () => {
    const journal = new WritingJournal('own');
    journal.append(stretch(100, 200));
    journal.append(makeMark('cut', 250, 260));
    journal.doc.getList('records').push({ v: 2, k: 'stretch' });
    journal.doc.commit();
    expect(journal.dirty).toBe(true);
    const back = WritingJournal.fromBytes('own', journal.toBytes());
    expect(back.records()).toEqual([stretch(100, 200), makeMark('cut', 250, 260)]);
    expect(() => journal.append({ v: 1, k: 'cut', at: 1 } as unknown as JournalRecord)).toThrow(
      'not a valid journal record: {"v":1,"k":"cut","at":1}',
    );
  });

  it('writes its header only when it changes', () => {
    const journal = new WritingJournal('own');
    expect(journal.setAlsoMe([])).toBe(false); // an absent list reads as empty
    expect(journal.dirty).toBe(false);
    expect(journal.setAlsoMe(['b', 'a', 'b'])).toBe(true);
    expect(journal.alsoMe()).toEqual(['a', 'b']);
    journal.setAuthor('Élise');
    journal.markSaved();
    const changes = journal.changes;
    expect(journal.setAlsoMe(['a', 'b', 'a'])).toBe(false);
    journal.setAuthor('Élise');
    expect(journal.dirty).toBe(false);
    expect(journal.changes).toBe(changes);
    expect(WritingJournal.fromBytes('own', journal.toBytes()).author()).toBe('Élise');
  });
});

describe('WritingJournals', () => {
  function journalBytes(id: string, author: string, records: JournalRecord[], alsoMe: string[] = []): Uint8Array {
    const j = new WritingJournal(id, new LoroDoc());
    for (const r of records) j.append(r);
    j.setAuthor(author);
    j.setAlsoMe(alsoMe);
    return j.toBytes();
  }

  it('opens a book without journals with an empty own journal and writes nothing until a record', async () => {
    const entries = new MemoryEntries();
    const journals = await WritingJournals.load('book', { id: 'own', mine: ['own'] }, entries);
    expect(journals.lists()).toEqual([[]]);
    expect(journals.others).toEqual([]);
    expect(journals.foreign).toEqual([]);
    expect(journals.entries()).toBeUndefined();
    journals.append(stretch(1, 2), 'Élise', ['b2']);
    const written = journals.entries()!;
    expect(Object.keys(written)).toEqual(['journals/own.loro']);
    const back = WritingJournal.fromBytes('own', written['journals/own.loro']);
    expect([back.records(), back.author(), back.alsoMe()]).toEqual([[stretch(1, 2)], 'Élise', ['b2']]);
    journals.markSaved();
    expect(journals.entries()).toBeUndefined();
  });

  it('splits two computers of the writer from other people, and leaves unreadable ones out', async () => {
    const entries = new MemoryEntries();
    entries.entries.set('journals/own.loro', journalBytes('own', 'Élise', [stretch(1, 2)]));
    entries.entries.set('journals/lap.loro', journalBytes('lap', 'Élise M', [stretch(3, 4)], ['own']));
    entries.entries.set('journals/zed.loro', journalBytes('zed', 'Zoé', [stretch(5, 6)]));
    entries.entries.set('journals/bad.loro', new Uint8Array([1, 2, 3]));
    entries.entries.set('journals/gone.loro', new Uint8Array());
    entries.failing.add('journals/gone.loro');
    const journals = await WritingJournals.load('book', { id: 'own', mine: ['own', 'lap', 'nowhere'] }, entries);
    expect(journals.lists()).toEqual([[stretch(1, 2)], [stretch(3, 4)]]);
    expect(journals.foreign).toEqual([{ id: 'zed', name: 'Zoé', alsoMe: [], records: [stretch(5, 6)] }]);
    expect(logged.filter((m) => m.includes('could not be read, it is left out')).length).toBe(2);
    expect(logged.some((m) => m.startsWith('[journals] the journal of gone could not be read'))).toBe(true);

    await journals.syncMine('book', ['own', 'zed']);
    expect(journals.others.map((j) => j.installId)).toEqual(['zed']);
    expect(journals.foreign.map((s) => [s.id, s.name])).toEqual([['lap', 'Élise M']]);
  });

  it('read while the engine still loads, waits for it and reads every journal', async () => {
    const entries = new MemoryEntries();
    entries.entries.set('journals/zed.loro', journalBytes('zed', 'Zoé', [stretch(5, 6)]));
    let loaded!: () => void;
    engine.loaded = false;
    engine.loading = new Promise<void>((resolve) => (loaded = resolve)).then(() => void (engine.loaded = true));
    try {
      const loading = WritingJournals.load('book', { id: 'own', mine: ['own'] }, entries);
      // The core answers first: the entries are there before the engine is.
      await new Promise((r) => setTimeout(r, 0));
      loaded();
      const journals = await loading;
      expect(journals.lists()).toEqual([[]]);
      expect(journals.foreign.map((j) => [j.id, j.name])).toEqual([['zed', 'Zoé']]);
    } finally {
      engine.loaded = true;
      engine.loading = null;
    }
  });

  it('fails the whole load when the own journal cannot be read', async () => {
    const entries = new MemoryEntries();
    entries.entries.set('journals/own.loro', new Uint8Array());
    entries.failing.add('journals/own.loro');
    await expect(WritingJournals.load('book', { id: 'own', mine: ['own'] }, entries)).rejects.toContain('no entry');
  });
});
