// Word goals of the book and of its places, and the moment each was first reached.
// Every goal write is silent: never undone with the text, never counted as writing.

import type { LoroDoc } from 'loro-crdt';
import { commitSilently } from '../editor';
import { appDataKey, getAppData, setAppDataMany, subscribeAppData } from './app-data';
import { bookWordCount } from './book-words';
import { onOutlineApplied } from './outline';

export const maxGoal = 2_000_000;
export const goalOrigin = 'kelto:silent:goal';

export interface ReachedMark {
  words: number;
  at: string;
}

/** A place as the goals read it: a region entry or a region block of the editor. */
export interface GoalPlace {
  readonly fields?: Record<string, unknown>;
  /** One field alone, when the place can read it so (cheaper than `fields`). */
  field?(name: string): unknown;
  /** Sets one field; `undefined` removes it. `commit: false` leaves the commit to the caller. */
  setField(key: string, value: unknown, options?: { commit?: boolean }): void;
  readonly wordCount?: number;
  readonly children?: readonly GoalPlace[];
}

/** What the goals need of the book's editor. */
export interface GoalsEditor {
  readonly doc: LoroDoc;
  /** The top-level blocks, whose word counts make the book's. */
  readonly children?: readonly { readonly wordCount?: number }[];
  readonly regions: { readonly list: readonly GoalPlace[]; readonly tree: readonly GoalPlace[] };
}

export interface GoalsBook {
  readonly editor: GoalsEditor | null;
}

export interface GoalProgress {
  goal: number;
  fraction: number;
  remaining: number;
  passedBy: number;
  reached: boolean;
}

export interface GoalSum {
  total: number;
  count: number;
  size: number;
}

/** Sets or removes a place's goal, forgetting its reached mark, in one silent commit. */
function setGoalOf(editor: GoalsEditor, place: GoalPlace, goal: number | undefined): void {
  const write = () => {
    place.setField('goal', goal, { commit: false });
    place.setField('goalReached', undefined, { commit: false });
  };
  void commitSilently(editor.doc, write, goalOrigin);
}

export function validGoal(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= maxGoal ? value : null;
}

/** The stored mark when it belongs to the current goal; null otherwise. */
function validMark(value: unknown, goal: number | null): ReachedMark | null {
  if (goal === null || value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const { words, at } = value as Record<string, unknown>;
  return words === goal && typeof at === 'string' && at !== '' ? { words, at } : null;
}

/** A field of a place: alone when the place can read it so. */
function fieldOf(place: GoalPlace, name: string): unknown {
  return typeof place.field === 'function' ? place.field(name) : place.fields?.[name];
}

export function placeGoalOf(place: GoalPlace): number | null {
  return validGoal(fieldOf(place, 'goal'));
}

export function placeReachedOf(place: GoalPlace): ReachedMark | null {
  return validMark(fieldOf(place, 'goalReached'), placeGoalOf(place));
}

export function bookGoalOf(doc: LoroDoc): number | null {
  return validGoal(getAppData(doc, 'goal'));
}

export function bookReachedOf(doc: LoroDoc): ReachedMark | null {
  return validMark(getAppData(doc, 'goalReached'), bookGoalOf(doc));
}

export function goalProgress(words: number, goal: number | null): GoalProgress | undefined {
  if (goal === null) return undefined;
  return {
    goal,
    fraction: Math.min(1, Math.max(0, words) / goal),
    remaining: Math.max(0, goal - words),
    passedBy: Math.max(0, words - goal),
    reached: words >= goal,
  };
}

export function goalSum(goals: readonly (number | null)[]): GoalSum | undefined {
  const valid = goals.map(validGoal).filter((g): g is number => g !== null);
  if (valid.length === 0) return undefined;
  return { total: valid.reduce((a, b) => a + b, 0), count: valid.length, size: goals.length };
}

const present = (value: unknown) => value !== undefined && value !== null;

/** The mark a goal should carry now: kept when valid, made when reached, else none. Words are counted only for a goal without a valid mark. */
function nextMark(goal: number | null, stored: unknown, words: () => number, now: string): ReachedMark | null {
  if (goal === null) return null;
  const kept = validMark(stored, goal);
  if (kept) return kept;
  return words() >= goal ? { words: goal, at: now } : null;
}

function needsChange(next: ReachedMark | null, stored: unknown): boolean {
  if (next === null) return present(stored);
  const s = (present(stored) ? stored : {}) as Partial<ReachedMark>;
  return s.words !== next.words || s.at !== next.at;
}

export interface GoalsOptions {
  /** The book's word count; the editor's own count once it exists. */
  bookWords?: (editor: GoalsEditor) => number;
}

export class Goals {
  bookGoal = $state<number | null>(null);
  bookReached = $state<ReachedMark | null>(null);
  readonly book: GoalsBook;
  private readonly bookWords: (editor: GoalsEditor) => number;
  private unsubscribe: (() => void) | null = null;
  private unfollow: (() => void) | null = null;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  /** The places moves touched since the last settling; null: every place. */
  private touched: Set<GoalPlace> | null = new Set();

  constructor(book: GoalsBook, options: GoalsOptions = {}) {
    this.book = book;
    this.bookWords = options.bookWords ?? bookWordCount;
  }

  get editor(): GoalsEditor | null {
    return this.book.editor;
  }

  private read(): void {
    const doc = this.editor?.doc;
    this.bookGoal = doc ? bookGoalOf(doc) : null;
    this.bookReached = doc ? bookReachedOf(doc) : null;
  }

  load(): void {
    this.stop();
    this.read();
    const editor = this.editor;
    if (!editor) return;
    this.unsubscribe = subscribeAppData(editor.doc, () => this.read());
    // A moved place changes the counts of two places, not the book's: settle after each
    // move, once the move has reached the page, only the places whose content changed
    // and those around them (a book of thousands of places is not read whole each time).
    this.unfollow = onOutlineApplied(editor, (touched) => {
      if (touched === null) this.touched = null;
      else if (this.touched !== null) for (const place of touched) this.touched.add(place);
      if (this.settleTimer !== null) return;
      this.settleTimer = setTimeout(() => {
        const places = this.touched;
        this.settleTimer = null;
        this.touched = new Set();
        this.settle(new Date().toISOString(), places);
      }, 0);
    });
  }

  stop(): void {
    this.unsubscribe?.();
    this.unfollow?.();
    this.unsubscribe = this.unfollow = null;
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = null;
    this.touched = new Set();
  }

  goalOf(place: GoalPlace): number | null {
    return placeGoalOf(place);
  }

  reachedOf(place: GoalPlace): ReachedMark | null {
    return placeReachedOf(place);
  }

  progressOfPlace(place: GoalPlace): GoalProgress | undefined {
    return goalProgress(place.wordCount ?? 0, placeGoalOf(place));
  }

  childrenSum(place: GoalPlace): GoalSum | undefined {
    return goalSum((place.children ?? []).map(placeGoalOf));
  }

  topLevelSum(): GoalSum | undefined {
    return goalSum((this.editor?.regions.tree ?? []).map(placeGoalOf));
  }

  setPlaceGoal(place: GoalPlace, value: unknown): boolean {
    const goal = validGoal(value);
    const editor = this.editor;
    if (goal === null || !editor) return false;
    if (placeGoalOf(place) !== goal) {
      setGoalOf(editor, place, goal);
    }
    this.settle();
    return true;
  }

  removePlaceGoal(place: GoalPlace): void {
    const editor = this.editor;
    if (!editor || (!present(fieldOf(place, 'goal')) && !present(fieldOf(place, 'goalReached')))) return;
    setGoalOf(editor, place, undefined);
  }

  progressOfBook(words?: number): GoalProgress | undefined {
    const editor = this.editor;
    return goalProgress(words ?? (editor ? this.bookWords(editor) : 0), this.bookGoal);
  }

  setBookGoal(value: unknown): boolean {
    const goal = validGoal(value);
    const editor = this.editor;
    if (goal === null || !editor) return false;
    if (getAppData(editor.doc, 'goal') !== goal) {
      setAppDataMany(editor.doc, { goal, goalReached: undefined }, goalOrigin);
    }
    this.read();
    this.settle();
    return true;
  }

  removeBookGoal(): void {
    const editor = this.editor;
    if (!editor) return;
    if (getAppData(editor.doc, 'goal') === undefined && getAppData(editor.doc, 'goalReached') === undefined) return;
    setAppDataMany(editor.doc, { goal: undefined, goalReached: undefined }, goalOrigin);
    this.read();
  }

  /**
   * Records or clears reached marks of every place (or of `only` those places) and of
   * the book; commits once, and only when something changed.
   */
  settle(now: string = new Date().toISOString(), only: Iterable<GoalPlace> | null = null): boolean {
    // A settle of every place is marked: a long book's is one task after the opening.
    if (only !== null) return this.#settle(now, only);
    performance.mark('velnor:goals:settle');
    try {
      return this.#settle(now, null);
    } finally {
      performance.mark('velnor:goals:settled');
    }
  }

  #settle(now: string, only: Iterable<GoalPlace> | null): boolean {
    const editor = this.editor;
    if (!editor) return false;
    const places: [GoalPlace, ReachedMark | null][] = [];
    // A place without a goal or a mark (most of a long book's) changes nothing: its fields
    // are answered without reading its data, and its words are not counted.
    for (const place of only ?? editor.regions.list) {
      const stored = fieldOf(place, 'goalReached');
      const goal = placeGoalOf(place);
      if (goal === null && !present(stored)) continue;
      const next = nextMark(goal, stored, () => place.wordCount ?? 0, now);
      if (needsChange(next, stored)) places.push([place, next]);
    }
    const map = editor.doc.getMap(appDataKey);
    const storedBook = map.get('goalReached');
    const nextBook = nextMark(bookGoalOf(editor.doc), storedBook, () => this.bookWords(editor), now);
    const bookChanges = needsChange(nextBook, storedBook);
    if (places.length === 0 && !bookChanges) return false;
    const mark = () => {
      for (const [place, next] of places) place.setField('goalReached', next ?? undefined, { commit: false });
      if (bookChanges) {
        if (nextBook) map.set('goalReached', nextBook);
        else map.delete('goalReached');
      }
    };
    void commitSilently(editor.doc, mark, goalOrigin);
    this.read();
    return true;
  }
}
