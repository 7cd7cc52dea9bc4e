// Word counting and word and character boundaries, per language.

// The key of the segmenter made without a language: the runtime's own (the web
// view's locale), never a fixed one.
const RUNTIME = '';
const wordSegmenters = new Map<string, Intl.Segmenter | null>();
let graphemeSegmenter: Intl.Segmenter | null | undefined;

function hasSegmenter(): boolean {
  return typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function';
}

/** The word segmenter for a language (the runtime's without one), made once and kept. */
export function wordSegmenter(lang?: string): Intl.Segmenter | null {
  if (!hasSegmenter()) return null;
  const key = lang || RUNTIME;
  const known = wordSegmenters.get(key);
  if (known !== undefined) return known;
  let made: Intl.Segmenter | null;
  try {
    made = new Intl.Segmenter(key === RUNTIME ? undefined : key, { granularity: 'word' });
  } catch {
    // A language the runtime cannot segment falls back to the runtime's own.
    made = key === RUNTIME ? null : wordSegmenter();
  }
  wordSegmenters.set(key, made);
  return made;
}

const PLAIN_LATIN = /^[A-Za-z0-9\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u024f]+$/;

/** The framework's default word counter. */
export function segmenterWordCount(text: string, lang?: string): number {
  if (!text) return 0;
  const pieces = text.split(/\s+/u).filter((p) => p !== '');
  const segmenter = wordSegmenter(lang);
  if (!segmenter) return pieces.length;
  let count = 0;
  for (const piece of pieces) {
    if (PLAIN_LATIN.test(piece)) {
      count++;
      continue;
    }
    for (const s of segmenter.segment(piece)) if (s.isWordLike) count++;
  }
  return count;
}

export type TokenKind = 'word' | 'space' | 'punct' | 'break' | 'other';
export interface WordToken {
  start: number;
  end: number;
  kind: TokenKind;
}

const WORDISH = /^[\p{L}\p{N}\p{M}_]+$/u;
const PUNCT = /^\p{P}+$/u;
const SPACES = /^[^\S\n]+$/u;

function kindOf(text: string, wordLike: boolean | undefined): TokenKind {
  if (text === '\n') return 'break';
  if (SPACES.test(text)) return 'space';
  if (wordLike || WORDISH.test(text)) return 'word';
  if (PUNCT.test(text)) return 'punct';
  return 'other';
}

function rawTokens(text: string, lang?: string): WordToken[] {
  const tokens: WordToken[] = [];
  const segmenter = wordSegmenter(lang);
  if (segmenter) {
    for (const s of segmenter.segment(text)) {
      const start = s.index;
      const seg = s.segment;
      if (s.isWordLike && seg.includes('.')) {
        // "end.Start" typed without a space: the dot is a word boundary.
        let from = 0;
        for (let i = 1; i < seg.length - 1; i++) {
          if (seg[i] === '.' && /\p{L}/u.test(seg[i - 1]) && /\p{L}/u.test(seg[i + 1])) {
            tokens.push({ start: start + from, end: start + i, kind: 'word' });
            tokens.push({ start: start + i, end: start + i + 1, kind: 'punct' });
            from = i + 1;
          }
        }
        tokens.push({ start: start + from, end: start + seg.length, kind: 'word' });
        continue;
      }
      // The segmenter may join several newlines; each is a break of its own.
      if (/^\s+$/u.test(seg) && seg.includes('\n')) {
        const parts = seg.split(/(\n)/);
        let at = start;
        for (const part of parts) {
          if (part === '') continue;
          tokens.push({ start: at, end: at + part.length, kind: kindOf(part, false) });
          at += part.length;
        }
        continue;
      }
      tokens.push({ start, end: start + seg.length, kind: kindOf(seg, s.isWordLike) });
    }
    return tokens;
  }
  const re = /[\p{L}\p{N}\p{M}_]+|\p{P}+|[^\S\n]+|\n|[\s\S]/gu;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    tokens.push({ start: m.index, end: m.index + m[0].length, kind: kindOf(m[0], undefined) });
  }
  return tokens;
}

/** Word tokens of a text; neighbouring punctuation and spaces merge. */
export function wordTokens(text: string, lang?: string): WordToken[] {
  const out: WordToken[] = [];
  for (const t of rawTokens(text, lang)) {
    const prev = out[out.length - 1];
    if (prev && prev.kind === t.kind && (t.kind === 'punct' || t.kind === 'space')) prev.end = t.end;
    else out.push({ ...t });
  }
  return out;
}

export type Direction = 'forward' | 'backward';

/** The range a word deletion removes from `offset`, or null. */
export function wordRange(
  text: string,
  offset: number,
  direction: Direction,
  options: { platform?: string; lang?: string } = {},
): { from: number; to: number } | null {
  if (direction === 'backward' && offset <= 0) return null;
  if (direction === 'forward' && offset >= text.length) return null;
  const tokens = wordTokens(text, options.lang);
  if (direction === 'backward') {
    const i = tokens.findIndex((t) => t.start < offset && offset <= t.end);
    if (i < 0) return null;
    let from = tokens[i].start;
    if (tokens[i].kind === 'space' && i > 0 && tokens[i - 1].kind !== 'break') from = tokens[i - 1].start;
    return { from, to: offset };
  }
  const i = tokens.findIndex((t) => t.start <= offset && offset < t.end);
  if (i < 0) return null;
  let to = tokens[i].end;
  const next = tokens[i + 1];
  if (next && next.kind !== 'break') {
    const kind = tokens[i].kind;
    const extend = options.platform === 'mac' ? kind === 'space' : kind !== 'space' && kind !== 'break' && next.kind === 'space';
    if (extend) to = next.end;
  }
  return { from: offset, to };
}

function graphemes(): Intl.Segmenter | null {
  if (graphemeSegmenter !== undefined) return graphemeSegmenter;
  try {
    graphemeSegmenter = hasSegmenter() ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  } catch {
    graphemeSegmenter = null;
  }
  return graphemeSegmenter;
}

function isHigh(code: number) {
  return code >= 0xd800 && code <= 0xdbff;
}
function isLow(code: number) {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** Length of the character cluster after `offset`. */
export function graphemeAfter(text: string, offset: number): number {
  if (offset < 0 || offset >= text.length) return 0;
  const seg = graphemes();
  if (seg) {
    const hit = seg.segment(text).containing(offset);
    return hit ? hit.index + hit.segment.length - offset : 1;
  }
  return isHigh(text.charCodeAt(offset)) && isLow(text.charCodeAt(offset + 1)) ? 2 : 1;
}

/** Length of the character cluster before `offset`. */
export function graphemeBefore(text: string, offset: number): number {
  if (offset <= 0 || offset > text.length) return 0;
  const seg = graphemes();
  if (seg) {
    const hit = seg.segment(text).containing(offset - 1);
    return hit ? offset - hit.index : 1;
  }
  return isLow(text.charCodeAt(offset - 1)) && isHigh(text.charCodeAt(offset - 2)) ? 2 : 1;
}
