// The structured answers: the visible books, a book's outline with its goals, and the
// writer's days of writing on a book.

import type { BookEntry } from '../lib/core';
import { editorWordCount } from '../editor';
import { bookGoalOf } from '../structure/goals.svelte';
import type { ReadableBook } from '../reading/readable-book';
import { outlinePlaces, type OutlinePlace } from './places';

export interface ListedBook {
  id: string;
  title: string;
  words: number;
  lastSaved: string | null;
}

/** What `list_books` knows of the open book: its id and its editor, for the live word count. */
export interface OpenBookWords {
  readonly id: string;
  readonly editor: Parameters<typeof editorWordCount>[0] | null;
}

export function listBooks(visible: readonly BookEntry[], open: OpenBookWords | null): ListedBook[] {
  return visible.map((entry) => {
    const { manifest } = entry;
    const stored = typeof manifest.words === 'number' ? manifest.words : 0;
    return {
      id: entry.id,
      title: manifest.title,
      words: open && open.id === entry.id && open.editor ? editorWordCount(open.editor) : stored,
      lastSaved: typeof manifest.updatedAt === 'string' ? manifest.updatedAt : null,
    };
  });
}

export interface Outline {
  book: string;
  words: number;
  goal?: number | null;
  places: OutlinePlace[];
}

/** The book's places; with goals off, no `goal` key anywhere. */
export function bookOutline(book: ReadableBook, withGoals: boolean): Outline {
  const places = outlinePlaces(book, withGoals);
  if (!withGoals) return { book: book.title, words: book.words, places };
  return { book: book.title, words: book.words, goal: bookGoalOf(book.editor.doc), places };
}

export interface Stats {
  book: string;
  timeZone: string;
  dayStartsAt: '04:00';
  writingDays: number;
  firstDay: string | null;
  wordsPerDay: Record<string, number>;
}

/** The system's IANA time-zone name. */
export function systemTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone;
}

export function bookStats(book: ReadableBook, timeZone = systemTimeZone()): Stats {
  const { writing } = book;
  const days = [...writing.days].sort();
  const wordsPerDay: Record<string, number> = {};
  for (const day of days) wordsPerDay[day] = writing.perDay[day] ?? 0;
  return {
    book: book.title,
    timeZone,
    dayStartsAt: '04:00',
    writingDays: writing.writingDays,
    firstDay: days[0] ?? null,
    wordsPerDay,
  };
}
