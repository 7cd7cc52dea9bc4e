// The French and English words the analysis knows: heading keywords, stop words,
// front and back matter, number words, placeholder creators and note marks.
import type { Language } from './options';

export type KeywordGroup = 'chapter' | 'part' | 'scene' | 'prologue' | 'interlude' | 'epilogue';

export const frenchHeadingWords: Record<KeywordGroup, string[]> = {
  chapter: ['chapitre', 'chap', 'ch'],
  part: ['partie', 'livre', 'tome', 'volume', 'acte'],
  scene: ['scene'],
  prologue: ['prologue', 'prelude'],
  interlude: ['interlude', 'intermede', 'entracte'],
  epilogue: ['epilogue'],
};

export const englishHeadingWords: Record<KeywordGroup, string[]> = {
  chapter: ['chapter', 'chap', 'ch'],
  part: ['part', 'book', 'volume', 'act'],
  scene: ['scene'],
  prologue: ['prologue', 'prelude'],
  interlude: ['interlude', 'intermission'],
  epilogue: ['epilogue'],
};

/** The article that may follow an English keyword (Chapter the Fifth). */
export const headingArticles: Record<Language, string | null> = { fr: null, en: 'the' };

export const frenchStopWords = new Set(
  'le la les des du de et que qui une est pas dans pour je il elle nous vous ne se l qu j c au aux mais avec sur ce cette ses sa ils elles était'.split(' '),
);
export const englishStopWords = new Set(
  'the and of to that was he she his her with for had not you it is in this they but from have were said'.split(' '),
);

export type MatterGroup =
  | 'sections'
  | 'tocTitles'
  | 'alsoBy'
  | 'authorPrefix'
  | 'genres'
  | 'wordCount'
  | 'approx'
  | 'copyright'
  | 'streets'
  | 'dedicationStart';

export const frenchMatterWords: Record<MatterGroup, string[]> = {
  sections: [
    'avant-propos', 'preface', 'introduction', "note de l'auteur", "note de l'autrice", "note de l'editeur", 'postface',
    'remerciements', 'remerciement', 'annexe', 'annexes', 'glossaire', 'lexique', 'personnages', 'post-scriptum',
  ],
  tocTitles: ['table des matieres', 'sommaire'],
  alsoBy: ['du meme auteur', 'de la meme autrice', 'ouvrages du meme auteur', "a propos de l'auteur", "a propos de l'autrice", 'dans la meme collection'],
  authorPrefix: ['par', 'de'],
  genres: ['roman', 'nouvelle', 'recit', 'polar', 'conte', 'essai'],
  wordCount: ['mots'],
  approx: ['environ', 'approximativement', 'approx', '~', '≈'],
  copyright: ['copyright', 'tous droits reserves', 'depot legal', 'isbn', "acheve d'imprimer", 'imprime en'],
  streets: ['rue', 'avenue', 'boulevard', 'chemin', 'allee', 'impasse', 'place', 'quai'],
  dedicationStart: ['a', 'pour', 'a la memoire de'],
};

export const englishMatterWords: Record<MatterGroup, string[]> = {
  sections: [
    'foreword', 'preface', 'introduction', "author's note", 'authors note', 'note from the author', "editor's note", 'afterword',
    'acknowledgements', 'acknowledgments', 'acknowledgement', 'acknowledgment', 'appendix', 'appendices', 'glossary',
    'dramatis personae', 'cast of characters',
  ],
  tocTitles: ['contents', 'table of contents'],
  alsoBy: ['also by', 'other books by', 'books by', 'about the author', 'by the same author'],
  authorPrefix: ['by'],
  genres: ['a novel', 'novel', 'a novella', 'novella', 'a story', 'short story', 'a short story', 'a memoir', 'memoir'],
  wordCount: ['words'],
  approx: ['about', 'approximately', 'approx', 'around', '~', '≈'],
  copyright: ['copyright', 'all rights reserved', 'isbn', 'printed in'],
  streets: ['street', 'road', 'avenue', 'lane', 'drive', 'boulevard', 'st', 'rd'],
  dedicationStart: ['for', 'to', 'in memory of'],
};

export const noteMarks: Record<Language, { open: string; close: string }> = {
  fr: { open: ' [Note : ', close: ']' },
  en: { open: ' [Note: ', close: ']' },
};

export const placeholderCreators = ['Microsoft Office User', 'Utilisateur de Microsoft Office', 'Usuario de Microsoft Office', 'user', 'admin', 'Administrator'];

// ---- number words, in key form (folded, lower case, words joined by hyphens)

function englishNumbers(): Map<string, number> {
  const units = ['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen'];
  const tens = ['twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety'];
  const cardinals = new Map<number, string>();
  units.forEach((w, i) => cardinals.set(i + 1, w));
  tens.forEach((w, i) => {
    const base = (i + 2) * 10;
    cardinals.set(base, w);
    for (let u = 1; u <= 9; u++) cardinals.set(base + u, `${w}-${units[u - 1]}`);
  });
  cardinals.set(100, 'one-hundred');
  const irregular: Record<string, string> = { one: 'first', two: 'second', three: 'third', five: 'fifth', eight: 'eighth', nine: 'ninth', twelve: 'twelfth' };
  const ordinal = (words: string) => {
    const parts = words.split('-');
    const last = parts.pop()!;
    const changed = irregular[last] ?? (last.endsWith('y') ? last.slice(0, -1) + 'ieth' : last + 'th');
    return [...parts, changed].join('-');
  };
  const map = new Map<string, number>();
  for (const [n, words] of cardinals) {
    map.set(words, n);
    map.set(ordinal(words), n);
  }
  map.set('hundred', 100);
  map.set('hundredth', 100);
  return map;
}

function frenchNumbers(): Map<string, number> {
  const units = ['un', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf', 'dix', 'onze', 'douze', 'treize', 'quatorze', 'quinze', 'seize', 'dix-sept', 'dix-huit', 'dix-neuf'];
  const cardinals = new Map<number, string>();
  units.forEach((w, i) => cardinals.set(i + 1, w));
  const tens: [number, string][] = [[20, 'vingt'], [30, 'trente'], [40, 'quarante'], [50, 'cinquante'], [60, 'soixante']];
  for (const [base, w] of tens) {
    cardinals.set(base, w);
    for (let u = 1; u <= 9; u++) cardinals.set(base + u, u === 1 ? `${w}-et-un` : `${w}-${units[u - 1]}`);
  }
  cardinals.set(70, 'soixante-dix');
  cardinals.set(71, 'soixante-et-onze');
  for (let u = 12; u <= 19; u++) cardinals.set(60 + u, `soixante-${units[u - 1]}`);
  cardinals.set(80, 'quatre-vingts');
  for (let u = 1; u <= 19; u++) cardinals.set(80 + u, `quatre-vingt-${units[u - 1]}`);
  cardinals.set(100, 'cent');
  const ordinal = (words: string) => {
    let stem = words;
    if (stem.endsWith('quatre-vingts')) stem = stem.slice(0, -1);
    else if (stem.endsWith('cinq')) stem += 'u';
    else if (stem.endsWith('neuf')) stem = stem.slice(0, -1) + 'v';
    else if (stem.endsWith('e')) stem = stem.slice(0, -1);
    return stem + 'ieme';
  };
  const map = new Map<string, number>();
  for (const [n, words] of cardinals) {
    map.set(words, n);
    if (n > 2) map.set(ordinal(words), n);
  }
  map.set('une', 1);
  map.set('quatre-vingt', 80);
  for (const w of ['premier', 'premiere']) map.set(w, 1);
  for (const w of ['deuxieme', 'second', 'seconde']) map.set(w, 2);
  return map;
}

export const frenchNumberWords = frenchNumbers();
export const englishNumberWords = englishNumbers();
