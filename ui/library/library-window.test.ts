// The library window's state as the writer drives it: keys in both views, the
// operations on a book and what their failures show, the trash's undo toast and the
// notes on the window's clock. The library model is the real one, over a core that
// keeps its books and trash in memory.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookEntry, PendingImportMeta, TrashEntry } from '../lib/core';
import { t } from '../lib/i18n/lookup';
import { BookError } from '../book/book-error';
import type { OpenBook } from '../book/open-book.svelte';
import { LibraryModel, type LibraryCommands } from './library.svelte';
import { pileEngine } from './pile/settings';
import { LibraryWindowModel, noteMs, toastMs, type KeyPress, type LibraryWindowApp, type LibraryWindowScreen } from './library-window.svelte';

const at = (id: string, hour: number, extra: Partial<BookEntry> = {}): BookEntry => ({
  id,
  path: `/books/${id}.velnor`,
  manifest: { format: 1, id, title: `Livre ${id}`, updatedAt: `2026-12-18T${String(hour).padStart(2, '0')}:00:00Z` },
  missing: false,
  tooNew: false,
  ...extra,
});

/** The core's library in memory: books, trash and stored imports, each command logged; `failing` names the commands that fail. */
function memoryCore(books: BookEntry[], pending: PendingImportMeta[] = []) {
  const state = { books: [...books], trash: [] as TrashEntry[], pending: [...pending] };
  const calls: string[] = [];
  const failing = new Set<string>();
  const step = (name: string) => {
    calls.push(name);
    if (failing.has(name.split(' ')[0])) throw new Error(`disk: ${name.split(' ')[0]} failed`);
  };
  const api = {
    libraryFolder: async () => '/home/m/Documents/Velnor',
    listBooks: async () => state.books.map((b) => ({ ...b })),
    listTrash: async () => [...state.trash],
    listPendingImports: async () => [...state.pending],
    renameBook: async (id: string, title: string) => {
      step(`rename ${id} ${title}`);
      const book = state.books.find((b) => b.id === id)!;
      book.manifest = { ...book.manifest, title };
      return { ...book };
    },
    duplicateBook: async (id: string, title: string) => {
      step(`duplicate ${id}`);
      const copy = at(`${id}2`, 23, {});
      copy.manifest.title = title;
      state.books.push(copy);
      return copy;
    },
    trashBook: async (id: string) => {
      step(`trash ${id}`);
      const book = state.books.find((b) => b.id === id)!;
      state.books = state.books.filter((b) => b.id !== id);
      state.trash.push({ id, manifest: book.manifest, daysLeft: 30, trashedAt: '2026-12-18T12:00:00Z' } as unknown as TrashEntry);
      return null;
    },
    restoreBook: async (id: string) => {
      step(`restore ${id}`);
      const entry = state.trash.find((e) => e.id === id)!;
      state.trash = state.trash.filter((e) => e.id !== id);
      const book = { ...at(id, 12), manifest: entry.manifest };
      state.books.push(book);
      return book;
    },
    emptyTrash: async () => {
      step('empty');
      state.trash = [];
      return null;
    },
    loadPendingImport: async (id: string) => (step(`load ${id}`), { raw: new Uint8Array([7, 7]) }),
    dropPendingImport: async (id: string) => {
      step(`drop ${id}`);
      state.pending = state.pending.filter((p) => p.id !== id);
      return null;
    },
    putBackPendingImport: async (raw: Uint8Array) => {
      step(`put back ${raw.join(',')}`);
      state.pending = [...pending];
      return null;
    },
    revealBook: async (id: string) => (step(`reveal ${id}`), null),
    onLibraryChanged: () => () => {},
    onOpenedElsewhere: () => () => {},
    onImportOpenedElsewhere: () => () => {},
  } as unknown as LibraryCommands;
  return { api, calls, failing };
}

/** The view's side: where the focus went, the picker opened, the pile lifted. */
function screenLog() {
  const focus: string[] = [];
  const asked: string[] = [];
  let typing = false;
  const screen: LibraryWindowScreen = {
    focusStage: () => void focus.push('stage'),
    focusTitle: () => void focus.push('title'),
    focusRename: () => void focus.push('rename'),
    typing: () => typing,
    choose: () => void asked.push('picker'),
    moveHighlight: () => {},
    liftPile: () => (asked.push('lift'), true),
  };
  return { screen, focus, asked, setTyping: (value: boolean) => (typing = value) };
}

function importsIdle() {
  const imports = {
    active: false,
    phase: 'idle',
    title: '',
    cancel: vi.fn(() => void Object.assign(imports, { active: false, phase: 'idle' })),
    fromFile: vi.fn(async () => {}),
    fromPath: vi.fn(async () => {}),
    fromPaste: vi.fn(async () => {}),
    review: vi.fn(async () => true),
    resume: vi.fn(async () => {}),
  };
  return imports;
}

/** A window over books a (newest), b and c, on the first book, and what it did. */
async function windowOver(books = [at('a', 11), at('b', 10), at('c', 9)], pending: PendingImportMeta[] = []) {
  const core = memoryCore(books, pending);
  const opened: string[] = [];
  let opening: (id: string) => Promise<void> = async () => {};
  const library = new LibraryModel({} as never, {
    api: core.api,
    makeBook: (_app, entry) =>
      ({ entry, id: entry.id, open: () => (opened.push(entry.id), opening(entry.id)), flush: async () => {}, release: () => {} }) as unknown as OpenBook,
  });
  await library.load();
  const updater = { check: vi.fn(async () => 'none' as const), version: '' };
  const app = {
    library,
    imports: importsIdle(),
    updater,
    feedback: { reportProblem: vi.fn(async () => {}) },
    i18n: { relative: (iso: string) => `at ${iso.slice(11, 16)}` },
  } satisfies LibraryWindowApp;
  const model = new LibraryWindowModel(app);
  const view = screenLog();
  model.mount(view.screen);
  view.focus.length = 0;
  return { model, app, core, view, opened, openWith: (fn: (id: string) => Promise<void>) => (opening = fn) };
}

/** Lets the model's awaited steps (the core's answers, the page's ticks) run. */
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
}

const plainKey = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({ key, mod: false, plain: true, inText: false, onStage: true, ...extra });
const modKey = (key: string, extra: Partial<KeyPress> = {}): KeyPress => plainKey(key, { mod: true, plain: false, ...extra });

const chosenTitle = (model: LibraryWindowModel) => (model.row > 0 ? model.items[model.row - 1]?.manifest.title : null);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the library window: keys', () => {
  it('starts on the newest book, or on the new book’s row with its title field when there is none', async () => {
    expect((await windowOver()).model.row).toBe(1);
    const empty = new LibraryWindowModel((await windowOver([])).app);
    const view = screenLog();
    empty.mount(view.screen);
    expect([empty.row, view.focus]).toEqual([0, ['stage', 'title']]);
  });

  it('is on its starting row from its making, so the window is first drawn on it', async () => {
    const { app } = await windowOver();
    const cases = [
      { books: true, importing: false, row: 1 },
      { books: true, importing: true, row: 0 },
      { books: false, importing: false, row: 0 },
    ];
    const empty = (await windowOver([])).app.library;
    const made = cases.map(({ books, importing }) => new LibraryWindowModel({ ...app, library: books ? app.library : empty, imports: { ...importsIdle(), active: importing } }).row);
    expect(made).toEqual(cases.map((c) => c.row));
  });

  it.each([
    ['down to the next book', 1, plainKey('ArrowDown'), 2, 'stage'],
    ['down past the last book stays on it', 3, plainKey('ArrowDown'), 3, 'stage'],
    ['up from the first book to the new book’s row', 1, plainKey('ArrowUp'), 0, 'title'],
    ['up from the new book’s row stays there', 0, plainKey('ArrowUp'), 0, 'title'],
    ['Escape from the new book’s row to the first book', 0, plainKey('Escape'), 1, 'stage'],
    ['the new-book key to the new book’s row', 2, plainKey(t.library.newBookKey.toLowerCase()), 0, 'title'],
  ])('in the books: %s', async (_name, from, key, row, focus) => {
    const { model, view } = await windowOver();
    await model.select(from);
    view.focus.length = 0;
    expect(model.key(key)).toBe(true);
    await settle();
    expect(model.row).toBe(row);
    expect(view.focus).toEqual([focus]);
  });

  it.each([
    ['a key the list has no use for', plainKey('x')],
    ['the new-book key with a modifier', plainKey(t.library.newBookKey, { plain: false, mod: true })],
    ['F2 typed in a field', plainKey('F2', { inText: true })],
    ['Delete typed in a field', plainKey('Delete', { inText: true })],
    ['Enter away from the list and its fields', plainKey('Enter', { onStage: false })],
    ['the undo chord with no toast', modKey('z')],
  ])('leaves to the page %s', async (_name, key) => {
    const { model, core } = await windowOver();
    expect(model.key(key)).toBe(false);
    await settle();
    expect([model.row, model.renaming, core.calls]).toEqual([1, null, []]);
  });

  it('opens the file picker with the import key, and stops an import under way with Escape', async () => {
    const { model, app, view } = await windowOver();
    expect(model.key(plainKey(t.import.openKey.toLowerCase()))).toBe(true);
    expect(view.asked).toEqual(['picker']);
    Object.assign(app.imports, { active: true, phase: 'ready' });
    model.draft = 'Brouillon';
    expect(model.key(plainKey('Escape'))).toBe(true);
    expect(app.imports.cancel).toHaveBeenCalledOnce();
    expect(model.draft).toBe('');
  });

  it.each([
    ['down past the last book stays on it', 2, plainKey('ArrowDown'), 'trash', 2],
    ['up from the first book stays on it', 1, plainKey('ArrowUp'), 'trash', 1],
    ['Escape goes back to the books, on the first', 1, plainKey('Escape'), 'books', 1],
    ['Backspace goes back to the books', 2, plainKey('Backspace'), 'books', 1],
  ])('in the trash: %s', async (_name, from, key, shown, row) => {
    const { model } = await windowOver();
    for (const id of ['b', 'c']) await model.app.library.trash(id);
    await model.switchView('trash');
    await model.select(from);
    expect(model.key(key)).toBe(true);
    await settle();
    expect([model.view, model.row]).toEqual([shown, row]);
  });

  it('in the trash, Escape first takes back a confirmation of emptying it; Backspace in a field is the field’s', async () => {
    const { model } = await windowOver();
    await model.app.library.trash('b');
    await model.switchView('trash');
    model.confirming = true;
    expect(model.key(plainKey('Escape'))).toBe(true);
    expect([model.view, model.confirming]).toEqual(['trash', false]);
    expect(model.key(plainKey('Backspace', { inText: true }))).toBe(false);
    expect(model.key(plainKey('Delete'))).toBe(false);
  });
});

describe('the library window: operations', () => {
  it('makes the book of the typed title with Return, chooses its row and gives the keys to the list', async () => {
    const { model, app, view } = await windowOver();
    const create = vi.spyOn(app.library, 'create').mockImplementation(async (title) => {
      const entry = { ...at('n', 12), manifest: { ...at('n', 12).manifest, title } };
      app.library.books = [...app.library.books, entry];
      return entry;
    });
    await model.select(0);
    model.typeTitle('  Le Grand Hiver ');
    view.focus.length = 0;
    expect(model.key(plainKey('Enter', { inText: true, onStage: false }))).toBe(true);
    await settle();
    expect(create).toHaveBeenCalledWith('Le Grand Hiver');
    expect([chosenTitle(model), model.draft, view.focus]).toEqual(['Le Grand Hiver', '', ['stage']]);
  });

  it('makes nothing of a blank title, and keeps the title typed when the core cannot make the book', async () => {
    const { model, app, view } = await windowOver();
    const create = vi.spyOn(app.library, 'create').mockRejectedValue(new Error('disk: the library folder is read-only'));
    await model.select(0);
    model.typeTitle('   ');
    view.focus.length = 0;
    await model.activate();
    expect([create.mock.calls.length, view.focus]).toEqual([0, ['title']]);
    model.typeTitle('Le Grand Hiver');
    await model.activate();
    expect([model.failure, model.draft, model.row]).toEqual(['disk: the library folder is read-only', 'Le Grand Hiver', 0]);
  });

  it('reads the chosen book while the pile lifts and shows it only once the pause is over, its failure likewise', async () => {
    const { model, view, opened, openWith } = await windowOver();
    const library = model.app.library;
    model.key(plainKey('Enter'));
    await settle();
    // Read at once, the book waits for the pile's pause to end before it replaces the window.
    expect([view.asked, opened, library.open]).toEqual([['lift'], ['a'], null]);
    await vi.advanceTimersByTimeAsync(pileEngine.openDelay * 1000 - 1);
    expect(library.open).toBe(null);
    await vi.advanceTimersByTimeAsync(1);
    expect(library.open?.id).toBe('a');

    // A read that outlasts the pause shows the book once it is read.
    await library.closeBook();
    let finish = () => {};
    openWith(() => new Promise<void>((resolve) => (finish = resolve)));
    await model.select(2);
    const slow = model.activate();
    await vi.advanceTimersByTimeAsync(1000);
    expect(library.open).toBe(null);
    finish();
    await slow;
    expect(library.open?.id).toBe('b');

    // A read that fails during the pause says so once the pause is over, not before: the
    // failure line, or the row of a book that does not open.
    await library.closeBook();
    const failures: [failure: Error, shown: [line: string | null, failedRow: boolean]][] = [
      [new Error('the core did not answer'), ['the core did not answer', false]],
      [new BookError('Step 1>2 failed'), [null, true]],
    ];
    await model.select(3);
    for (const [failure, shown] of failures) {
      openWith(async () => {
        throw failure;
      });
      const failing = model.activate();
      await settle();
      expect([opened.at(-1), model.failure, library.failed.has('c')]).toEqual(['c', null, false]);
      await vi.advanceTimersByTimeAsync(pileEngine.openDelay * 1000);
      await failing;
      expect([model.failure, library.failed.has('c'), library.open]).toEqual([...shown, null]);
    }
  });

  it('opens the chosen book after the pile’s nudge; a failed opening shows its line, a book failing again says so', async () => {
    const { model, view, opened, openWith } = await windowOver();
    model.key(plainKey('Enter'));
    await settle();
    expect(view.asked).toEqual(['lift']);
    await vi.runAllTimersAsync();
    expect(opened).toEqual(['a']);

    await model.app.library.closeBook();
    openWith(async () => {
      throw new Error('the core did not answer');
    });
    await model.select(2);
    const opening = model.activate();
    await vi.runAllTimersAsync();
    await opening;
    expect([model.failure, model.note]).toEqual(['the core did not answer', null]);

    openWith(async () => {
      throw new BookError('Step 1>2 failed');
    });
    for (let attempt = 0; attempt < 2; attempt++) {
      const again = model.activate();
      await vi.advanceTimersByTimeAsync(1000); // the pile's pause, not the note's time
      await again;
    }
    expect([model.failure, model.note, model.app.library.failed.has('b')]).toEqual([null, t.library.failedAgain, true]);
  });

  it('renames to the new title, and leaves the title as it was when the field is emptied or unchanged', async () => {
    const { model, core, view } = await windowOver();
    await model.select(2);
    expect(model.key(plainKey('F2'))).toBe(true);
    await settle();
    expect([model.renaming, model.renameText, view.focus.at(-1)]).toEqual(['b', 'Livre b', 'rename']);
    for (const text of ['   ', 'Livre b']) {
      await model.startRename(model.items[1]);
      model.renameText = text;
      await model.commitRename();
    }
    expect(core.calls).toEqual([]);
    await model.startRename(model.items[1]);
    model.renameText = ' La Neige ';
    await model.commitRename();
    expect(core.calls).toEqual(['rename b La Neige']);
    expect([model.renaming, chosenTitle(model), view.focus.at(-1)]).toEqual([null, 'La Neige', 'stage']);
  });

  it('refuses to trash the open book and a book of a newer Velnor, which gets a note instead', async () => {
    const { model, app, core } = await windowOver([at('a', 11), at('new', 10, { tooNew: true })]);
    await app.library.openBook('a');
    await model.trash(model.items[0]);
    expect(model.key(plainKey('ArrowDown'))).toBe(true);
    await settle();
    expect(model.key(plainKey('Delete'))).toBe(true);
    await settle();
    expect([core.calls, model.toast, model.note]).toEqual([[], null, t.library.tooNewRefused]);
  });

  it('asks for an update from a book of a newer Velnor and notes what was found', async () => {
    const { model, app } = await windowOver([at('new', 10, { tooNew: true })]);
    app.updater.check.mockResolvedValueOnce('found' as never);
    app.updater.version = '0.9.0';
    await model.activate();
    expect(model.note).toBe(t.library.updateFound('0.9.0', 'Livre new'));
    app.updater.check.mockResolvedValueOnce('failed' as never);
    await model.activate();
    expect(model.note).toBe(t.library.updateFailed);
  });

  it('duplicates onto the copy’s row; a reveal that fails is on the failure line and closes the menu', async () => {
    const { model, core } = await windowOver();
    await model.duplicate(model.items[0]);
    expect(chosenTitle(model)).toBe(t.library.copyTitle('Livre a'));
    core.failing.add('reveal');
    model.openMenu(model.items[0]);
    expect(model.menu).toBe(model.items[0].id);
    await model.reveal(() => model.app.library.reveal('a'));
    expect([model.menu, model.failure]).toEqual([null, 'disk: reveal failed']);
  });

  it('empties the trash once confirmed, and keeps it when the core cannot', async () => {
    const { model, core } = await windowOver();
    await model.app.library.trash('c');
    await model.switchView('trash');
    core.failing.add('empty');
    model.confirming = true;
    await model.emptyTrash();
    expect([model.confirming, model.items.length, model.failure]).toEqual([false, 1, 'disk: empty failed']);
    core.failing.clear();
    await model.emptyTrash();
    expect([model.items.length, model.row, model.failure]).toEqual([0, 0, null]);
  });
});

describe('the library window: the undo toast and the notes', () => {
  it('trashes the chosen book with Delete, names it in the toast, and brings it back with the undo chord', async () => {
    const { model, core } = await windowOver();
    await model.select(2);
    expect(model.key(plainKey('Delete'))).toBe(true);
    await settle();
    expect(core.calls).toEqual(['trash b']);
    expect(model.toast).toEqual({ id: 'b', title: 'Livre b' });
    // The row stays in place: the next book takes it.
    expect(chosenTitle(model)).toBe('Livre c');
    expect(model.key(modKey('z', { inText: true }))).toBe(false);
    expect(model.key(modKey('z'))).toBe(true);
    await settle();
    expect(core.calls).toEqual(['trash b', 'restore b']);
    expect([model.toast, chosenTitle(model)]).toEqual([null, 'Livre b']);
  });

  it('trashing the last book chooses the one above it', async () => {
    const { model } = await windowOver();
    await model.select(3);
    await model.trash(model.items[2]);
    expect([model.row, chosenTitle(model)]).toEqual([2, 'Livre b']);
  });

  it('goes after six seconds, and the undo chord is the page’s again', async () => {
    const { model } = await windowOver();
    await model.trash(model.items[0]);
    await vi.advanceTimersByTimeAsync(toastMs - 1);
    expect(model.toast).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(model.toast).toBeNull();
    expect(model.key(modKey('z'))).toBe(false);
  });

  it('a second trashing replaces the toast with its own full time', async () => {
    const { model } = await windowOver();
    await model.trash(model.items[0]);
    await vi.advanceTimersByTimeAsync(toastMs - 1000);
    await model.trash(model.items[0]);
    await vi.advanceTimersByTimeAsync(toastMs - 1000);
    expect(model.toast).toEqual({ id: 'b', title: 'Livre b' });
  });

  it('an undo the core refuses is on the failure line, and the book stays in the trash', async () => {
    const { model, core, app } = await windowOver();
    await model.trash(model.items[0]);
    core.failing.add('restore');
    await model.undo();
    expect([model.toast, model.failure, app.library.trashed.map((e) => e.id)]).toEqual([null, 'disk: restore failed', ['a']]);
  });

  it('an import waiting in review is abandoned with its own toast, whose undo puts it back', async () => {
    const stored: PendingImportMeta = { id: 'p', title: 'Import p', fileName: 'a.docx', formatKey: 'docx', words: 10, points: 0, createdAt: '2026-12-18T12:00:00Z', updatedAt: '2026-12-18T12:00:00Z' };
    const { model, core } = await windowOver([at('a', 11)], [stored]);
    expect(model.items.map((e) => e.id)).toEqual(['p', 'a']);
    await model.trash(model.items[0]);
    expect(model.toast).toEqual({ id: 'p', title: 'Import p', abandoned: new Uint8Array([7, 7]) });
    expect(model.items.map((e) => e.id)).toEqual(['a']);
    await model.undo();
    expect(core.calls).toEqual(['load p', 'drop p', 'put back 7,7']);
    expect([model.items.map((e) => e.id), model.row]).toEqual([['p', 'a'], 1]);
  });

  it('switching to the trash takes the toast away', async () => {
    const { model } = await windowOver();
    await model.trash(model.items[0]);
    await model.switchView('trash');
    expect([model.toast, model.view, model.row]).toEqual([null, 'trash', 1]);
  });

  it('a note shows for its time, and a newer note gets the whole time again', async () => {
    const { model } = await windowOver();
    model.showNote('one');
    await vi.advanceTimersByTimeAsync(noteMs - 100);
    model.showNote('two');
    await vi.advanceTimersByTimeAsync(noteMs - 100);
    expect(model.note).toBe('two');
    await vi.advanceTimersByTimeAsync(100);
    expect(model.note).toBeNull();
  });
});

describe('the library window: the pointer and the import', () => {
  it('shows the hovered book after a rest on its row, and the chosen one again once the pointer leaves', async () => {
    const { model } = await windowOver();
    model.enterRow(3);
    expect(model.shownEntry?.id).toBe('a');
    await vi.advanceTimersByTimeAsync(140);
    expect(model.shownEntry?.id).toBe('c');
    model.leaveList();
    await vi.advanceTimersByTimeAsync(180);
    expect(model.shownEntry?.id).toBe('a');
    // On the new book's row the pile shows the draft, whatever the pointer rests on.
    await model.select(0);
    model.enterRow(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(model.hover).toBeNull();
  });

  it('a click chooses a row, and a click on the chosen one opens it unless it waits on something', async () => {
    const { model, opened } = await windowOver([at('a', 11), at('gone', 10, { missing: true })]);
    model.clickRow(2, false);
    await settle();
    expect(model.row).toBe(2);
    model.clickRow(2, false);
    model.clickRow(1, false);
    await settle();
    model.clickRow(1, false);
    await vi.runAllTimersAsync();
    expect(opened).toEqual(['a']);
  });

  it('a reading brings the window back to the new book’s row from anywhere; choosing a book stops the import', async () => {
    const { model, app } = await windowOver();
    await model.app.library.trash('c');
    await model.switchView('trash');
    model.menu = 'x';
    Object.assign(app.imports, { active: true, phase: 'reading' });
    model.importPhaseChanged('reading');
    expect([model.view, model.row, model.menu]).toEqual(['books', 0, null]);
    await model.select(1);
    expect(app.imports.cancel).toHaveBeenCalledOnce();
  });

  it('the pile writes the import’s title on the new book’s sheet once it is ready, the typed draft otherwise', async () => {
    const { model, app } = await windowOver();
    await model.select(0);
    model.typeTitle('Mon roman');
    expect(model.pileDraft).toBe('Mon roman');
    Object.assign(app.imports, { active: true, phase: 'reading', title: '' });
    expect(model.pileDraft).toBe('');
    Object.assign(app.imports, { phase: 'ready', title: 'The Lighthouse' });
    expect(model.pileDraft).toBe('The Lighthouse');
    model.row = 1;
    expect(model.pileDraft).toBeNull();
  });

  it('reads a paste with something in it, and a failed read is on the failure line', async () => {
    const { model, app } = await windowOver();
    model.importPaste({ html: ' ', text: '\n' });
    expect(app.imports.fromPaste).not.toHaveBeenCalled();
    app.imports.fromPath.mockRejectedValueOnce(new Error('disk: the file is gone'));
    model.importPath('/home/m/roman.docx');
    await settle();
    expect([model.row, model.failure]).toEqual([0, 'disk: the file is gone']);
    model.importPaste({ html: '', text: 'Il neigeait.' });
    expect(app.imports.fromPaste).toHaveBeenCalledWith({ html: '', text: 'Il neigeait.' });
    expect(model.failure).toBeNull();
  });
});
