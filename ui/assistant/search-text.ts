// The text matching of `search`: a normal form that ignores case, accents, typographic
// quotes, ellipses and runs of white space while remembering, for each character it
// gives, where its source character lies in the NFC text, so that a snippet is cut
// from the text as written.

export interface Normalized {
  text: string;
  /** For each UTF-16 unit of `text`, the start of its source character in the NFC text. */
  starts: number[];
  /** Likewise, the end of its source character (runs of white space end at their last). */
  ends: number[];
}

const apostrophes = new Set(['’', '‘', 'ʼ', '′', '`']);
const doubleQuotes = new Set(['“', '”', '„', '«', '»']);
const space = /^\s$/u;
const marks = /\p{M}/gu;
const wordCharacter = /[\p{L}\p{N}]/u;

function folded(ch: string): string {
  if (space.test(ch)) return ' ';
  if (apostrophes.has(ch)) return "'";
  if (doubleQuotes.has(ch)) return '"';
  if (ch === '…') return '...';
  return ch.toLowerCase().normalize('NFD').replace(marks, '');
}

/** The normal form of a text (taken in NFC first), with the source offsets of every unit. */
export function searchNormalize(source: string): Normalized {
  const nfc = source.normalize('NFC');
  let text = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let at = 0;
  for (const ch of nfc) {
    const start = at;
    const end = at + ch.length;
    at = end;
    const out = folded(ch);
    if (out === ' ' && text.endsWith(' ')) {
      ends[ends.length - 1] = end;
      continue;
    }
    for (let i = 0; i < out.length; i++) {
      starts.push(start);
      ends.push(end);
    }
    text += out;
  }
  return { text, starts, ends };
}

// White space other than the plain space, as `\s` reads it.
const otherSpaces = /[\t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/g;
const nonAscii = /[^\x00-\x7f]/;
// After decomposition, text whose characters all lie below U+0370 has its marks in the
// combining diacritics block alone.
const beyondLatin = /[^\x00-\u036f]/;
const latinMarks = /[\u0300-\u036f]/g;

/**
 * The same normal form without the offsets, folded over the whole text at once: what
 * decides which places are looked at and how many occurrences an item holds. A capital
 * sigma is lowered on its own, as `searchNormalize` lowers each character alone.
 */
export function foldForSearch(source: string): string {
  let text = source.normalize('NFC');
  if (nonAscii.test(text)) {
    text = text
      .replace(otherSpaces, ' ')
      .replace(/[’‘ʼ′`]/g, "'")
      .replace(/[“”„«»]/g, '"')
      .replace(/…/g, '...')
      .replace(/Σ/g, 'σ')
      .toLowerCase()
      .normalize('NFD');
    text = text.replace(beyondLatin.test(text) ? marks : latinMarks, '');
  } else {
    text = text.replace(otherSpaces, ' ').replace(/`/g, "'").toLowerCase();
  }
  return text.replace(/ {2,}/g, ' ');
}

/** Leading white space, a dialogue dash (em dash, en dash or hyphen) and at least one space. */
const leadingDash = /^\s*[—–-]\s+/u;

/** The query as it is matched: its dialogue dash removed, normalised, trimmed. */
export function normalizeQuery(query: string): string {
  return searchNormalize(query.replace(leadingDash, '')).text.trim();
}

function isWordAt(text: string, index: number): boolean {
  if (index < 0 || index >= text.length) return false;
  const code = text.codePointAt(index)!;
  // A low surrogate belongs to the character before it.
  if (code >= 0xdc00 && code <= 0xdfff && index > 0) return wordCharacter.test(String.fromCodePoint(text.codePointAt(index - 1)!));
  return wordCharacter.test(String.fromCodePoint(code));
}

function isWordBefore(text: string, index: number): boolean {
  if (index <= 0) return false;
  const unit = text.charCodeAt(index - 1);
  return isWordAt(text, unit >= 0xdc00 && unit <= 0xdfff && index > 1 ? index - 2 : index - 1);
}

/**
 * Successive, non-overlapping positions of `query` in the normalised `text`; with
 * `wholeWord`, one touching a letter or digit on either side is dropped, and the
 * search goes on past it all the same.
 */
export function findOccurrences(text: string, query: string, wholeWord: boolean): number[] {
  const found: number[] = [];
  if (query === '') return found;
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) {
    if (wholeWord && (isWordBefore(text, at) || isWordAt(text, at + query.length))) continue;
    found.push(at);
  }
  return found;
}

const around = 60;
const blank = /\s/u;

function isBlankAt(text: string, index: number): boolean {
  return blank.test(text[index]);
}

/** Keeps an offset off the second half of a surrogate pair. */
function onCharacter(text: string, index: number, forward: boolean): number {
  const unit = text.charCodeAt(index);
  if (index > 0 && index < text.length && unit >= 0xdc00 && unit <= 0xdfff) return forward ? index + 1 : index - 1;
  return index;
}

export interface Snippet {
  text: string;
  /** Whether text before it was left out. */
  cutBefore: boolean;
}

/**
 * About 60 characters on each side of text[start, end), cut on word boundaries, white
 * space folded, with "…" where text was left out.
 */
export function snippetAround(text: string, start: number, end: number): string {
  return cutSnippet(text, start, end).text;
}

export function cutSnippet(text: string, start: number, end: number): Snippet {
  let from = onCharacter(text, Math.max(0, start - around), true);
  let to = onCharacter(text, Math.min(text.length, end + around), false);
  // A cut inside a word moves to the word's edge, never into the occurrence.
  if (from > 0 && !isBlankAt(text, from - 1) && !isBlankAt(text, from)) {
    while (from < start && !isBlankAt(text, from - 1)) from++;
  }
  if (to < text.length && !isBlankAt(text, to - 1) && !isBlankAt(text, to)) {
    while (to > end && !isBlankAt(text, to)) to--;
  }
  let snippet = text.slice(from, to).replace(/\s+/gu, ' ').trim();
  const cutBefore = text.slice(0, from).trim() !== '';
  if (cutBefore && !snippet.startsWith('…') && !snippet.startsWith('...')) snippet = `…${snippet}`;
  if (text.slice(to).trim() !== '' && !snippet.endsWith('…') && !snippet.endsWith('...')) snippet = `${snippet}…`;
  return { text: snippet, cutBefore };
}
