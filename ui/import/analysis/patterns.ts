// The lines the passes recognise: vocabulary patterns built from the word tables,
// ornament and end-marker lines, and the character patterns of dialogue, sentence
// ends and tables of contents. Every pattern is anchored or bounded so that a long
// hostile line costs time in proportion to its length.
import { folded } from './text-forms';
import { englishMatterWords, frenchMatterWords, type MatterGroup } from './vocabulary';

const accented: Record<string, string> = { a: '[aàâä]', c: '[cç]', e: '[eéèêë]', i: '[iîï]', o: '[oôö]', u: '[uùûü]' };

function escape(ch: string): string {
  return /[.*+?^${}()|[\]\\/-]/.test(ch) ? `\\${ch}` : ch;
}

/** One word list as a regular-expression alternation, longest entries first. */
export function wordsPattern(words: string[], matterRules: boolean): string {
  const entries = [...new Set(words.map((w) => folded(w).toLowerCase()))].sort((a, b) => b.length - a.length);
  return entries
    .map((entry) =>
      [...entry]
        .map((ch) => {
          if (accented[ch]) return accented[ch];
          if (matterRules && ch === "'") return "['’]";
          if (matterRules && ch === ' ') return '\\s+';
          if (matterRules && ch === '-') return '(?:-|\\s)?';
          return escape(ch);
        })
        .join(''),
    )
    .join('|');
}

/** A group of the matter table, French and English entries together. */
export function matterPattern(group: MatterGroup): string {
  return wordsPattern([...frenchMatterWords[group], ...englishMatterWords[group]], true);
}

const p = (group: MatterGroup) => `(?:${matterPattern(group)})`;

const contentsTitle = new RegExp(`^${p('tocTitles')}\\s*[:.]?$`, 'iu');
const alsoByTitle = new RegExp(`^${p('alsoBy')}\\s*[:.]?$`, 'iu');
const sectionHeading = new RegExp(`^${p('sections')}(?:\\s+(?:\\d{1,2}|[IVXLC]{1,5}|\\p{L}))?\\s*[:.]?$`, 'iu');
const byLine = new RegExp(`^${p('authorPrefix')}\\s+(\\S.*)$`, 'iu');
const genreLine = new RegExp(`^(?:(?:un|une|a|an)\\s+)?${p('genres')}\\.?$`, 'iu');
const wordCountLine = new RegExp(`^\\(?(?:${p('approx')}\\s*)?\\d[\\d\\s.,\\u00A0\\u202F\\u2009]*${p('wordCount')}\\.?\\)?$`, 'iu');
const copyrightWord = new RegExp(`(?<![\\p{L}\\p{N}])${p('copyright')}(?![\\p{L}\\p{N}])`, 'iu');
const streetLine = new RegExp(`^\\d{1,4}\\s*(?:bis|ter)?[,\\s]+${p('streets')}(?!\\p{L})`, 'iu');
const dedicationStart = new RegExp(`^${p('dedicationStart')}\\s`, 'iu');

export const isContentsTitle = (line: string) => contentsTitle.test(line.trim());
export const isAlsoByTitle = (line: string) => alsoByTitle.test(line.trim());
export const isSectionHeading = (line: string) => sectionHeading.test(line.trim());
export const isGenreLine = (line: string) => genreLine.test(line.trim());
export const isWordCountLine = (line: string) => wordCountLine.test(line.trim());
export const isCopyrightLine = (line: string) => line.includes('©') || copyrightWord.test(line);
export const isStreetLine = (line: string) => streetLine.test(line.trim());
export const startsLikeDedication = (line: string) => dedicationStart.test(line.trim());

/** The name after a by-line prefix ("par Jeanne Martin"), or null. */
export function byLineName(line: string): string | null {
  const m = byLine.exec(line.trim());
  return m ? m[1].trim() : null;
}

// ---- contacts and names

const email = /[^\s@]+@[^\s@]+\.[^\s@]+/;
const web = /(?:https?:\/\/|www\.)\S/i;
const phone = /(?:^|[^\p{L}\p{N}])(?:\+\d|0\d)(?:[ .-]?\d){8}/u;
const postalCode = /^\d{5}\s\p{L}/u;

export function isContactLine(line: string): boolean {
  const text = line.trim();
  return isStreetLine(text) || email.test(text) || web.test(text) || phone.test(text) || postalCode.test(text);
}

const nameShape = /^\p{L}[\p{L}.'’-]*(?: \p{L}[\p{L}.'’-]*){0,3}$/u;
export const isNameShaped = (text: string) => nameShape.test(text);

// ---- ornaments, end markers, style names

const ornamentLines = [
  /^(?:\*\s*){1,5}$/,
  /^⁂$/,
  /^(?:#\s*){1,3}$/,
  /^(?:~\s*){1,5}$/,
  /^§$/,
  /^(?:[—–-]\s*){1,7}$/,
  /^_{3,}$/,
  /^(?:=\s*){3,}$/,
  /^(?:[-–—~*]\s*)?[oO0]\s*[oO0]\s*[oO0](?:\s*[-–—~*])?$/,
  /^(?:[•·●○◦]\s*){1,5}$/,
  /^(?:\.\s*){3,5}$/,
  /^(?:[❦❧☙✻✽❋✦✧◆◇❖★☆♦∗※]\s*){1,5}$/u,
];

export function isOrnamentText(text: string): boolean {
  const line = text.trim();
  return line.length > 0 && ornamentLines.some((re) => re.test(line));
}

const endMarkers = [/^(?:fin|the end)\.?$/i, /^#\s*#\s*#$/, /^-30-$/];
export const isEndMarker = (text: string) => endMarkers.some((re) => re.test(text.trim()));

export const isDialogueStyle = (name?: string) => !!name && /^dialogue$/i.test(name.trim());
export const isTitleStyle = (name?: string) => !!name && /^(?:title|titre)$/i.test(name.trim());
export const isSubtitleStyle = (name?: string) => !!name && /^(?:subtitle|sous-titre)$/i.test(name.trim());
export const isSceneBreakStyle = (name?: string) => !!name && /^scene[\s-]*break$/i.test(name.trim());

// ---- characters of dialogue and sentences

export const dashes = '—–―−-';
export const longDashes = '—–―−';
/** "--" or one of the five dashes, then white space of any width (possibly none). */
export const dialogueOpening = /^(--|[—–―−-])[\s\u00A0\u202F\u2009]*/;
export const dashWithContent = /^(?:--|[—–―−-])\s*\S/;
export const isSingleDash = (text: string) => text.length === 1 && dashes.includes(text);
export const isSingleShortDash = (text: string) => text === '—' || text === '–' || text === '-';
export const speechStart = /^[\p{L}«"“‘'(]/u;
/**
 * Speech in quotation marks at the start of a line, as English writes dialogue: an opening
 * mark straight before a letter, and its closing mark further on (an apostrophe inside a
 * word closes nothing).
 */
export const quotedSpeechStart = /^(?:“\p{L}[^”]*”|"\p{L}[^"]*"|‘\p{L}(?:[^’]|’\p{L})*’)/u;
export const startsWithDash = (text: string) => /^(?:--|[—–-])/.test(text);
export const startsWithGuillemet = (text: string) => text.startsWith('«');
export const startsWithQuote = (text: string) => /^["“”„‘'‹]/.test(text);

export const hasSentenceEnd = (text: string) => /[.…,;]$/.test(text);
export const hasStrongEnd = (text: string) => /[.!?…»"”]$/.test(text);
export const hasClosingEnd = (text: string) => /[.!?…»"”:)]$/.test(text);

export function isQuotedLine(text: string): boolean {
  return /^["“«‘']/.test(text) && /["”»’']$/.test(text);
}

// ---- tables of contents

const leaderChars = '.…·_';

/**
 * The page-number suffix at the end of a contents line: 1 to 4 digits after a leader
 * (two or more leader characters, white space around) or after white space. Read
 * from the end, once: a line of dots costs no more than its length.
 */
export function pageNumberSuffix(text: string): { start: number; leader: boolean } | null {
  let end = text.length;
  while (end > 0 && /\s/.test(text[end - 1])) end--;
  let digits = end;
  while (digits > 0 && digits > end - 5 && /\d/.test(text[digits - 1])) digits--;
  const count = end - digits;
  if (count < 1 || count > 4 || (digits > 0 && /\d/.test(text[digits - 1]))) return null;
  let at = digits;
  while (at > 0 && /\s/.test(text[at - 1])) at--;
  let leaders = 0;
  let start = at;
  for (let i = at; i > 0; i--) {
    const ch = text[i - 1];
    if (leaderChars.includes(ch)) {
      leaders++;
      start = i - 1;
    } else if (!/\s/.test(ch)) break;
  }
  if (leaders >= 2) {
    while (start > 0 && /\s/.test(text[start - 1])) start--;
    return { start, leader: true };
  }
  if (at < digits && at > 0) return { start: at, leader: false };
  return null;
}

export function withoutPageNumber(text: string): string {
  const suffix = pageNumberSuffix(text);
  return suffix ? text.slice(0, suffix.start).trim() : text;
}

export function hasLeaderSuffix(text: string): boolean {
  return pageNumberSuffix(text)?.leader === true;
}

/** A non-space character, at most 78 more, then a page-number suffix. */
export function isContentsLine(text: string): boolean {
  const suffix = pageNumberSuffix(text);
  if (!suffix || suffix.start < 1 || suffix.start > 79) return false;
  return !/\s/.test(text[0]);
}
