// The library window's state, driven from the keyboard: the shown view (the books or
// the trash), the chosen row (0 is the row of a new book), the row's menu, a rename,
// the notes, the trash's undo toast and the failure line. Every change of a book goes
// through the library model; the window's view only draws this state and forwards its
// events, and the model asks it back only for focus, the file picker, the highlight
// and the pile.

import { tick } from 'svelte';
import type { TrashEntry } from '../lib/core';
import { t } from '../lib/i18n/lookup';
import { prefersReducedMotion } from '../lib/motion';
import { messageOf } from '../lib/report';
import type { LibraryModel, ListedEntry } from './library.svelte';
import { openingFailure } from './opening-failure';
import { openingPause, type OpeningPause } from './open-pause';
import { pileEngine } from './pile/settings';
import { showing } from './reveal-failure';

/** A row of either view: a book, an import waiting in review, or a book in the trash. */
export type Item = ListedEntry | TrashEntry;

export type LibraryView = 'books' | 'trash';

/** The trash's undo: the book trashed, or the import abandoned with what puts it back. */
export interface UndoToast {
  id: string;
  title: string;
  abandoned?: Uint8Array;
}

/** How long a note shows, and the trash's undo toast. */
export const noteMs = 3200;
export const toastMs = 6000;
/** The pointer rests this long on a row before the pile shows its book, and leaves the list this long before it goes back. */
export const hoverEnterMs = 140;
export const hoverLeaveMs = 180;

/** The pause's steps on the page's timeline, beside the opening's own (a benchmark reads them). */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:open:${step}`);
}

export const isPending = (e: Item): boolean => 'pending' in e && e.pending === true;
export const isTooNew = (e: Item): boolean => 'tooNew' in e && e.tooNew === true;
export const isMissing = (e: Item): boolean => 'missing' in e && e.missing === true;
export const titleOf = (e: Item): string => ('title' in e ? e.title : e.manifest.title) || e.manifest.title;

/** The last sentence the book was left on, or nothing. */
export function sentenceOf(e: Item): string {
  const s = e.manifest.lastSentence;
  return typeof s === 'string' ? s : '';
}

/** What the window uses of the application root. */
export interface LibraryWindowApp {
  readonly library: LibraryModel;
  /** The import under way, as the new book's row shows it. */
  readonly imports: {
    readonly active: boolean;
    readonly phase: string;
    title: string;
    cancel(): void;
    fromFile(file: File): Promise<void>;
    fromPath(path: string): Promise<void>;
    fromPaste(paste: { html: string; text: string }): Promise<void>;
    /** Starts the review of a read manuscript; false when it did not start. */
    review(): Promise<boolean>;
    resume(id: string): Promise<void>;
  };
  readonly updater: { check(): Promise<'found' | 'none' | 'failed'>; readonly version: string };
  readonly feedback: { reportProblem(message: string): Promise<void> };
  readonly i18n: { relative(iso: string): string };
}

/** What the model asks of the window's view. */
export interface LibraryWindowScreen {
  /** The keys to the window itself (the list), off any field. */
  focusStage(): void;
  focusTitle(): void;
  /** The rename field focused with its text selected. */
  focusRename(): void;
  /** Whether the focus is in a text field. */
  typing(): boolean;
  /** Opens the system's file picker for a manuscript. */
  choose(): void;
  /** Moves the row highlight to the chosen row, once the list is drawn. */
  moveHighlight(): void;
  /** Nudges the pile before a book opens; false when no pile is drawn. */
  liftPile(): boolean;
}

const noScreen: LibraryWindowScreen = {
  focusStage: () => {},
  focusTitle: () => {},
  focusRename: () => {},
  typing: () => false,
  choose: () => {},
  moveHighlight: () => {},
  liftPile: () => false,
};

/** A key as the window's list reads it. */
export interface KeyPress {
  key: string;
  /** The platform's command modifier (Command on macOS, Control elsewhere). */
  mod: boolean;
  /** No modifier at all. */
  plain: boolean;
  /** Typed in a text field. */
  inText: boolean;
  /** Pressed with the focus on the window's list itself. */
  onStage: boolean;
}

export class LibraryWindowModel {
  readonly app: LibraryWindowApp;
  view = $state<LibraryView>('books');
  row = $state(0);
  /** The row under the pointer, once it rested there; the pile shows its book. */
  hover = $state<number | null>(null);
  /** The title typed in the new book's row. */
  draft = $state('');
  failure = $state<string | null>(null);
  /** The id of the row whose menu is open. */
  menu = $state<string | null>(null);
  /** The id of the row being renamed, and its field's text. */
  renaming = $state<string | null>(null);
  renameText = $state('');
  toast = $state<UndoToast | null>(null);
  /** Whether emptying the trash waits on its confirmation. */
  confirming = $state(false);
  /** Whether something is dragged over the window. */
  dropping = $state(false);
  note = $state<string | null>(null);

  readonly items: Item[] = $derived(this.#itemsOf(this.view));
  /** The row the pile shows: the hovered one, else the chosen one. */
  readonly shown = $derived(this.hover ?? this.row);
  readonly shownEntry = $derived(this.shown > 0 ? (this.items[this.shown - 1] ?? null) : null);
  /** What the title field shows: the import's title once ready, else the draft. */
  readonly titleText = $derived(this.#titleShown());

  #screen: LibraryWindowScreen = noScreen;
  #opening = false;
  #seenPhase = 'idle';
  #seenFailure: { id: string } | null = null;
  #noteTimer: ReturnType<typeof setTimeout> | null = null;
  #toastTimer: ReturnType<typeof setTimeout> | null = null;
  #hoverTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(app: LibraryWindowApp) {
    this.app = app;
    // The window's first drawing is already on the row it starts on: chosen only at the
    // mount, the new book's row was drawn first and the list drawn again before the
    // window's first frame.
    this.row = this.#startRow();
  }

  /** The first book, or the new book's row when there is none or an import is under way. */
  #startRow(): number {
    return this.app.library.listed.length > 0 && !this.app.imports.active ? 1 : 0;
  }

  /** Starts on the first book, or on the new book's row when there is none or an import is under way. */
  mount(screen: LibraryWindowScreen): void {
    this.#screen = screen;
    this.row = this.#startRow();
    screen.focusStage();
    if (this.row === 0 && !this.app.imports.active) screen.focusTitle();
    screen.moveHighlight();
  }

  dispose(): void {
    for (const timer of [this.#noteTimer, this.#toastTimer, this.#hoverTimer]) if (timer) clearTimeout(timer);
    this.#noteTimer = this.#toastTimer = this.#hoverTimer = null;
    this.#screen = noScreen;
  }

  #itemsOf(view: LibraryView): Item[] {
    return view === 'books' ? this.app.library.listed : this.app.library.trashed;
  }

  /** What the pile writes on the new book's sheet (row 0 of the books): the title field's text. */
  get pileDraft(): string | null {
    return this.view === 'books' && this.row === 0 ? this.#titleShown() : null;
  }

  #titleShown(): string {
    const imports = this.app.imports;
    return imports.active ? (imports.phase === 'ready' ? imports.title : '') : this.draft;
  }

  isFailed(e: Item): boolean {
    return this.app.library.failed.has(e.id);
  }

  /** A row that waits on something before it opens: a review, a newer Velnor, a failed opening. */
  isWaiting(e: Item): boolean {
    return isPending(e) || isTooNew(e) || this.isFailed(e);
  }

  /** The row's tag: days left in the trash, the import's state, or when the book was last written. */
  tagOf(e: Item): string {
    if (this.view === 'trash') return t.library.daysLeft((e as TrashEntry).daysLeft);
    if (isPending(e)) return t.library.pendingWhen((e as ListedEntry).meta?.points ?? 0);
    if (isTooNew(e)) return t.library.tooNewWhen;
    if (this.isFailed(e)) return t.library.failedWhen;
    const updated = e.manifest.updatedAt;
    return typeof updated === 'string' ? this.app.i18n.relative(updated) : '';
  }

  /** The manuscript's name, the format's label and when its review was last stored. */
  pendingSentenceOf(e: ListedEntry): string {
    const meta = e.meta;
    const key = typeof meta?.formatKey === 'string' ? meta.formatKey : '';
    const format = (t.import.format as Record<string, string>)[key] ?? t.import.format.other;
    const name = meta?.fileName || t.import.pastedName;
    const updated = e.manifest.updatedAt;
    return t.library.pendingSentence(name, format, typeof updated === 'string' ? this.app.i18n.relative(updated) : '');
  }

  rowOf(id: string): number {
    return this.items.findIndex((e) => e.id === id) + 1;
  }

  // ---- the import under way --------------------------------------------------

  typeTitle(value: string): void {
    if (this.app.imports.active) this.app.imports.title = value;
    else this.draft = value;
  }

  /** Back to the books view with everything closed, on row 0. */
  backToNewRow(): void {
    this.menu = null;
    this.renaming = null;
    this.confirming = false;
    this.hover = null;
    if (this.view !== 'books') this.view = 'books';
    this.row = 0;
    this.#screen.moveHighlight();
  }

  /** Starts reading a manuscript from the new book's row; a read that fails says why on the failure line. */
  startImport(read: () => Promise<void>): void {
    this.backToNewRow();
    this.failure = null;
    read().catch((e) => (this.failure = messageOf(e)));
  }

  importFile(file: File): void {
    this.startImport(() => this.app.imports.fromFile(file));
  }

  importPath(path: string): void {
    this.startImport(() => this.app.imports.fromPath(path));
  }

  importPaste(paste: { html: string; text: string }): void {
    if (paste.html.trim() === '' && paste.text.trim() === '') return;
    this.startImport(() => this.app.imports.fromPaste(paste));
  }

  cancelImport(): void {
    this.app.imports.cancel();
    this.draft = '';
    void this.select(this.items.length > 0 ? 1 : 0, true);
  }

  /**
   * Any route into reading (a manuscript handed over by the system included) comes back
   * to the new-book row; a read that ended gives the keys to the list.
   */
  importPhaseChanged(phase: string): void {
    if (phase === this.#seenPhase) return;
    this.#seenPhase = phase;
    if (phase === 'reading') this.backToNewRow();
    else if (phase !== 'idle') void tick().then(() => this.#screen.focusStage());
  }

  /** A book that failed to open is chosen, where the writer can see why. */
  openingFailed(last: { id: string } | null): void {
    if (!last || last === this.#seenFailure) return;
    this.#seenFailure = last;
    if (this.view !== 'books') return;
    const n = this.rowOf(last.id);
    if (n > 0) void this.select(n);
  }

  // ---- notes and toasts ------------------------------------------------------

  showNote(text: string): void {
    this.note = text;
    if (this.#noteTimer) clearTimeout(this.#noteTimer);
    this.#noteTimer = setTimeout(() => (this.note = null), noteMs);
  }

  showToast(value: UndoToast): void {
    this.toast = value;
    if (this.#toastTimer) clearTimeout(this.#toastTimer);
    this.#toastTimer = setTimeout(() => (this.toast = null), toastMs);
  }

  hideToast(): void {
    if (this.#toastTimer) clearTimeout(this.#toastTimer);
    this.#toastTimer = null;
    this.toast = null;
  }

  // ---- choosing a row ------------------------------------------------------

  /** Chooses row `n`; choosing another than the new book's row ends an import under way. */
  async select(n: number, focusStage = false): Promise<void> {
    if (n !== 0 && this.app.imports.active) this.app.imports.cancel();
    this.row = n;
    this.hover = null;
    this.#screen.moveHighlight();
    await tick();
    if (n === 0 && this.view === 'books') {
      this.draft = '';
      this.#screen.focusTitle();
    } else if (focusStage) this.#screen.focusStage();
  }

  enterRow(n: number): void {
    if ((this.row === 0 && this.view === 'books') || this.renaming) return;
    if (this.#hoverTimer) clearTimeout(this.#hoverTimer);
    if (n === this.row) {
      this.hover = null;
      return;
    }
    this.#hoverTimer = setTimeout(() => (this.hover = n), hoverEnterMs);
  }

  leaveList(): void {
    if (this.#hoverTimer) clearTimeout(this.#hoverTimer);
    this.#hoverTimer = setTimeout(() => (this.hover = null), hoverLeaveMs);
  }

  /** A click on row `n` away from its controls: chooses it, or opens the chosen one. */
  clickRow(n: number, onTitle: boolean): void {
    const entry = this.items[n - 1];
    if (this.row !== n) {
      void this.select(n, true);
      return;
    }
    if (this.view !== 'books' || this.renaming || !entry) return;
    if (onTitle || !(isPending(entry) || isMissing(entry) || isTooNew(entry) || this.isFailed(entry))) void this.activate();
  }

  openMenu(entry: Item): void {
    if (this.view !== 'books') return;
    void this.select(this.rowOf(entry.id));
    this.menu = this.menu === entry.id ? null : entry.id;
  }

  // ---- operations -------------------------------------------------------------------

  /** Runs an operation of the library; its failure goes to the failure line. */
  async run(operation: () => Promise<unknown>): Promise<boolean> {
    this.failure = null;
    try {
      await operation();
      return true;
    } catch (e) {
      this.failure = messageOf(e);
      return false;
    }
  }

  /** Return: reviews the import, opens the chosen book, or makes the new book of the typed title. */
  async activate(): Promise<void> {
    const { imports, library } = this.app;
    this.failure = null;
    if (imports.active) {
      if (imports.phase !== 'ready') return;
      let started = true;
      await this.run(async () => (started = await imports.review()));
      if (!started) this.#screen.focusTitle();
      return;
    }
    if (this.view === 'books' && this.row > 0) {
      const entry = this.items[this.row - 1] as ListedEntry | undefined;
      if (!entry) return;
      if (isPending(entry)) return void this.run(() => imports.resume(entry.id));
      if (isTooNew(entry)) return this.lookForUpdate(entry);
      if (isMissing(entry) || this.#opening) return;
      const failedBefore = this.isFailed(entry);
      this.#opening = true;
      // A nudge of the pile, and a short pause for it, before the book replaces the window;
      // the book is read meanwhile.
      let pause: OpeningPause | null = null;
      try {
        if (!prefersReducedMotion() && this.shown === this.row && this.#screen.liftPile()) {
          mark('pause');
          pause = openingPause(pileEngine.openDelay * 1000);
        }
        await library.openBook(entry.id, pause?.ended.then(() => mark('paused')), null, pause?.beforeStep);
      } catch (e) {
        const shown = openingFailure(e, failedBefore);
        if (shown.again) this.showNote(t.library.failedAgain);
        this.failure = shown.line;
      } finally {
        pause?.release();
        this.#opening = false;
      }
      return;
    }
    if (this.view === 'books' && this.row === 0) {
      const title = this.draft.trim();
      if (!title) {
        this.#screen.focusTitle();
        return;
      }
      const made = await this.run(async () => {
        const entry = await library.create(title);
        this.draft = '';
        this.row = this.rowOf(entry.id);
        this.#screen.moveHighlight();
      });
      if (made) {
        await tick();
        this.#screen.focusStage();
      }
    }
  }

  /**
   * Shows a book or its copies in the file manager: the keys stay with the list (the
   * menu's button that had the focus goes), and when no program can show the folder the
   * failure line says so in plain words.
   */
  async reveal(show: () => Promise<unknown>): Promise<void> {
    this.menu = null;
    this.#screen.focusStage();
    await this.run(() => showing(show));
  }

  async lookForUpdate(entry: Item): Promise<void> {
    const { updater } = this.app;
    this.menu = null;
    this.showNote(t.library.updateChecking);
    const result = await updater.check();
    if (result === 'found') this.showNote(t.library.updateFound(updater.version, titleOf(entry)));
    else if (result === 'none') this.showNote(t.library.updateNone);
    else this.showNote(t.library.updateFailed);
  }

  sendReport(entry: Item): void {
    this.menu = null;
    void this.app.feedback.reportProblem(this.app.library.failed.get(entry.id) ?? t.library.failedSentence);
  }

  async startRename(entry: Item): Promise<void> {
    if (this.view !== 'books' || isPending(entry) || isTooNew(entry)) return;
    this.menu = null;
    this.renameText = titleOf(entry);
    this.renaming = entry.id;
    this.row = this.rowOf(entry.id);
    this.hover = null;
    this.#screen.moveHighlight();
    await tick();
    this.#screen.focusRename();
  }

  /** Renames to the field's text when it holds another title; an empty field keeps the title. */
  async commitRename(): Promise<void> {
    const id = this.renaming;
    if (!id) return;
    this.renaming = null;
    const entry = this.items.find((e) => e.id === id);
    const title = this.renameText.trim();
    if (entry && title && title !== titleOf(entry)) {
      const done = await this.run(() => this.app.library.rename(id, title));
      if (done) await this.select(this.rowOf(id));
    }
    if (!this.#screen.typing()) this.#screen.focusStage();
  }

  cancelRename(): void {
    this.renaming = null;
    this.#screen.focusStage();
  }

  async duplicate(entry: Item): Promise<void> {
    this.menu = null;
    let copy: ListedEntry | null = null;
    const done = await this.run(async () => (copy = await this.app.library.duplicate(entry.id, t.library.copyTitle(titleOf(entry)))));
    if (done && copy) await this.select(this.rowOf((copy as ListedEntry).id));
    this.#screen.focusStage();
  }

  /** Puts a book in the trash (an import waiting in review is abandoned), with the undo toast. */
  async trash(entry: Item): Promise<void> {
    this.menu = null;
    if (this.view !== 'books') return;
    if (isPending(entry)) return this.abandon(entry);
    if (isTooNew(entry)) return this.showNote(t.library.tooNewRefused);
    if (this.app.library.open?.id === entry.id) return;
    const n = this.rowOf(entry.id);
    const done = await this.run(() => this.app.library.trash(entry.id));
    if (!done) return;
    this.showToast({ id: entry.id, title: titleOf(entry) });
    await this.select(Math.min(n, this.items.length), true);
  }

  async abandon(entry: Item): Promise<void> {
    if (this.view !== 'books') return;
    const n = this.rowOf(entry.id);
    let raw: Uint8Array | null = null;
    const done = await this.run(async () => (raw = await this.app.library.abandonPending(entry.id)));
    if (!done || !raw) return;
    this.showToast({ id: entry.id, title: titleOf(entry), abandoned: raw });
    await this.select(Math.min(n, this.items.length), true);
  }

  /** The toast's undo: the book back from the trash, or the abandoned import back in review. */
  async undo(): Promise<void> {
    const last = this.toast;
    if (!last) return;
    this.hideToast();
    const { library } = this.app;
    const done = await this.run(() => (last.abandoned ? library.restorePending(last.abandoned) : library.restore(last.id)));
    if (done) await this.select(this.rowOf(last.id));
    this.#screen.focusStage();
  }

  async restore(entry: Item): Promise<void> {
    const n = this.rowOf(entry.id);
    const done = await this.run(() => this.app.library.restore(entry.id));
    if (done) await this.select(this.items.length === 0 ? 0 : Math.min(n, this.items.length), true);
    this.#screen.focusStage();
  }

  async emptyTrash(): Promise<void> {
    this.confirming = false;
    const done = await this.run(() => this.app.library.emptyTrash());
    if (done) await this.select(0, true);
  }

  async switchView(next: LibraryView): Promise<void> {
    this.hideToast();
    this.menu = null;
    this.confirming = false;
    this.view = next;
    this.hover = null;
    await tick();
    await this.select(this.items.length > 0 ? 1 : 0, true);
  }

  // ---- keys -----------------------------------------------------------------------

  /** Answers a key of the window's list; false when the key is not the list's. */
  key(e: KeyPress): boolean {
    const n = this.items.length;
    const row = this.row;
    const { key } = e;
    if (e.mod && key.toLowerCase() === 'z' && this.toast && !e.inText) return void this.undo(), true;
    if (key === 'Escape' && this.menu) return (this.menu = null), true;
    if (key === 'Escape' && this.app.imports.active) return this.cancelImport(), true;
    if (this.view === 'trash') {
      if (key === 'ArrowDown') return void this.select(Math.min(row + 1, n) || 0), true;
      if (key === 'ArrowUp') return void this.select(Math.max(row - 1, Math.min(1, n))), true;
      if (key === 'Escape' && this.confirming) return (this.confirming = false), true;
      if (key === 'Escape' || (key === 'Backspace' && !e.inText)) return void this.switchView('books'), true;
      return false;
    }
    if (key === 'ArrowDown') return void this.select(Math.min(row + 1, n), true), true;
    if (key === 'ArrowUp') return void this.select(Math.max(row - 1, 0), true), true;
    if (key === 'Escape' && row === 0 && n > 0) return void this.select(1, true), true;
    if (key === 'Enter' && (e.inText || e.onStage)) return void this.activate(), true;
    const entry = row > 0 ? this.items[row - 1] : undefined;
    if (key === 'F2' && !e.inText && entry) return void this.startRename(entry), true;
    if ((key === 'Delete' || key === 'Backspace') && !e.inText && entry) return void this.trash(entry), true;
    if (key.toLowerCase() === t.import.openKey.toLowerCase() && e.plain && !e.inText) return this.#screen.choose(), true;
    if (key.toLowerCase() === t.library.newBookKey.toLowerCase() && e.plain && !e.inText) {
      if (row === 0) void this.activate();
      else void this.select(0);
      return true;
    }
    return false;
  }
}
