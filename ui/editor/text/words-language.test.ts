// Which language the word and grapheme segmenters are made for: the book's when the
// editor has one, else the runtime's own, never a fixed one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const Real = Intl.Segmenter;
let made: [string | undefined, string | undefined][];

beforeEach(() => {
  made = [];
  // Records each segmenter made, then makes the real one (which refuses a bad tag).
  class Recording {
    constructor(locale?: string, options?: Intl.SegmenterOptions) {
      made.push([locale, options?.granularity]);
      return new Real(locale, options);
    }
  }
  vi.stubGlobal('Intl', { ...Intl, Segmenter: Recording });
  vi.resetModules();
});
afterEach(() => vi.unstubAllGlobals());

// A word of a dense script, so the count asks the segmenter.
const DENSE = '日本語の文';

describe('segmenter languages', () => {
  it.each<[string, (w: typeof import('./words')) => unknown, [string | undefined, string][]]>([
    ['a count without a language', (w) => w.segmenterWordCount(DENSE), [[undefined, 'word']]],
    ['a count in French', (w) => w.segmenterWordCount(DENSE, 'fr'), [['fr', 'word']]],
    ['a word deletion in Japanese', (w) => w.wordRange(DENSE, 2, 'backward', { lang: 'ja' }), [['ja', 'word']]],
    ['a language the runtime refuses, then the runtime’s', (w) => w.segmenterWordCount(DENSE, 'not a tag'), [['not a tag', 'word'], [undefined, 'word']]],
    ['a grapheme step', (w) => w.graphemeAfter('e\u0301x', 0), [[undefined, 'grapheme']]],
  ])('%s', async (_, use, expected) => {
    const words = await import('./words');
    use(words);
    expect(made).toEqual(expected);
  });

  it('keeps one segmenter per language', async () => {
    const words = await import('./words');
    for (const lang of [undefined, 'fr', undefined, 'fr']) words.segmenterWordCount(DENSE, lang);
    expect(made).toEqual([
      [undefined, 'word'],
      ['fr', 'word'],
    ]);
  });
});
