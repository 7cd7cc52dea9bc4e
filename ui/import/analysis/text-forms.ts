// Forms of a text the analysis compares: folded (accents removed), the key form of
// titles and names, word counts and capitals.
import { analysisThresholds } from './options';

const marks = /\p{M}/gu;

export function folded(text: string): string {
  return text.normalize('NFD').replace(marks, '');
}

/** Two titles, authors or creators are the same when their key forms are equal. */
export function keyOf(text: string): string {
  return folded(text).toLowerCase().trim().replace(/[\s-]+/g, '-');
}

export function wordCount(text: string): number {
  let count = 0;
  let inWord = false;
  for (const ch of text) {
    const space = /\s/.test(ch);
    if (!space && !inWord) count++;
    inWord = !space;
  }
  return count;
}

export function writtenInCaps(text: string): boolean {
  let letters = 0;
  for (const ch of text) if (/\p{L}/u.test(ch)) letters++;
  return letters >= analysisThresholds.capsMinLetters && text === text.toUpperCase() && text !== text.toLowerCase();
}
