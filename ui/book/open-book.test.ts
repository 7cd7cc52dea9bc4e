import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Editor, type TextBlock, createRegion } from '../editor';
import type { BookEntry } from '../lib/core';
import { createBookEditor } from './book-editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { markCreated, readStoredCaret } from './app-data';
import { OpenBook } from './open-book.svelte';
import { FakeBookCore, gate, sessionStandIn } from './testing/fake-core';

const ID = '6b0c7a52-3f1e-4d0a-9c1b-2e5f8a7d4c30';
const entry: BookEntry = {
  id: ID,
  path: '/books/Le Grand Hiver.velnor',
  manifest: { format: 1, id: ID, title: 'Le Grand Hiver', schema: 3, createdAt: '2026-01-01T00:00:00.000Z' },
  missing: false,
  tooNew: false,
};

function bookSnapshot(texts: string[], marked = true): Uint8Array {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  for (const t of texts) (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, t);
  editor.doc.commit();
  if (marked) markCreated(editor.doc, '0.3.3');
  const bytes = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return bytes;
}


const fakeSession = () => sessionStandIn();
const fakeGoals = () => ({ load: () => {}, stop: () => {} });
const app = { identity: { id: () => Promise.resolve('a'.repeat(32)) } } as never;

function makeBook(core: FakeBookCore) {
  return new OpenBook(app, entry, {
    api: core,
    now: () => Date.now(),
    session: fakeSession,
    goals: fakeGoals,
    versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
  });
}

function type(editor: Editor, text: string): void {
  const block = editor.edits.insertPending('paragraph') as TextBlock;
  block.text.insert(0, text);
  editor.doc.commit();
}

// A new book starts with one empty paragraph.
const texts = (editor: Editor) => editor.children.map((b) => b.textBehaviour?.string).filter((t) => t !== '');

/** Lets the promise chains of the journal queue and the saves run. */
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

describe('OpenBook', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-12-18T10:00:00Z') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function opened(core: FakeBookCore): Promise<OpenBook> {
    const book = makeBook(core);
    await book.open();
    await settle();
    // The region types written at opening are a first change: let it save.
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    return book;
  }

  it('goes pending, saving, saved after one change and trims what was appended', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    const saves = core.saves.length;
    expect(book.status).toBe('saved');
    expect(core.journal).toEqual([]);
    type(book.editor!, 'Marthe attendait.');
    type(book.editor!, 'Le train était en retard.');
    expect(book.status).toBe('pending');
    await settle();
    expect(core.journal).toHaveLength(2);
    const hold = (core.saveGate = gate());
    await vi.advanceTimersByTimeAsync(1999);
    expect(core.saves.length).toBe(saves);
    await vi.advanceTimersByTimeAsync(1);
    expect(book.status).toBe('saving');
    hold.open();
    await settle();
    expect(book.status).toBe('saved');
    expect(core.saves.length).toBe(saves + 1);
    expect(core.trims.at(-1)).toBe(2);
    expect(core.journal).toEqual([]);
    expect(book.journaled).toBe(0);
    const last = core.saves.at(-1)!.manifest;
    expect(last).toMatchObject({ id: ID, title: 'Le Grand Hiver', schema: 3, format: 1, words: 9, lastSentence: 'Le train était en retard.' });
    expect(last.writtenBy).toEqual({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' });
  });

  it('saves at the first change 30 s after the oldest unsaved one while changes keep coming', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    const saves = core.saves.length;
    const savedAt: number[] = [];
    for (let s = 0; s <= 31; s++) {
      type(book.editor!, `mot ${s}`);
      await settle();
      if (core.saves.length > saves + savedAt.length) savedAt.push(s);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(savedAt).toEqual([30]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(core.saves.length).toBe(saves + 2);
    expect(core.journal).toEqual([]);
  });

  it('replays a crash journal of 3 records, saves 2 s after opening and trims them', async () => {
    const snapshot = bookSnapshot(['Il pleuvait.']);
    const earlier = createBookEditor(snapshot, RegionTypes.fromTemplate());
    const records: Uint8Array[] = [];
    earlier.doc.subscribeLocalUpdates((u) => records.push(u));
    for (const t of ['un', 'deux', 'trois']) type(earlier, t);
    earlier.destroy();
    const core = new FakeBookCore(entry, snapshot);
    core.journal = records;
    const book = makeBook(core);
    await book.open();
    expect(texts(book.editor!)).toEqual(['Il pleuvait.', 'un', 'deux', 'trois']);
    expect(book.status).toBe('pending');
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(core.saves).toHaveLength(1);
    // The three replayed records and the region types written at opening.
    expect(core.trims).toEqual([4]);
    expect(core.journal).toEqual([]);
  });

  it('opens the version it saved from the index saved with it, the journal written after that save included; another version reads its tree', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.', 'Le train était en retard.']));
    const first = await opened(core);
    type(first.editor!, 'Marthe attendait.');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    const saved = core.files.get('index/manuscript.json');
    expect(saved).toBeDefined();
    // Written after that save, then the book was not saved again (a crash).
    type(first.editor!, 'Une nuit passa.');
    await settle();
    first.release();
    expect(core.journal).toHaveLength(1);

    const again = makeBook(core);
    const exports = vi.spyOn(LoroDoc.prototype, 'export');
    await again.open();
    // The editor takes the document the journal was read into: no snapshot of the whole book is made for it.
    expect(exports.mock.calls.filter(([mode]) => mode.mode === 'snapshot')).toEqual([]);
    exports.mockRestore();
    const editor = again.editor!;
    expect(texts(editor)).toEqual(['Il pleuvait.', 'Le train était en retard.', 'Marthe attendait.', 'Une nuit passa.']);
    // Taken from the index: the counts of the saved blocks are known before anything read
    // a text, the one written after the save is counted when read.
    const ids = editor.index.childIds('').filter((id) => editor.index.typeOf(id) === 'paragraph');
    // (A new book's first, empty paragraph comes first.)
    expect(ids.map((id) => editor.wordCounts.known(id))).toEqual([0, 2, 5, 2, undefined]);
    expect(editor.wordCounts.total).toBe(12);
    expect(editor.wordCounts.known(ids[4])).toBe(3);
    again.release();

    // An index of another version (the book saved since by a program that wrote none).
    core.snapshot = bookSnapshot(['Autre chose.']);
    core.journal = [];
    const other = makeBook(core);
    await other.open();
    expect(texts(other.editor!)).toEqual(['Autre chose.']);
    expect(other.editor!.wordCounts.known(other.editor!.index.childIds('')[0])).toBeUndefined();
    other.release();
  });

  it('gives the closed book’s document and undo history back at release; the book opened again saves every change', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const first = await opened(core);
    type(first.editor!, 'Marthe attendait.');
    await first.flush();
    const { doc, history } = first.editor!;
    const undoManager = history.manager;
    first.release();
    // Freed, not left for the collector: what is freed can no longer be read.
    expect(() => doc.frontiers()).toThrow();
    expect(() => undoManager.canUndo()).toThrow();
    // A second release (a failed opening released, then the library's) frees nothing twice.
    expect(() => first.release()).not.toThrow();

    const again = makeBook(core);
    await again.open();
    type(again.editor!, 'Une nuit passa.');
    await again.flush();
    again.release();
    const saved = makeBook(core);
    await saved.open();
    expect(texts(saved.editor!)).toEqual(['Il pleuvait.', 'Marthe attendait.', 'Une nuit passa.']);
    expect(core.journal).toEqual([]);
    saved.release();
  });

  it("takes its places' types from the index saved with it, but a place retyped after that save opens with its new type", async () => {
    const core = new FakeBookCore(entry, bookSnapshot([]));
    const first = await opened(core);
    const e = first.editor!;
    createRegion(e, 'chapter', null, 0);
    createRegion(e, 'chapter', null, 1);
    e.doc.commit();
    expect(e.regions.list.map((r) => r.type)).toEqual(['chapter', 'chapter']);
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    const saved = JSON.parse(new TextDecoder().decode(core.files.get('index/manuscript.json')));
    expect(saved.details.regionType.nodes).toHaveLength(4);
    // Retyped after that save, then the book was not saved again (a crash).
    e.tree.getNodeByID(e.regions.list[1].id as never)!.data.set('regionType', 'prologue');
    e.doc.commit();
    await settle();
    first.release();
    expect(core.journal).toHaveLength(1);

    const again = makeBook(core);
    await again.open();
    expect(again.editor!.regions.list.map((r) => r.type)).toEqual(['chapter', 'prologue']);
    again.release();
  });

  it('reads the book, its journal and its writing journals while the engine loads, and builds the editor only once it is loaded', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const loading = gate();
    const steps: string[] = [];
    const book = new OpenBook(app, entry, {
      api: core,
      session: () => sessionStandIn({ readJournals: async () => void steps.push('journals'), load: async () => void steps.push('load') }),
      goals: fakeGoals,
      versions: async () => ({ velnor: '0.3.3', kelto: '0.1.9', loro: '1.17.1' }),
      crdt: () => loading.promise,
    });
    const opening = book.open();
    await settle();
    // What the last save wrote of the manuscript's tree, and which files the book holds, are read with the book.
    expect(core.log).toEqual([`book_entry_read index/manuscript.json`, 'book_entry_names assets', 'book_entry_names journals', `book_open ${ID}`, `journal_read ${ID}`]);
    expect(book.editor).toBeNull();
    expect(steps).toEqual(['journals']);
    loading.open();
    await opening;
    expect(texts(book.editor!)).toEqual(['Il pleuvait.']);
    expect(steps).toEqual(['journals', 'load']);
  });

  it('fails an opening whose engine could not be loaded, with nothing left open', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = new OpenBook(app, entry, { api: core, session: fakeSession, goals: fakeGoals, crdt: () => Promise.reject(new Error('no engine')) });
    await expect(book.open()).rejects.toThrow('no engine');
    expect(book.editor).toBeNull();
    expect(core.saves).toEqual([]);
  });

  it('keeps a change made during a save out of its trim and saves again', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    type(book.editor!, 'un');
    await settle();
    const hold = (core.saveGate = gate());
    await vi.advanceTimersByTimeAsync(2000);
    expect(book.status).toBe('saving');
    type(book.editor!, 'deux');
    await settle();
    hold.open();
    await settle();
    expect(book.status).toBe('pending');
    expect(core.trims.at(-1)).toBe(1);
    expect(core.journal).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(book.status).toBe('saved');
    expect(core.trims.at(-1)).toBe(1);
    expect(core.journal).toEqual([]);
  });

  it('takes the trim count off when the trim is queued, so two saves never trim a record twice', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    core.trims = [];
    type(book.editor!, 'un');
    type(book.editor!, 'deux');
    await settle();
    // Appends hang: the first save's trim waits behind the third append.
    const appends = (core.appendGate = gate());
    type(book.editor!, 'trois');
    await book.save();
    expect(book.journaled).toBe(0);
    type(book.editor!, 'quatre');
    await book.save();
    appends.open();
    core.appendGate = null;
    await settle();
    // The first trim took its 2 records off at once: the second save, whose
    // own appends had not ended, counted none of them again.
    expect(core.trims).toEqual([2]);
    expect(core.journal).toHaveLength(2);
    expect(book.journaled).toBe(2);
    type(book.editor!, 'cinq');
    await book.save();
    await settle();
    expect(core.trims).toEqual([2, 3]);
    expect(core.journal).toEqual([]);
  });

  it('gives the count of a failed trim back for the next trim', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    core.failTrim = 'disk: the journal could not be trimmed';
    type(book.editor!, 'un');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(book.journaled).toBe(1);
    core.failTrim = null;
    type(book.editor!, 'deux');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(core.trims.at(-1)).toBe(2);
    expect(core.journal).toEqual([]);
  });

  it('reports a failed save as an error; the next change saves although the last failed', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const book = await opened(core);
    const saves = core.saves.length;
    core.failSave = 'disk: no space left';
    type(book.editor!, 'un');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(book.status).toBe('error');
    expect(book.lastError).toBe('disk: no space left');
    expect(core.journal).toHaveLength(1);
    core.failSave = null;
    type(book.editor!, 'deux');
    expect(book.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(book.status).toBe('saved');
    expect(book.lastError).toBeNull();
    expect(core.saves.length).toBe(saves + 1);
    expect(core.journal).toEqual([]);
  });

  describe('when the disk refuses the book file, the crash journal or both', () => {
    const failing = 'disk: No space left on device';
    const saveIn = async (ms = 2000) => {
      await vi.advanceTimersByTimeAsync(ms);
      await settle();
    };
    const cases: Array<[string, (book: OpenBook, core: FakeBookCore) => Promise<void>, number | null]> = [
      [
        'the journal keeps what the book file refuses: a close loses nothing',
        async (book, core) => {
          core.failSave = failing;
          type(book.editor!, 'Marthe attendait sous la pluie.');
          await saveIn();
          expect(book.status).toBe('error');
        },
        null,
      ],
      [
        'both refused: every word typed since is at stake',
        async (book, core) => {
          core.failSave = core.failAppend = failing;
          type(book.editor!, 'Marthe attendait.');
          type(book.editor!, 'Le train était en retard.');
          await saveIn();
        },
        7,
      ],
      [
        'text typed and deleted again is not counted',
        async (book, core) => {
          core.failSave = core.failAppend = failing;
          type(book.editor!, 'Marthe attendait sous la pluie.');
          const block = book.editor!.children.at(-1) as TextBlock;
          block.text.delete(7, 17);
          book.editor!.doc.commit();
          await saveIn();
        },
        4,
      ],
      [
        'a journal that takes appends again after refusing one cannot bring that one back',
        async (book, core) => {
          core.failSave = core.failAppend = failing;
          type(book.editor!, 'un deux');
          await settle();
          core.failAppend = null;
          type(book.editor!, 'trois');
          await saveIn();
          expect(core.journal).toHaveLength(1);
        },
        3,
      ],
      [
        'a save after the refused appends holds them',
        async (book, core) => {
          core.failAppend = failing;
          type(book.editor!, 'un deux');
          await saveIn();
          expect(book.status).toBe('saved');
        },
        null,
      ],
      [
        'a refused append of a change that a save already holds loses nothing',
        async (book, core) => {
          const held = (core.appendGate = gate());
          type(book.editor!, 'un deux');
          await saveIn();
          expect(book.status).toBe('saved');
          core.failAppend = failing;
          held.open();
          await settle();
        },
        null,
      ],
    ];
    it.each(cases)('%s', async (_name, scenario, words) => {
      const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
      const book = await opened(core);
      await scenario(book, core);
      expect(await book.wordsAtStake()).toBe(words);
      expect(book.unsaved.atStake).toBe(words !== null);
    });

    it('tries a failed save again by itself, waiting longer each time, until the disk has room; then saves at once again', async () => {
      const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
      const book = await opened(core);
      const tries: number[] = [];
      const save = core.saveBook;
      core.saveBook = (...args) => {
        tries.push(Date.now());
        return save(...args);
      };
      core.failSave = failing;
      type(book.editor!, 'La lumière tournait.');
      await saveIn();
      expect(book.status).toBe('error');
      await saveIn(2000 + 4000 + 8000 + 16000 + 30000 + 30000);
      expect(tries.slice(1).map((at, i) => at - tries[i]!)).toEqual([2000, 4000, 8000, 16000, 30000, 30000]);
      expect(book.status).toBe('error');
      // Room again, and no key pressed: the next try saves.
      core.failSave = null;
      await saveIn(29_999);
      expect(book.status).toBe('error');
      await saveIn(1);
      expect(book.status).toBe('saved');
      expect(core.saves.at(-1)!.manifest.words).toBe(5);
      const saved = tries.length;
      await saveIn(120_000);
      expect(tries).toHaveLength(saved);
      // A later failure starts again from the shortest wait; a released book tries nothing more.
      core.failSave = failing;
      type(book.editor!, 'Fin.');
      await saveIn();
      await saveIn(2000);
      expect(tries).toHaveLength(saved + 2);
      book.release();
      await saveIn(120_000);
      expect(tries).toHaveLength(saved + 2);
    });
  });

  it('opens from the records that import when some are refused, keeps the journal aside first and says so', async () => {
    const snapshot = bookSnapshot(['Il pleuvait.']);
    const earlier = createBookEditor(snapshot, RegionTypes.fromTemplate());
    const records: Uint8Array[] = [];
    earlier.doc.subscribeLocalUpdates((u) => records.push(u));
    type(earlier, 'un');
    type(earlier, 'deux');
    earlier.destroy();
    const torn = records[1].slice(0, records[1].length - 2);
    const journal = [records[0], new Uint8Array(), torn, new Uint8Array([9, 9, 9])];
    for (const failKeep of [null, 'disk: read-only']) {
      const core = new FakeBookCore(entry, snapshot);
      core.journal = journal.map((r) => r.slice());
      core.failKeepAside = failKeep;
      const book = makeBook(core);
      await book.open();
      expect(texts(book.editor!)).toEqual(['Il pleuvait.', 'un']);
      expect(book.notice).toBe('journalKept');
      await vi.advanceTimersByTimeAsync(2000);
      await settle();
      expect(core.saves).toHaveLength(1);
      expect(book.status).toBe('saved');
      if (failKeep === null) {
        // The copy holds every record as read, and the save's trim drops them all.
        expect(core.keptAside).toEqual([journal]);
        expect(core.journal).toEqual([]);
      } else {
        // Without a copy nothing is trimmed: the records stay for a later look.
        expect(core.journal.slice(0, 4)).toEqual(journal);
        expect(core.trims).toEqual([]);
      }
    }
  });

  it('tells the writer when the core kept a damaged end of the journal aside', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    core.readKept = `${ID}.kept-20261218T100000Z.journal`;
    const book = makeBook(core);
    await book.open();
    expect(book.notice).toBe('journalKept');
    const fine = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    const calm = makeBook(fine);
    await calm.open();
    expect(calm.notice).toBeNull();
  });

  it('opens from its file when the journal cannot be read, says so, and never trims that journal', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.']));
    core.failRead = 'disk: "/data/journal/x.journal" is not a regular file';
    const book = makeBook(core);
    await book.open();
    expect(texts(book.editor!)).toEqual(['Il pleuvait.']);
    expect(book.notice).toBe('journalUnread');
    type(book.editor!, 'un');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(core.saves).toHaveLength(1);
    expect(book.status).toBe('saved');
    expect(core.trims).toEqual([]);
  });

  it('migrates a schema-1 book after keeping a copy, and saves it at once', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.'], false));
    const book = makeBook(core);
    await book.open();
    const reads = core.log.filter((line) => !line.startsWith('book_entry_names'));
    expect(reads.slice(0, 4)).toEqual([`book_entry_read index/manuscript.json`, `book_open ${ID}`, `journal_read ${ID}`, `book_keep_before_format ${ID} 1`]);
    expect(core.saves).toHaveLength(1);
    expect(core.saves[0].manifest.schema).toBe(3);

    const failing = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.'], false));
    failing.failKeep = 'disk: the backups folder is read-only';
    await expect(makeBook(failing).open()).rejects.toThrow(
      'A copy of the book could not be kept before updating it, so it was not updated: disk: the backups folder is read-only',
    );
    expect(failing.saves).toEqual([]);
  });

  it('opened again after the page stopped, takes the caret the writer had, not the one the last save stored', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.', 'Marthe attendait.']));
    const first = await opened(core);
    const [one, two] = first.editor!.children;
    first.caret = { block: one.node.data.get('uid') as string, offset: 2 };
    await first.flush();
    first.release();
    core.snapshot = core.saves.at(-1)!.snapshot;
    const resumed = { block: two.node.data.get('uid') as string, offset: 7 };
    const again = makeBook(core);
    again.resumeCaret = resumed;
    await again.open();
    expect(again.caret).toEqual(resumed);
    expect(again.storedCaret).toEqual({ block: one.node.data.get('uid'), offset: 2 });
    const plain = makeBook(core);
    await plain.open();
    expect(plain.caret).toEqual({ block: one.node.data.get('uid'), offset: 2 });
  });

  it('flushes only when something is unsaved; a moved caret alone is stored and saved', async () => {
    const core = new FakeBookCore(entry, bookSnapshot(['Il pleuvait.', 'Marthe attendait.']));
    const book = await opened(core);
    const saves = core.saves.length;
    await book.flush();
    expect(core.saves.length).toBe(saves);
    const second = book.editor!.children[1];
    book.caret = { block: second.node.data.get('uid') as string, offset: 3 };
    await book.flush();
    await settle();
    expect(core.saves.length).toBe(saves + 1);
    expect(core.saves.at(-1)!.manifest.caret).toEqual(book.caret);
    expect(readStoredCaret(book.editor!.doc)).toEqual(book.caret);
    expect(core.journal).toEqual([]);
  });
});
