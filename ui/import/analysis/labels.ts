// Numbers and heading labels in French and English: "Chapitre premier", "Chapter the
// Fifth", "Deuxième partie : Le retour", "Épilogue", bare numbers such as "— 12 —".
import { analysisThresholds } from './options';
import type { Language } from './options';
import { wordsPattern } from './patterns';
import { folded, keyOf } from './text-forms';
import { englishHeadingWords, englishNumberWords, frenchHeadingWords, frenchNumberWords, headingArticles, type KeywordGroup } from './vocabulary';

export type LabelRole = 'chapter' | 'part' | 'scene' | 'prologue' | 'interlude' | 'epilogue';

export interface LabelParse {
  role: LabelRole | null;
  number: number | null;
  title: string;
  langs: Language[];
}

const ordinalSuffix = '(?:ère|ème|ᵉʳ|er|re|e|è|ᵉ|ʳ|st|nd|rd|th)';
const digitsWithSuffix = new RegExp(`^(\\d{1,3})${ordinalSuffix}?$`, 'iu');
const romanWithSuffix = new RegExp(`^([IVXLCDM]+)${ordinalSuffix}$`, 'u');
const canonicalRoman = /^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$/;

export function romanValue(text: string): number | null {
  if (!text || !canonicalRoman.test(text)) return null;
  const worth: Record<string, number> = { I: 1, V: 5, X: 10, L: 50, C: 100, D: 500, M: 1000 };
  let total = 0;
  for (let i = 0; i < text.length; i++) {
    const v = worth[text[i]];
    total += i + 1 < text.length && v < worth[text[i + 1]] ? -v : v;
  }
  return total;
}

export function parseNumber(raw: string, bare: boolean): number | null {
  let text = raw.trim();
  if (text.endsWith('.')) text = text.slice(0, -1);
  if (!text) return null;
  const limit = bare ? analysisThresholds.maxBareNumber : analysisThresholds.maxLabelNumber;
  const inRange = (n: number | null | undefined) => (n !== null && n !== undefined && n >= 1 && n <= limit ? n : null);
  const digits = digitsWithSuffix.exec(text);
  if (digits) return inRange(Number(digits[1]));
  const key = keyOf(text);
  const word = frenchNumberWords.get(key) ?? englishNumberWords.get(key);
  if (word !== undefined) return inRange(word);
  const upper = romanValue(text);
  if (upper !== null) return inRange(upper);
  if (bare) return null;
  if (/^[ivxlcdm]+$/.test(text)) return inRange(romanValue(text.toUpperCase()));
  const suffixed = romanWithSuffix.exec(text);
  // "Le", "Ce", "De" and "Me" are words before they are the 50th to 1000th.
  if (suffixed && !/^[LCDM]e$/.test(text)) return inRange(romanValue(suffixed[1]));
  return null;
}

/**
 * The first separator between a label and its title: ":", ".", "–" or "—" with white
 * space around; a "-" after or before white space; a "·" with white space on both sides.
 */
export function labelSeparator(text: string): { start: number; end: number } | null {
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const before = i > 0 && /\s/.test(text[i - 1]);
    const after = i + 1 < text.length && /\s/.test(text[i + 1]);
    const hit = ch === ':' || ch === '.' || ch === '–' || ch === '—' || (ch === '-' && (before || after)) || (ch === '·' && before && after);
    if (!hit) continue;
    let start = i;
    while (start > 0 && /\s/.test(text[start - 1])) start--;
    let end = i + 1;
    while (end < text.length && /\s/.test(text[end])) end++;
    return { start, end };
  }
  return null;
}

function cut(text: string): { before: string; after: string } {
  const sep = labelSeparator(text);
  return sep ? { before: text.slice(0, sep.start), after: text.slice(sep.end) } : { before: text, after: '' };
}

interface LanguagePatterns {
  keyword: RegExp;
  special: [LabelRole, RegExp][];
  inverted: RegExp;
  groupOf: Map<string, LabelRole>;
}

function patternsFor(lang: Language): LanguagePatterns {
  const words = lang === 'fr' ? frenchHeadingWords : englishHeadingWords;
  const groupOf = new Map<string, LabelRole>();
  for (const group of ['chapter', 'part', 'scene'] as KeywordGroup[]) for (const w of words[group]) groupOf.set(w, group);
  const main = wordsPattern([...words.chapter, ...words.part, ...words.scene], false);
  const article = headingArticles[lang] ? `(?:${headingArticles[lang]}\\s+)?` : '';
  const keyword = new RegExp(`^(${main})(?![\\p{L}\\p{N}])\\.?\\s*(?:(?:n°|nº|no\\.|#)\\s*)?${article}(.+)$`, 'iu');
  const special: [LabelRole, RegExp][] = (['prologue', 'interlude', 'epilogue'] as const).map((role) => [
    role,
    new RegExp(`^(?:${wordsPattern(words[role], false)})(?![\\p{L}\\p{N}])\\s*(?:$|[:.–—-]\\s+(.*)$)`, 'iu'),
  ]);
  const inverted = new RegExp(`^(.+?)\\s+(?:${wordsPattern(words.part, false)})$`, 'iu');
  return { keyword, special, inverted, groupOf };
}

const languagePatterns: Record<Language, LanguagePatterns> = { fr: patternsFor('fr'), en: patternsFor('en') };

export function parseLabelIn(text: string, lang: Language): { role: LabelRole; number: number | null; title: string } | null {
  const p = languagePatterns[lang];
  const keyword = p.keyword.exec(text);
  if (keyword) {
    const role = p.groupOf.get(folded(keyword[1]).toLowerCase());
    const { before, after } = cut(keyword[2]);
    const number = parseNumber(before, false);
    if (role && number !== null) return { role, number, title: after.trim() };
    return null;
  }
  for (const [role, re] of p.special) {
    const m = re.exec(text);
    if (m) return { role, number: null, title: (m[1] ?? '').trim() };
  }
  const { before, after } = cut(text);
  const inverted = p.inverted.exec(before.trim());
  if (inverted) {
    const number = parseNumber(inverted[1], false);
    if (number !== null) return { role: 'part', number, title: after.trim() };
  }
  return null;
}

const bareStart = /^[\s(—–\-*·•~]+/;
const bareEnd = /[\s(—–\-*·•~).]+$/;

export function parseLabel(raw: string): LabelParse | null {
  const text = raw.trim();
  if (!text || text.length > analysisThresholds.maxHeadingLength) return null;
  let found: LabelParse | null = null;
  for (const lang of ['fr', 'en'] as const) {
    const parse = parseLabelIn(text, lang);
    if (!parse) continue;
    if (found) found.langs.push(lang);
    else found = { ...parse, langs: [lang] };
  }
  if (found) return found;
  const stripped = text.replace(bareStart, '');
  const bare = parseNumber(stripped.replace(bareEnd, ''), true);
  if (bare !== null) return { role: null, number: bare, title: '', langs: [] };
  const { before, after } = cut(stripped);
  if (/^(?:\d{1,3}|[IVXLCDM]+)$/.test(before) && after.trim()) {
    const number = parseNumber(before, true);
    if (number !== null) return { role: null, number, title: after.trim(), langs: [] };
  }
  return null;
}
