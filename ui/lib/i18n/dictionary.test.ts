import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentI18n } from './current';
import { everyDictionary as dictionaries } from './testing/every-language';
import { I18n } from './i18n.svelte';
import { isCountText } from './plural';

type Kind = string;

/** Every leaf of a tree with its kind: text, count, a function's arity, or a list's length. */
function leaves(tree: unknown, path: string[] = [], out = new Map<string, Kind>()): Map<string, Kind> {
  if (typeof tree === 'string') out.set(path.join('.'), `text ${placeholders(tree)}`);
  else if (isCountText(tree)) out.set(path.join('.'), 'count');
  else if (typeof tree === 'function') out.set(path.join('.'), `function/${tree.length}`);
  else if (Array.isArray(tree)) out.set(path.join('.'), `list[${tree.length}]`);
  else if (tree && typeof tree === 'object') for (const [k, v] of Object.entries(tree)) leaves(v, [...path, k], out);
  else out.set(path.join('.'), `unexpected ${typeof tree}`);
  return out;
}

function placeholders(text: string): string {
  return (text.match(/\{[a-z]+\}/gi) ?? []).sort().join(',');
}

function texts(tree: unknown, path: string[] = [], out: [string, string][] = []): [string, string][] {
  if (typeof tree === 'string') out.push([path.join('.'), tree]);
  else if (Array.isArray(tree)) tree.forEach((s, i) => out.push([`${path.join('.')}[${i}]`, s]));
  else if (tree && typeof tree === 'object' && typeof tree !== 'function')
    for (const [k, v] of Object.entries(tree)) texts(v, [...path, k], out);
  return out;
}

const en = leaves(dictionaries.en);
const fr = leaves(dictionaries.fr);

// The sections in dictionary order with the number of leaves of each.
const sections: [string, number][] = [
  ['app', 3], ['plan', 18], ['goals', 16], ['importReview', 93], ['placement', 12], ['window', 12],
  ['library', 68], ['import', 52], ['structure', 23], ['gestures', 7], ['typography', 32], ['authorName', 7],
  ['export', 50], ['book', 19], ['session', 3], ['island', 58], ['newComputer', 10], ['update', 15],
  ['feedback', 37], ['settings', 139], ['mcp', 8], ['time', 8],
];

afterEach(() => setCurrentI18n(null));

describe('dictionary parity', () => {
  it('holds the 22 sections in order with their number of leaves, 690 in all', () => {
    expect(Object.keys(dictionaries.en)).toEqual(sections.map(([s]) => s));
    for (const [section, count] of sections) {
      expect([...en.keys()].filter((k) => k.startsWith(`${section}.`)).length, section).toBe(count);
    }
    expect(en.size).toBe(690);
  });

  it('holds the same keys with the same kinds, arities and placeholders in French', () => {
    const differences = [...new Set([...en.keys(), ...fr.keys()])]
      .filter((key) => en.get(key) !== fr.get(key))
      .map((key) => `${key}: en ${en.get(key) ?? 'missing'}, fr ${fr.get(key) ?? 'missing'}`);
    expect(differences).toEqual([]);
  });

  it.each([
    ['en', 'missing', 'This book is not where it was.'],
    ['fr', 'missing', 'Ce livre n’est plus là où il était.'],
    ['en', 'noSentence', 'Not a sentence yet.'],
    ['en', 'failedAgain', 'Still not. The book stays intact: a report will help us fix it.'],
    ['en', 'trashNote', 'Books stay here for 30 days, then go for good. Nothing is lost before that.'],
  ] as const)('says the library sentence %s %s as it is written', (locale, key, text) => {
    expect(dictionaries[locale].library[key]).toBe(text);
  });

  it('has no empty text in either language', () => {
    for (const locale of ['en', 'fr'] as const) {
      expect(texts(dictionaries[locale]).filter(([, s]) => s.trim() === '').map(([k]) => `${locale} ${k}`)).toEqual([]);
    }
  });

  it('lists the thirteen number words and the eight preview rows', () => {
    expect(dictionaries.fr.import.summary.numbers[12]).toBe('douze');
    expect(dictionaries.en.import.summary.numbers).toHaveLength(13);
    expect(dictionaries.fr.settings.goals.previewRows).toHaveLength(8);
  });
});

describe('writing conventions', () => {
  const frTexts = texts(dictionaries.fr);

  it('addresses the writer with tu in French', () => {
    const formal = frTexts.filter(([, s]) => /\b(vous|votre|vos)\b/i.test(s));
    expect(formal).toEqual([]);
  });

  it('writes a plain space before the high French signs, and typographic apostrophes', () => {
    const glued = frTexts.filter(([, s]) => /[^\s\d(][:?!%](\s|$)/.test(s));
    expect(glued).toEqual([]);
    expect(frTexts.filter(([, s]) => s.includes("'"))).toEqual([]);
    expect(texts(dictionaries.en).filter(([, s]) => s.includes("'") || s.includes('"'))).toEqual([]);
  });

  it('keeps no-break spaces out of the plain texts', () => {
    for (const locale of ['en', 'fr'] as const) {
      expect(texts(dictionaries[locale]).filter(([, s]) => /[\u00a0\u202f]/.test(s))).toEqual([]);
    }
  });

  it('uses the same key texts', () => {
    expect(dictionaries.en.library.newBookKey).toBe('N');
    expect(dictionaries.fr.export.escape).toBe('Échap');
    expect(dictionaries.en.library.startHint).toBe('{enter} Start · Esc to cancel');
  });
});

describe('computed leaves', () => {
  function inLocale(locale: 'en' | 'fr') {
    const i18n = new I18n({});
    i18n.setLocale(locale);
    setCurrentI18n(i18n);
    return dictionaries[locale];
  }

  it('tests the count of books to empty against 1', () => {
    const en = inLocale('en');
    expect(en.library.confirmEmpty(1)).toBe('Delete this book for good?');
    expect(en.library.confirmEmpty(3)).toBe('Delete these 3 books for good?');
    expect(inLocale('fr').library.confirmEmpty(0)).toBe('Supprimer ces 0 livres pour de bon ?');
  });

  it('counts error messages, with none said in words', () => {
    const en = inLocale('en');
    expect([0, 1, 2].map(en.feedback.techLines.errors)).toEqual([
      'No error messages since opening',
      '1 error message:',
      '2 error messages:',
    ]);
    expect(inLocale('fr').feedback.techLines.errors(1)).toBe('1 message d’erreur :');
  });

  it('joins lists with and / et before the last', () => {
    expect(inLocale('en').import.summary.list(['a prologue', 'a part', '14 chapters'])).toBe('a prologue, a part and 14 chapters');
    expect(inLocale('fr').import.summary.list(['un prologue', 'une partie'])).toBe('un prologue et une partie');
    expect(inLocale('fr').import.summary.list(['un prologue'])).toBe('un prologue');
  });

  it('writes clocks and durations per language', () => {
    const en = inLocale('en');
    expect(en.island.clock(21, 5)).toBe('21:05');
    expect(en.island.duration(45)).toBe('45 min');
    expect(en.island.duration(65)).toBe('1 h 05');
    expect(inLocale('fr').island.clock(21, 5)).toBe('21 h 05');
  });

  it('signs counts with plus and the minus sign', () => {
    const en = inLocale('en');
    expect([5, -1200, 0].map(en.island.gained)).toEqual(['+5 words', '\u22121,200 words', '0 words']);
    expect(en.island.signed(-3)).toBe('\u22123');
    expect(inLocale('fr').island.gained(1)).toBe('+1 mot');
  });

  it('upper-cases the surname with no-break spaces in the head caption', () => {
    expect(inLocale('en').authorName.headCaption('de la Tour', true)).toBe(
      'In the page heads: DE\u00a0LA\u00a0TOUR\u00a0/\u00a0TITLE',
    );
    expect(inLocale('fr').authorName.headCaption('Sand', false)).toBe('En tête des pages\u00a0: SAND');
  });

  it('spells a part as one and parts with the spelled count', () => {
    const en = inLocale('en');
    expect(en.import.summary.parts('one', 1)).toBe('a part');
    expect(en.import.summary.chapters('fourteen', 14)).toBe('fourteen chapters');
    expect(inLocale('fr').import.summary.dialogue('312', 312)).toBe('312 répliques');
  });
});
