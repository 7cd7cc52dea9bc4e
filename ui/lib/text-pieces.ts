// Where a text far longer than a paragraph should be is cut into pieces the editor draws
// and the writer edits without waiting (one block of megabytes is laid out, counted and
// written again whole at every key; the editor draws a few dozen blocks at a time, which
// must stay a few hundred kilobytes). Each cut falls at a line break or a sentence's end
// where one comes late enough, else at a space, else between two characters; the space a
// cut replaces is the only thing left out.

/** The limits of a paragraph, in UTF-16 units. */
export interface ParagraphLimits {
  /** The longest paragraph kept whole: past any paragraph of a novel (a few thousand). */
  longest: number;
  /** The most a piece of a longer one holds. */
  piece: number;
}

/** Measured in the application's window: pieces of 10,000 drew in up to 1.4 s at once, of 4,000 in 0.5 s. */
export const paragraphLimits: ParagraphLimits = { longest: 20_000, piece: 4_000 };

const ends = new Set(['.', '!', '?', '…']);
const closers = new Set(['»', '"', '”', '’', ')', ']']);
const quoteSpaces = new Set([' ', '\u00a0', '\u202f']);
const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n';

/** Whether a cut at the space `at` follows a line break or a sentence's end (its closing quote allowed, spaced as in French). */
function endsSentence(text: string, at: number): boolean {
  if (text[at] === '\n') return true;
  let before = at - 1;
  if (closers.has(text[before])) {
    before--;
    if (quoteSpaces.has(text[before])) before--;
  }
  return ends.has(text[before]);
}

/** Where the piece that begins at `start` ends: [end of the piece, start of the next]. */
function cutAfter(text: string, start: number, piece: number): [number, number] {
  const end = start + piece;
  const earliest = start + Math.floor(piece / 2);
  let space = -1;
  for (let at = end; at > earliest; at--) {
    if (!isSpace(text[at])) continue;
    if (endsSentence(text, at)) return [at, at + 1];
    if (space < 0) space = at;
  }
  if (space >= 0) return [space, space + 1];
  // No space in the second half: a cut between two characters, never inside a surrogate pair.
  const code = text.charCodeAt(end - 1);
  const whole = code >= 0xd800 && code <= 0xdbff ? end - 1 : end;
  return [whole, whole];
}

/** The spans [from, to) of the pieces of `text`, each of at most `piece` units; one span for a text that short. */
export function textPieces(text: string, piece: number): [number, number][] {
  const pieces: [number, number][] = [];
  let start = 0;
  while (text.length - start > piece) {
    const [end, next] = cutAfter(text, start, piece);
    pieces.push([start, end]);
    start = next;
  }
  pieces.push([start, text.length]);
  return pieces;
}


/**
 * Runs of a text dealt into the pieces `spans` cut it into: a run across a cut is sliced
 * (`slice`), a run without text (`textOf` answers null: a note, an embedded object) goes
 * to the piece that holds its place.
 */
export function runsInPieces<R>(runs: readonly R[], spans: readonly [number, number][], textOf: (run: R) => string | null, slice: (run: R, from: number, to: number) => R): R[][] {
  const out: R[][] = spans.map(() => []);
  let piece = 0;
  let offset = 0;
  for (const run of runs) {
    const text = textOf(run);
    const from = offset;
    if (text === null) {
      let k = piece;
      while (k > 0 && spans[k][0] > from) k--;
      while (k < spans.length - 1 && from > spans[k][1]) k++;
      out[k].push(run);
      continue;
    }
    offset += text.length;
    for (let i = piece; i < spans.length; i++) {
      const [start, end] = spans[i];
      if (start >= offset) break;
      const a = Math.max(from, start);
      const b = Math.min(offset, end);
      if (b > a) out[i].push(a === from && b === offset ? run : slice(run, a - from, b - from));
      if (end <= offset) piece = i + 1;
    }
    piece = Math.min(piece, spans.length - 1);
  }
  return out;
}
