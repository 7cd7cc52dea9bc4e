// The author name of the whole application: its words, where its surname begins, and
// the writer's name and surname cuts as remembered in local storage. The settings, the
// import review and the export dialog all read and write them through these functions.

import { readStored, writeStored } from '../lib/storage';

/** Lower-case words that stay with the surname ("de la Cruz", "van Beethoven"). */
export const surnameParticles: readonly string[] = [
  'di', 'de', 'du', 'des', 'd’', "d'", 'da', 'dal', 'del', 'della', 'dos', 'das', 'do', 'van', 'von', 'der',
  'den', 'ter', 'ten', 'le', 'la', 'lo', 'mac', 'mc', 'bin', 'ibn', 'al', 'el', 'y', 'zu', 'af', 'av',
];

export const authorNameKey = 'velnor.export.author';
export const authorCutsKey = 'velnor.export.authorCuts';

/** From a normalised name (its words joined by single spaces) to the index of its first surname word. */
export type AuthorCuts = Record<string, number>;

export function nameWords(name: string): string[] {
  return name.trim().split(/\s+/).filter((w) => w !== '');
}

const particles = new Set(surnameParticles);

/** The last word, moved left over particles; never the first word; 0 for fewer than two words. */
export function defaultSurnameCut(words: readonly string[]): number {
  if (words.length < 2) return 0;
  let start = words.length - 1;
  while (start > 1 && particles.has(words[start - 1].toLowerCase())) start--;
  return start;
}

export function surnameCut(name: string, cuts: AuthorCuts): number {
  const words = nameWords(name);
  if (words.length >= 2) {
    const key = words.join(' ');
    const stored = Object.prototype.hasOwnProperty.call(cuts, key) ? cuts[key] : undefined;
    if (Number.isInteger(stored) && (stored as number) >= 1 && (stored as number) <= words.length - 1) return stored as number;
  }
  return defaultSurnameCut(words);
}

export function surnameOf(name: string, cuts: AuthorCuts): string {
  return nameWords(name).slice(surnameCut(name, cuts)).join(' ');
}

export function clampSurnameCut(name: string, cut: number): number {
  const words = nameWords(name);
  return Math.min(Math.max(cut, 1), Math.max(1, words.length - 1));
}

export function savedAuthorName(): string {
  return readStored(authorNameKey, '');
}

export function saveAuthorName(name: string): void {
  writeStored(authorNameKey, name);
}

export function savedAuthorCuts(): AuthorCuts {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readStored(authorCutsKey, '{}'));
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const cuts: AuthorCuts = {};
  for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof value === 'number') cuts[key] = value;
  }
  return cuts;
}

export function saveAuthorCut(name: string, cut: number): AuthorCuts {
  const cuts = { ...savedAuthorCuts(), [nameWords(name).join(' ')]: cut };
  writeStored(authorCutsKey, JSON.stringify(cuts));
  return cuts;
}
