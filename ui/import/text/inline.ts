// Inline Markdown of one paragraph: escapes, emphasis and strong emphasis by the
// CommonMark delimiter rules, links (their text kept), wiki links, images and
// footnote references (dropped). Linear on any text: bracket ends are found once,
// and the emphasis look-back keeps a floor per kind of closer.
import type { ReadTextRun } from '../read/model';

const asciiPunctuation = /[!-/:-@[-`{-~]/;
const punctuation = /[\p{P}\p{S}]/u;
const space = /\s/u;

interface TextToken {
  kind: 'text';
  text: string;
}

interface DelimiterToken {
  kind: 'delim';
  char: '*' | '_';
  length: number;
  left: number;
  canOpen: boolean;
  canClose: boolean;
  /** Marks closed here, left to right, then those opened here, left to right. */
  closes: ('em' | 'strong')[];
  opens: ('em' | 'strong')[];
  prev: DelimiterToken | null;
  next: DelimiterToken | null;
  /** Order in the delimiter list, for the look-back floors. */
  order: number;
}

type Token = TextToken | DelimiterToken;

export interface InlineResult {
  runs: ReadTextRun[];
  footnotes: string[];
}

/** For each position, the next position at or after it holding `target` outside an escape. */
function nextIndex(src: string, target: string): Int32Array {
  const next = new Int32Array(src.length + 1).fill(-1);
  let found = -1;
  for (let i = src.length - 1; i >= 0; i--) {
    if (src.startsWith(target, i) && !(i > 0 && src[i - 1] === '\\')) found = i;
    next[i] = found;
  }
  return next;
}

interface Scanner {
  src: string;
  closeBracket: Int32Array;
  closeParen: Int32Array;
  closeWiki: Int32Array;
  footnotes: string[];
}

function flanking(src: string, start: number, end: number, char: '*' | '_') {
  const before = start > 0 ? src[start - 1] : undefined;
  const after = end < src.length ? src[end] : undefined;
  const isSpace = (c: string | undefined) => c === undefined || space.test(c);
  const isPunct = (c: string | undefined) => c !== undefined && punctuation.test(c);
  const left = after !== undefined && !space.test(after) && (!isPunct(after) || isSpace(before) || isPunct(before));
  const right = before !== undefined && !space.test(before) && (!isPunct(before) || isSpace(after) || isPunct(after));
  if (char === '*') return { canOpen: left, canClose: right };
  return { canOpen: left && (!right || isPunct(before)), canClose: right && (!left || isPunct(after)) };
}

/** Tokens of src[from, to). */
function tokenize(s: Scanner, from: number, to: number, out: Token[]): void {
  const { src } = s;
  let text = '';
  const flush = () => {
    if (text) out.push({ kind: 'text', text });
    text = '';
  };
  let i = from;
  while (i < to) {
    const c = src[i];
    if (c === '\\' && i + 1 < to && asciiPunctuation.test(src[i + 1])) {
      text += src[i + 1];
      i += 2;
      continue;
    }
    if (c === '*' || c === '_') {
      let j = i;
      while (j < to && src[j] === c) j++;
      flush();
      const { canOpen, canClose } = flanking(src, i, j, c);
      out.push({ kind: 'delim', char: c, length: j - i, left: j - i, canOpen, canClose, closes: [], opens: [], prev: null, next: null, order: 0 });
      i = j;
      continue;
    }
    if (c === '!' && src[i + 1] === '[') {
      const close = s.closeBracket[i + 2];
      if (close >= 0 && close < to && src[close + 1] === '(') {
        const paren = s.closeParen[close + 2];
        if (paren >= 0 && paren < to) {
          i = paren + 1;
          continue;
        }
      }
    }
    if (c === '[' && src[i + 1] === '[') {
      const close = s.closeWiki[i + 2];
      if (close >= 0 && close + 2 <= to) {
        const inner = src.slice(i + 2, close);
        text += inner.slice(inner.lastIndexOf('|') + 1);
        i = close + 2;
        continue;
      }
    }
    if (c === '[' && src[i + 1] === '^') {
      const close = s.closeBracket[i + 2];
      if (close > i + 2 && close < to && !/[\s\]]/.test(src.slice(i + 2, close))) {
        s.footnotes.push(src.slice(i + 2, close));
        i = close + 1;
        continue;
      }
    }
    if (c === '[') {
      const close = s.closeBracket[i + 1];
      if (close >= 0 && close < to && src[close + 1] === '(') {
        const paren = s.closeParen[close + 2];
        if (paren >= 0 && paren < to) {
          flush();
          tokenize(s, i + 1, close, out);
          i = paren + 1;
          continue;
        }
      }
    }
    text += c;
    i++;
  }
  flush();
}

/** The CommonMark emphasis pass over the delimiter list, with a floor per kind of closer. */
function matchEmphasis(tokens: Token[]): void {
  let first: DelimiterToken | null = null;
  let last: DelimiterToken | null = null;
  let order = 0;
  for (const t of tokens) {
    if (t.kind !== 'delim') continue;
    t.order = order++;
    t.prev = last;
    if (last) last.next = t;
    else first = t;
    last = t;
  }
  const remove = (d: DelimiterToken) => {
    if (d.prev) d.prev.next = d.next;
    else first = d.next;
    if (d.next) d.next.prev = d.prev;
  };
  // Per kind of closer, the order at and below which no opener is left: the look-back
  // never walks the same delimiters twice.
  const floors = new Map<string, number>();
  let closer = first as DelimiterToken | null;
  while (closer) {
    if (!closer.canClose) {
      closer = closer.next;
      continue;
    }
    const key = `${closer.char}${closer.canOpen ? 1 : 0}${closer.length % 3}`;
    const floor = floors.get(key) ?? -1;
    let opener = closer.prev;
    let found: DelimiterToken | null = null;
    while (opener && opener.order > floor) {
      if (opener.char === closer.char && opener.canOpen && opener.left > 0) {
        const bothRoles = opener.canClose || closer.canOpen;
        const forbidden = bothRoles && (opener.length + closer.length) % 3 === 0 && !(opener.length % 3 === 0 && closer.length % 3 === 0);
        if (!forbidden) {
          found = opener;
          break;
        }
      }
      opener = opener.prev;
    }
    if (!found) {
      floors.set(key, closer.prev ? closer.prev.order : -1);
      const next = closer.next;
      if (!closer.canOpen) remove(closer);
      closer = next;
      continue;
    }
    const strong = found.left >= 2 && closer.left >= 2;
    const used = strong ? 2 : 1;
    const mark = strong ? 'strong' : 'em';
    found.left -= used;
    closer.left -= used;
    found.opens.unshift(mark);
    closer.closes.push(mark);
    // Delimiters between the two are plain text from now on.
    for (let d = found.next; d && d !== closer; d = d.next) remove(d);
    if (found.left === 0) remove(found);
    if (closer.left === 0) {
      const next = closer.next;
      remove(closer);
      closer = next;
    }
  }
}

export function parseInline(src: string): InlineResult {
  const scanner: Scanner = {
    src,
    closeBracket: nextIndex(src, ']'),
    closeParen: nextIndex(src, ')'),
    closeWiki: nextIndex(src, ']]'),
    footnotes: [],
  };
  const tokens: Token[] = [];
  tokenize(scanner, 0, src.length, tokens);
  matchEmphasis(tokens);

  const runs: ReadTextRun[] = [];
  let em = 0;
  let strong = 0;
  const emit = (text: string) => {
    if (!text) return;
    const italic = em > 0;
    const bold = strong > 0;
    const last = runs[runs.length - 1];
    if (last && !!last.italic === italic && !!last.bold === bold) {
      last.text += text;
      return;
    }
    const run: ReadTextRun = { text };
    if (italic) run.italic = true;
    if (bold) run.bold = true;
    runs.push(run);
  };
  for (const t of tokens) {
    if (t.kind === 'text') {
      emit(t.text);
      continue;
    }
    for (const mark of t.closes) mark === 'em' ? em-- : strong--;
    emit(t.char.repeat(t.left));
    for (const mark of t.opens) mark === 'em' ? em++ : strong++;
  }
  return { runs, footnotes: scanner.footnotes };
}
