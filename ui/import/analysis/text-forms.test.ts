import { describe, expect, test } from 'vitest';
import { wordCount } from './text-forms';

describe('wordCount', () => {
  test.each([
    ['', 0],
    ['   ', 0],
    ['un', 1],
    ['  deux   mots  ', 2],
    ['Il\tpleut\nencore', 3],
    // The French narrow and plain no-break spaces part words; a zero-width space does not.
    ['Quoi\u202f? Rien\u00a0!', 4],
    ['mot\u200bcollé', 1],
    ['日本\u3000語', 2],
    ['😀 et 😀😀', 3],
    ['\ud800 seul', 2],
  ])('%j has %i words', (text, words) => {
    expect(wordCount(text)).toBe(words);
  });

  test('every character a pattern reads as white space parts two words, and no other does', () => {
    const wrong: string[] = [];
    for (let c = 0; c <= 0xffff; c++) {
      if (c >= 0xd800 && c <= 0xdfff) continue;
      const ch = String.fromCharCode(c);
      if (wordCount(`a${ch}b`) !== (/\s/.test(ch) ? 2 : 1)) wrong.push(c.toString(16));
    }
    expect(wrong).toEqual([]);
  });
});
