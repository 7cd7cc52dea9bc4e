import { describe, expect, test } from 'vitest';
import { parseLabel, parseNumber } from './labels';
import {
  byLineName,
  isContactLine,
  isContentsLine,
  isCopyrightLine,
  isEndMarker,
  isGenreLine,
  isOrnamentText,
  isSectionHeading,
  isWordCountLine,
  matterPattern,
  withoutPageNumber,
} from './patterns';
import { keyOf } from './text-forms';

const brief = (text: string) => {
  const p = parseLabel(text);
  return p && [p.role, p.number, p.title, p.langs.join('+')];
};

describe('labels', () => {
  test.each([
    ['Chapitre premier', ['chapter', 1, '', 'fr']],
    ['CHAPITRE 1er', ['chapter', 1, '', 'fr']],
    ['Chap. 3', ['chapter', 3, '', 'fr+en']],
    ['Chapter the Fifth', ['chapter', 5, '', 'en']],
    ['Chapter No. 12', ['chapter', 12, '', 'en']],
    ['ch 7 – Le retour', ['chapter', 7, 'Le retour', 'fr+en']],
    ['Chapitre 3 : Le retour', ['chapter', 3, 'Le retour', 'fr']],
    ['Chapitre iv', ['chapter', 4, '', 'fr']],
    ['Chapitre 201', ['chapter', 201, '', 'fr']],
    ['Chapitre Vingt et unième', ['chapter', 21, '', 'fr']],
    ['Deuxième partie', ['part', 2, '', 'fr']],
    ['Troisième partie : Le retour', ['part', 3, 'Le retour', 'fr']],
    ['Livre II', ['part', 2, '', 'fr']],
    ['Second Book', ['part', 2, '', 'en']],
    ['Part Two', ['part', 2, '', 'en']],
    ['Scène 4', ['scene', 4, '', 'fr+en']],
    ['Prologue', ['prologue', null, '', 'fr+en']],
    ['Épilogue : Dix ans après', ['epilogue', null, 'Dix ans après', 'fr+en']],
    ['Entracte', ['interlude', null, '', 'fr']],
    ['Quatre-vingt-unième', [null, 81, '', '']],
    ['— 12 —', [null, 12, '', '']],
    ['(3)', [null, 3, '', '']],
    ['IV.', [null, 4, '', '']],
    ['*7*', [null, 7, '', '']],
    ['12. La fuite', [null, 12, 'La fuite', '']],
    ['Prologue in Paris', null],
    ['Chapitre 1000', null],
    ['Le Livre', null],
    ['XIXe partie', ['part', 19, '', 'fr']],
    ['201', null],
    ['iv', null],
    ['12 La fuite', null],
    ['Chapeau rouge', null],
    ['Chapitre un jour', null],
    ['x'.repeat(201), null],
  ])('%s', (text, expected) => {
    expect(brief(text)).toEqual(expected);
  });

  test.each([
    ['12', false, 12], ['12.', true, 12], ['3rd', false, 3], ['XIIe', false, 12], ['xii', false, 12], ['xii', true, null],
    ['IIII', false, null], ['0', false, null], ['999', false, 999], ['1000', false, null], ['two hundred', false, null],
    ['twenty-first', false, 21], ['hundredth', false, 100], ['quatre-vingts', false, 80], ['soixante et onze', true, 71], ['Première', false, 1],
  ])('%j as a number (bare %s) is %j', (text, bare, value) => {
    expect(parseNumber(text, bare)).toBe(value);
  });
});

describe('vocabulary lines', () => {
  test('patterns match accents, apostrophes, spaces and hyphens loosely', () => {
    const sections = new RegExp(`^(?:${matterPattern('sections')})$`, 'iu');
    for (const line of ["Note de l’auteur", 'NOTE DE L\'AUTEUR', 'Avant propos', 'Avantpropos', 'Préface', 'Remerciements']) expect(sections.test(line)).toBe(true);
    expect(sections.test('Prefaces')).toBe(false);
  });

  test.each([
    [isSectionHeading, 'Annexe B', true], [isSectionHeading, 'Appendix IV:', true], [isSectionHeading, 'Annexe de la fin', false],
    [isGenreLine, 'Un roman.', true], [isGenreLine, 'a novel', true], [isGenreLine, 'roman noir', false],
    [isWordCountLine, '(environ 85 000 mots)', true], [isWordCountLine, 'about 90,000 words', true], [isWordCountLine, 'mots', false],
    [isCopyrightLine, '© 2024 Jeanne', true], [isCopyrightLine, 'Tous droits réservés.', true], [isCopyrightLine, 'ISBNs', false],
    [isContactLine, '12 bis, rue des Lilas', true], [isContactLine, 'jeanne@exemple.fr', true], [isContactLine, '06 12 34 56 78', true],
    [isContactLine, '75011 Paris', true], [isContactLine, 'www.exemple.fr', true], [isContactLine, 'Le 12 mai', false],
    [isEndMarker, 'FIN.', true], [isEndMarker, 'The End', true], [isEndMarker, '# # #', true], [isEndMarker, '-30-', true], [isEndMarker, 'Fin de partie', false],
  ] as [(line: string) => boolean, string, boolean][])('%o %j is %s', (test, line, expected) => {
    expect(test(line)).toBe(expected);
  });

  test('by-lines', () => {
    expect(byLineName('par Jeanne Martin')).toBe('Jeanne Martin');
    expect(byLineName('By  Ann Lee')).toBe('Ann Lee');
    expect(byLineName('parfois')).toBeNull();
  });

  test.each(['* * *', '***', '⁂', '###', '~ ~', '§', '— — —', '-', '___', '= = =', '-oOo-', 'o o o', '• • •', '...', '❦', '✦ ✦ ✦'])('%j is an ornament line', (line) => {
    expect(isOrnamentText(line)).toBe(true);
  });

  test.each(['* * * * * *', 'Fin', '....... 3', '_ _', 'ooo o', '--- texte'])('%j is not an ornament line', (line) => {
    expect(isOrnamentText(line)).toBe(false);
  });

  test('contents lines and their page numbers', () => {
    expect(withoutPageNumber('Chapitre 1 ........ 12')).toBe('Chapitre 1');
    expect(withoutPageNumber('Chapitre 1 · · · 12')).toBe('Chapitre 1');
    expect(withoutPageNumber('Le retour 123')).toBe('Le retour');
    expect(withoutPageNumber('Le retour 12345')).toBe('Le retour 12345');
    expect(isContentsLine('Le départ .... 7')).toBe(true);
    expect(isContentsLine(' Le départ 7')).toBe(false);
    // A line of dots is read once from its end.
    expect(withoutPageNumber('.'.repeat(1_000_000) + ' 3')).toBe('');
  });

  test('key forms ignore accents, case, spaces and hyphens', () => {
    expect(keyOf(' Jean-Pierre  Élie ')).toBe(keyOf('jean pierre elie'));
  });
});
