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

/** Whether a UTF-16 unit is white space as a pattern's `\s` reads it (no such unit is a surrogate). */
function isSpaceUnit(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

/** The words of a text: runs of characters between white space (read unit by unit: a manuscript's whole body is counted). */
export function wordCount(text: string): number {
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isSpaceUnit(text.charCodeAt(i));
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
