// The writing session of an open book: follows the editing, feeds the stretch recorder,
// appends closed stretches and marks to this computer's journal, keeps the statistics up
// to date and hands the journal to the book's save. It also decides which journals in
// the book are the writer's own.

import type { LoroDoc } from 'loro-crdt';
import { messageOf, report } from '../lib/report';
import { Announcer, type Announcement, type AnnouncementRequest } from './announcer';
import { readLegacyStats, silentOrigin } from './app-data';
import { bookWordCount } from './book-words';
import {
  authorsOf,
  newComputerCandidates,
  recognisedJournals,
  type Authors,
} from './authors';
import type { IdentityService } from './identity';
import { makeMark, timezoneOffsetMinutes, type JournalRecord, type MarkKind } from './journal';
import { journalSummary, loadBookJournals, type JournalEntrySource, type JournalSummary, type WritingJournals } from './journals';
import { StretchRecorder } from './recorder';
import { StatsTracker } from './stats-tracker';
import {
  emptyLegacyStats,
  emptyWritingStats,
  legacyWritingDays,
  periodResult,
  recordsSummary,
  type LegacyStats,
  type ResumeOffer,
  type WritingStats,
} from './stats';

export const tickMs = 60_000;

/** What the session needs of the book's editor. */
export interface SessionEditor {
  readonly doc: LoroDoc;
  /** The top-level blocks; their word counts add up to the book's. */
  readonly children?: readonly { readonly wordCount?: number }[];
  /** The editor's kept counts of every block (a book editor's): counted without a block object. */
  readonly wordCounts?: BookCounts;
  readonly index?: { readonly size: number };
  /** Does what the editor's opening left for later (reading the tree, checking the uids); see `Editor.finishLater`. */
  finishLater?(more?: () => boolean): boolean;
}

/** What the session reads of an editor's kept word counts. */
export interface BookCounts {
  readonly complete: boolean;
  readonly total: number;
  /** Counts blocks not counted yet while `more` allows; answers whether all are. */
  countSome(more: () => boolean): boolean;
}

/** What the session needs of the open book. */
export interface SessionBook {
  readonly id: string;
  readonly app: { readonly identity: IdentityService; readonly settings: { readonly author: string } };
  changed(): void;
  /** Settles once the view drew the book's first screen: a long book's count starts then, not among that screen's frames. */
  readonly firstScreen?: Promise<void>;
}

export interface SessionOptions {
  now?: () => number;
  offsetAt?: (time: number) => number;
  /** The book's word count; the editor's own count by default. */
  wordCount?: (editor: SessionEditor) => number;
  /** Where the journal entries are read; the core's commands by default. */
  entries?: JournalEntrySource;
  /**
   * A book of more top-level blocks than this is counted after its opening, a slice at
   * a time, rather than before it shows; `slicedCountOver` by default.
   */
  sliceOver?: number;
  /** Runs the next slice of such a count; `nextSlice` by default. */
  schedule?: (slice: () => void) => void;
}

/** Reading a block's text costs a call into the CRDT: beyond this many blocks (top-level ones, without kept counts) the count waits for the first frame. */
export const slicedCountOver = 2000;
const sliceMs = 12;

/** The first slice once the book has been drawn (two frames on), the others as soon as the page is free. */
function nextSlice(first: boolean, slice: () => void): void {
  if (first && typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(slice, 0)));
  } else {
    setTimeout(slice, 0);
  }
}

/** Whatever the writer does that can change the book begins with one of these: the count is finished first. */
const inputEvents = ['keydown', 'beforeinput', 'compositionstart', 'paste', 'cut', 'drop', 'pointerdown'] as const;

const LONE_MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock']);
const NAVIGATION = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown']);

/**
 * Whether a key leaves the book's words as they are, so a count under way need not be
 * finished for it: a modifier alone; a key that moves the caret, the selection or the view
 * (its only write is an empty paragraph after a last code block or callout, no word); the
 * plan's Ctrl+J. Alt and Ctrl+Shift with a navigation key move blocks and regions, and
 * every other key may write: those finish the count first.
 */
export function keepsWords(event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): boolean {
  if (LONE_MODIFIERS.has(event.key)) return true;
  const mod = event.ctrlKey || event.metaKey;
  if (event.altKey) return false;
  if (NAVIGATION.has(event.key)) return !(mod && event.shiftKey);
  return mod && event.code === 'KeyJ';
}

export interface Candidate {
  id: string;
  name: string;
  writingDays: number;
  lastAt: number | null;
}

export interface AuthorSources {
  ownId: string;
  mine: JournalSummary[];
  foreign: JournalSummary[];
}

export interface PeriodView {
  words: number;
  start: number | null;
  pasted: number;
  removed: number;
  result: number;
  other: number;
  ms: number;
}

export interface TakenEntries {
  entries: Record<string, Uint8Array>;
  saved: () => void;
}


function log(sentence: string, failure: unknown): void {
  report('session', `${sentence} ${messageOf(failure)}`);
}

/** Local changes count as writing unless they are undo, redo or silent writes of the application. */
export function countsAsWriting(by: string, origin: string | undefined): boolean {
  const o = origin ?? '';
  return by === 'local' && o !== 'undo' && !o.startsWith(silentOrigin);
}

export class WritingSession {
  // Replaced whole at every refresh, never changed in place.
  summary = $state.raw<WritingStats>(emptyWritingStats(0, 0));
  announced = $state<Announcement | null>(null);
  candidates = $state<Candidate[]>([]);
  authorSources = $state<AuthorSources | null>(null);
  nowWords = $state(0);
  /** Whether `nowWords` holds the book's count; a long book's is taken just after its opening. */
  wordsKnown = $state(false);

  period: PeriodView = $derived.by(() => {
    const current = this.summary.current;
    if (!current) return { words: 0, start: null, pasted: 0, removed: 0, result: 0, other: 0, ms: 0 };
    return {
      words: current.written,
      start: current.from,
      pasted: current.pasted,
      removed: current.removed,
      ...periodResult(current, this.nowWords),
      ms: current.ms,
    };
  });
  resumeOffer: ResumeOffer | null = $derived(this.summary.resumeOffer);
  authors: Authors = $derived.by(() => {
    const sources = this.authorSources;
    if (!sources) return { visible: false, people: [] };
    return authorsOf({ ownId: sources.ownId, writerName: this.writerName(), mine: sources.mine, foreign: sources.foreign, now: this.now() });
  });
  todayWords: number = $derived(this.summary.todayWords);
  writingDays: number = $derived(this.summary.writingDays);
  streak: number = $derived(this.summary.streak);

  readonly book: SessionBook;
  readonly now: () => number;
  readonly recorder: StretchRecorder;
  readonly announcer: Announcer;
  journals: WritingJournals | null = null;
  lists: JournalRecord[][] = [[]];
  legacy: LegacyStats = emptyLegacyStats();
  legacyDays: Record<string, number> = {};
  lastWords: number | null = null;
  closedCount = 0;
  lastMadeAt = 0;
  alsoMe: string[] = [];

  private editor: SessionEditor | null = null;
  // The statistics follow each record as it comes: a keystroke never walks the whole history.
  private readonly tracker = new StatsTracker();
  private readonly offsetAt: (time: number) => number;
  private readonly countWords: (editor: SessionEditor) => number;
  private readonly entrySource: JournalEntrySource | undefined;
  private readonly sliceOver: number;
  private readonly schedule: ((slice: () => void) => void) | undefined;
  /** The count in slices under way: the next top-level block to count, and how it stops. */
  private counting: { next: number; stop: () => void } | null = null;
  private unsubscribe: (() => void) | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private focusTarget: { removeEventListener(type: string, fn: () => void): void } | null = null;
  private readonly onFocus = () => this.tick();
  private wordsCounted!: () => void;
  private readonly wholeCount = new Promise<void>((resolve) => (this.wordsCounted = resolve));

  constructor(book: SessionBook, options: SessionOptions = {}) {
    this.book = book;
    this.now = options.now ?? (() => Date.now());
    this.offsetAt = options.offsetAt ?? timezoneOffsetMinutes;
    this.countWords = options.wordCount ?? bookWordCount;
    this.entrySource = options.entries;
    this.sliceOver = options.sliceOver ?? slicedCountOver;
    this.schedule = options.schedule;
    this.recorder = new StretchRecorder(this.offsetAt);
    this.announcer = new Announcer((current) => (this.announced = current));
    const now = this.now();
    this.summary = emptyWritingStats(now, this.offsetAt(now));
  }

  private get identity(): IdentityService {
    return this.book.app.identity;
  }

  private writerName(): string {
    return this.book.app.settings.author;
  }

  /** The editor's word count; 0 without an editor. */
  get words(): number {
    return this.editor ? this.countWords(this.editor) : 0;
  }

  get sessions(): number {
    return this.legacy.sessions + this.summary.periods.length;
  }

  get firstSessionAt(): string | null {
    const first = this.summary.periods[0];
    return this.legacy.firstSessionAt ?? (first ? new Date(first.from).toISOString() : null);
  }

  #journalsRead: Promise<WritingJournals | null> | null = null;

  /**
   * Starts reading the book's writing journals, which `load` takes: an opening asks for
   * them with the book, so their round trips to the core are not waited for after it.
   * Never rejects (a failure is reported and the journals are left out).
   */
  readJournals(): Promise<WritingJournals | null> {
    this.#journalsRead ??= this.entrySource ? loadBookJournals(this.book.app, this.book.id, this.entrySource) : loadBookJournals(this.book.app, this.book.id);
    return this.#journalsRead;
  }

  async load(editor: SessionEditor): Promise<void> {
    this.editor = editor;
    this.legacy = readLegacyStats(editor.doc);
    this.legacyDays = legacyWritingDays(this.legacy);
    // The text is editable once shown, before the journals are read: the count and the
    // following start first, so the words typed meanwhile are the writer's too.
    this.countBook(editor);
    this.unsubscribe = editor.doc.subscribe((event) => {
      const counted = countsAsWriting(event.by, event.origin);
      queueMicrotask(() => this.follow(counted));
    });
    this.journals = await this.readJournals();
    // A stretch closed meanwhile goes into the journals once they are read.
    const early = this.lists[0];
    this.lists = this.journals ? this.journals.lists() : [[]];
    this.tracker.reset(this.lists, this.legacyDays);
    for (const record of early) this.kept(record);
    await this.greet();
    this.timer = setInterval(() => this.tick(), tickMs);
    const win = typeof window === 'undefined' ? null : (window as Partial<Window> | null);
    if (win && typeof win.addEventListener === 'function' && typeof win.removeEventListener === 'function') {
      win.addEventListener('focus', this.onFocus);
      this.focusTarget = win as Window;
    }
    this.refresh();
  }

  /**
   * Takes the book's word count. A long book is counted a slice at a time once it is
   * drawn (each block keeps its count, so the final sum reads no text again); any input
   * of the writer before the end that may change words finishes the count at once, so a
   * change of the writer always finds the count from before it.
   */
  private countBook(editor: SessionEditor): void {
    const words = this.countWords === bookWordCount ? editor.wordCounts : undefined;
    const size = words ? (editor.index?.size ?? 0) : (editor.children ?? []).length;
    // A long book's count waits until it is drawn even when every block's words are known:
    // summing thousands of them is no work for the first frame.
    if (this.countWords !== bookWordCount || size <= this.sliceOver) {
      this.counted(this.countWords(editor));
      return;
    }
    const win = typeof window === 'undefined' ? null : (window as Partial<Window> | null);
    const finish = (event: Event) => {
      if (event.type === 'keydown' && keepsWords(event as KeyboardEvent)) return;
      this.finishCount();
    };
    const listens = !!win && typeof win.addEventListener === 'function' && typeof win.removeEventListener === 'function';
    if (listens) for (const type of inputEvents) win.addEventListener!(type, finish, true);
    const counting = {
      next: 0,
      stop: () => {
        if (listens) for (const type of inputEvents) win.removeEventListener!(type, finish, true);
      },
    };
    this.counting = counting;
    const slice = () => {
      if (this.counting !== counting) return;
      const end = performance.now() + sliceMs;
      let done: boolean;
      const more = () => performance.now() <= end;
      if (words) done = (editor.finishLater?.(more) ?? true) && words.countSome(more);
      else {
        const list = editor.children ?? [];
        while (counting.next < list.length) {
          void list[counting.next++].wordCount;
          if ((counting.next & 63) === 0 && performance.now() > end) break;
        }
        done = counting.next >= list.length;
      }
      if (done) this.finishCount();
      else (this.schedule ?? ((f) => nextSlice(false, f)))(slice);
    };
    const start = () => {
      if (this.counting !== counting) return;
      if (this.schedule) this.schedule(slice);
      else nextSlice(true, slice);
    };
    const shown = this.book.firstScreen;
    if (shown) void shown.then(start);
    else start();
  }

  /** Ends a count under way with the sum of the blocks' counts, the ones not yet taken read now. */
  finishCount(): void {
    const counting = this.counting;
    const editor = this.editor;
    if (!counting || !editor) return;
    counting.stop();
    this.counting = null;
    editor.finishLater?.();
    this.counted(this.countWords(editor));
    this.refresh();
  }

  private counted(words: number): void {
    this.lastWords = words;
    this.nowWords = words;
    this.wordsKnown = true;
    this.wordsCounted();
  }

  /** Settles once the book's words are counted: a long book's editor has then read its whole tree. */
  whenCounted(): Promise<void> {
    return this.wholeCount;
  }

  stop(): void {
    this.counting?.stop();
    this.counting = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.focusTarget?.removeEventListener('focus', this.onFocus);
    this.focusTarget = null;
    this.announcer.stop();
  }

  private follow(counted: boolean): void {
    const editor = this.editor;
    if (!editor) return;
    // Before the count is taken only the application and other copies change the book
    // (the writer's input finishes the count first): the count, when taken, includes them.
    if (this.counting) {
      if (!counted) return;
      this.finishCount();
    }
    const words = this.countWords(editor);
    const previous = this.lastWords ?? words;
    this.lastWords = words;
    this.nowWords = words;
    if (!counted) return;
    this.closed(this.recorder.change(this.now(), words - previous, previous));
    this.refresh();
  }

  keystroke(): void {
    this.finishCount();
    this.closed(this.recorder.keystroke(this.now(), this.lastWords));
    this.refresh();
  }

  tick(): void {
    this.closed(this.recorder.closeIfIdle(this.now()));
    this.refresh();
  }

  closeStretch(): void {
    this.closed(this.recorder.close());
    this.refresh();
  }

  cut(): void {
    this.closed(this.recorder.close());
    this.mark('cut', this.now());
    this.refresh();
  }

  resume(): void {
    const offer = this.summary.resumeOffer;
    if (offer) this.mark('resume', offer.at);
    this.refresh();
  }

  private mark(kind: MarkKind, at: number): void {
    const madeAt = Math.max(this.now(), this.lastMadeAt + 1);
    this.lastMadeAt = madeAt;
    this.closed(makeMark(kind, at, madeAt));
  }

  private closed(record: JournalRecord | undefined): void {
    if (!record) return;
    this.closedCount++;
    this.kept(record);
  }

  /** Puts a closed record in the own list, the figures and the own journal. */
  private kept(record: JournalRecord): void {
    this.lists[0].push(record);
    this.tracker.add(record, 0);
    if (!this.journals) return;
    try {
      this.journals.append(record, this.writerName(), this.alsoMe);
    } catch (failure) {
      log('a writing stretch could not be recorded:', failure);
      return;
    }
    this.book.changed();
  }

  refresh(): void {
    const now = this.now();
    this.summary = this.tracker.stats(this.recorder.peek(), now, this.offsetAt(now));
  }

  /**
   * The journal for the book's save, or null. `saved` marks it saved only when the
   * journal did not change meanwhile: a record or a header change made while the save
   * was in flight stays for the next save.
   */
  takeEntries(): TakenEntries | null {
    const journals = this.journals;
    const entries = journals?.entries();
    if (!journals || !entries) return null;
    const changes = journals.changes;
    return {
      entries,
      saved: () => {
        if (journals.changes === changes) journals.markSaved();
      },
    };
  }

  private async readAlsoMe(): Promise<boolean> {
    const identity = await this.identity.get();
    this.alsoMe = identity.mine.filter((id) => id !== identity.id).sort();
    return this.journals ? this.journals.own.setAlsoMe(this.alsoMe) : false;
  }

  private readAuthors(): void {
    const journals = this.journals;
    if (!journals) return;
    try {
      this.authorSources = {
        ownId: journals.ownId,
        mine: [journalSummary(journals.own), ...journals.others.map(journalSummary)],
        foreign: [...journals.foreign],
      };
    } catch (failure) {
      log('the book’s authors could not be read:', failure);
    }
  }

  private async greet(): Promise<void> {
    const journals = this.journals;
    if (!journals) return;
    try {
      await this.readAlsoMe();
      this.readAuthors();
      if (journals.foreign.length === 0) return;
      const recognised = recognisedJournals(journals.foreign, journals.ownId, await this.identity.refused());
      for (const journal of recognised) {
        await this.identity.addMine(journal.id);
        await this.identity.noteName(journal.id, journal.name);
      }
      if (recognised.length > 0) {
        await this.syncJournals();
        this.announce({
          kind: 'recognised',
          action: async () => {
            for (const journal of recognised) await this.detach(journal.id);
          },
        });
      }
      const now = this.now();
      this.candidates = newComputerCandidates({
        foreign: journals.foreign,
        refused: await this.identity.refused(),
        othersCount: journals.others.length,
        ownRecords: journals.ownRecordCount,
      }).map((j) => ({ id: j.id, name: j.name, ...recordsSummary(j.records, now) }));
    } catch (failure) {
      log('the journals of other computers could not be looked at:', failure);
    }
  }

  private announce(request: AnnouncementRequest): void {
    this.announcer.announce(request);
  }

  async syncJournals(): Promise<void> {
    const journals = this.journals;
    if (!journals) return;
    try {
      const identity = await this.identity.get();
      await journals.syncMine(this.book.id, identity.mine);
      if (await this.readAlsoMe()) this.book.changed();
    } catch (failure) {
      log('the journals could not be brought in line with the « me » list:', failure);
    }
    this.lists = journals.lists();
    this.tracker.reset(this.lists, this.legacyDays);
    this.readAuthors();
    this.refresh();
  }

  async claim(id: string): Promise<void> {
    const candidate = this.candidates.find((c) => c.id === id);
    const others = this.candidates.filter((c) => c.id !== id);
    this.candidates = [];
    await this.identity.addMine(id);
    await this.identity.noteName(id, candidate?.name ?? '');
    for (const other of others) await this.identity.refuse(other.id);
    await this.syncJournals();
  }

  async startAsNew(): Promise<void> {
    const former = this.candidates;
    this.candidates = [];
    for (const candidate of former) await this.identity.refuse(candidate.id);
  }

  later(): void {
    this.candidates = [];
  }

  async claimAuthor(key: string): Promise<void> {
    const author = this.authors.people.find((p) => p.key === key && !p.you);
    if (!author) return;
    for (const journal of author.journals) {
      if ((await this.identity.refused()).includes(journal.id)) await this.identity.unrefuse(journal.id);
      await this.identity.addMine(journal.id);
      await this.identity.noteName(journal.id, journal.name);
    }
    await this.syncJournals();
  }

  async detach(id: string): Promise<void> {
    await this.identity.removeMine(id);
    await this.identity.refuse(id);
    await this.syncJournals();
  }
}
