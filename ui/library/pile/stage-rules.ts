// What the library window's picture shows as its properties change: a fall for a new
// book's draft (again when an import starts reading and when its words are known), a
// settle for another book, only a new title for the same book, and the figures under it.

import type { ListedEntry } from '../library.svelte';
import { manifestCount } from './recipe';
import type { ShowMode } from './pile';

export interface Arrival {
  phase: string;
  words: number;
  chapters: number;
  dialogue: number;
}

export interface StageInput {
  book: ListedEntry | null;
  draft: string | null;
  renaming: string | null;
  arrival: Arrival | null;
}

/** The part of the scene the rules drive. */
export interface StageScene {
  show(words: number, mode: ShowMode): void;
  title(text: string, fresh: boolean, untitled: boolean, caret: boolean): void;
}

const wordsOf = (book: ListedEntry | null) => manifestCount(book?.manifest.words);

export class StageRules {
  #key = '';
  #draft = '';
  #phase = '';
  #words = -1;

  constructor(readonly scene: StageScene) {}

  update({ book, draft, renaming, arrival }: StageInput): void {
    const scene = this.scene;
    if (draft !== null) {
      const phase = arrival?.phase ?? '';
      const words = arrival?.phase === 'ready' ? manifestCount(arrival.words) : 0;
      scene.title(draft, phase !== 'refused', false, false);
      if (this.#key === 'new') {
        const startedReading = phase === 'reading' && this.#phase !== 'reading';
        if (words !== this.#words || startedReading) scene.show(words, 'fall');
      } else {
        this.#key = 'new';
        scene.show(words, 'fall');
      }
      this.#phase = phase;
      this.#draft = draft;
      this.#words = words;
      return;
    }
    if (renaming !== null) {
      scene.title(renaming, false, renaming.trim() === '', true);
      return;
    }
    const key = book?.id ?? '';
    const title = book?.manifest.title ?? '';
    if (key === this.#key) {
      scene.title(title, !book, false, false);
      return;
    }
    // The book just made from the draft keeps the sheet that fell for it.
    const fromDraft = this.#key === 'new' && book !== null && wordsOf(book) === 0 && title === this.#draft.trim();
    this.#key = key;
    this.#phase = '';
    this.#words = -1;
    scene.title(title, !book, false, false);
    if (!fromDraft) scene.show(wordsOf(book), 'settle');
  }
}

export interface Figure {
  value: string;
  label: string;
}

/** The texts and numbers the figures need, so the rules stay free of the dictionary. */
export interface FigureTexts {
  number(n: number): string;
  words(n: number): string;
  chapters(n: number): string;
  dialogue(n: number): string;
  days(n: number): string;
  intact(n: number): string;
  points(n: number): string;
  month(iso: string): string;
  relative(iso: string): string;
  today: string;
  started: string;
  imported: string;
  tooNewWords: string;
  writtenWith: string;
  here: string;
  version(v: string): string;
}

export function pileFigures(
  input: { book: ListedEntry | null; arrival: Arrival | null; failed: boolean; runningVersion: string },
  t: FigureTexts,
): Figure[] {
  const { book, arrival } = input;
  if (arrival?.phase === 'ready') {
    return [
      { value: t.number(manifestCount(arrival.words)), label: t.words(manifestCount(arrival.words)) },
      { value: t.number(manifestCount(arrival.chapters)), label: t.chapters(manifestCount(arrival.chapters)) },
      { value: t.number(manifestCount(arrival.dialogue)), label: t.dialogue(manifestCount(arrival.dialogue)) },
    ];
  }
  const words = wordsOf(book);
  const created = typeof book?.manifest.createdAt === 'string' ? book.manifest.createdAt : '';
  const startedFigure = { value: book && created ? t.month(created) : t.today, label: t.started };
  if (book?.tooNew) {
    const out = [{ value: t.number(words), label: t.tooNewWords }];
    const writtenBy = book.manifest.writtenBy as { velnor?: unknown } | undefined;
    const version = typeof writtenBy?.velnor === 'string' ? writtenBy.velnor : '';
    if (version && version !== 'unknown') out.push({ value: t.version(version), label: t.writtenWith });
    if (input.runningVersion) out.push({ value: t.version(input.runningVersion), label: t.here });
    return out;
  }
  if (book && input.failed) return [{ value: t.number(words), label: t.intact(words) }, startedFigure];
  if (book?.pending) {
    const points = manifestCount(book.meta?.points);
    return [
      { value: t.number(points), label: t.points(points) },
      { value: t.relative(book.meta?.createdAt ?? ''), label: t.imported },
    ];
  }
  const out = [{ value: t.number(words), label: t.words(words) }];
  const days = book?.manifest.writingDays;
  if (typeof days === 'number') out.push({ value: t.number(manifestCount(days)), label: t.days(manifestCount(days)) });
  out.push(startedFigure);
  return out;
}
