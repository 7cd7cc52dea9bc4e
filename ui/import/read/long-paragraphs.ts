// A paragraph far longer than any a book holds (a whole file on one line, a document
// without a paragraph end) is cut into paragraphs the editor draws and the writer edits
// without waiting: one block of megabytes would be laid out, counted and written again
// whole at every key. Each cut falls at a line break or a sentence's end where one comes
// late enough, else at a space, else between two characters; the space the cut replaces
// is the only thing dropped, and the text keeps its marks and notes in order.
import type { ReadManuscript, ReadParagraph, ReadRun } from './model';

/** The longest paragraph kept whole, in UTF-16 units (a long paragraph of a novel is a few thousand). */
export const longestParagraph = 20_000;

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
function cutAfter(text: string, start: number, longest: number): [number, number] {
  const end = start + longest;
  const earliest = start + Math.floor(longest / 2);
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

/** The spans [from, to) of the pieces of a text longer than `longest`. */
function piecesOf(text: string, longest: number): [number, number][] {
  const pieces: [number, number][] = [];
  let start = 0;
  while (text.length - start > longest) {
    const [end, next] = cutAfter(text, start, longest);
    pieces.push([start, end]);
    start = next;
  }
  pieces.push([start, text.length]);
  return pieces;
}

/** What a piece after the first keeps of its paragraph: its look, not what marks a beginning. */
function continuation(p: ReadParagraph): ReadParagraph {
  const { runs: _runs, heading: _heading, pageBreakBefore: _break, listText: _list, ornament: _ornament, ...look } = p;
  return { ...look, runs: [] };
}

/** A paragraph as the pieces it is cut into; the paragraph itself when it is short enough. */
export function paragraphPieces(p: ReadParagraph, longest = longestParagraph): ReadParagraph[] {
  let length = 0;
  for (const run of p.runs) length += run.text.length;
  if (length <= longest) return [p];
  const text = p.runs.map((r) => r.text).join('');
  const spans = piecesOf(text, longest);
  const out: ReadParagraph[] = spans.map((_, i) => (i === 0 ? { ...p, runs: [] } : continuation(p)));
  let piece = 0;
  let offset = 0;
  for (const run of p.runs) {
    const from = offset;
    offset += run.text.length;
    // A note sits where its mark stood: in the piece that holds that place.
    if (run.text === '') {
      let k = piece;
      while (k > 0 && spans[k][0] > from) k--;
      while (k < spans.length - 1 && from > spans[k][1]) k++;
      out[k].runs.push(run);
      continue;
    }
    for (let i = piece; i < spans.length; i++) {
      const [start, end] = spans[i];
      if (start >= offset) break;
      const a = Math.max(from, start);
      const b = Math.min(offset, end);
      if (b > a) out[i].runs.push({ ...run, text: run.text.slice(a - from, b - from) } as ReadRun);
      if (end <= offset) piece = i + 1;
    }
    piece = Math.min(piece, spans.length - 1);
  }
  return out;
}

/** The manuscript with its over-long paragraphs cut, and how many were; the same object when none was. */
export function cutLongParagraphs(read: ReadManuscript, longest = longestParagraph): { read: ReadManuscript; cut: number } {
  let cut = 0;
  const paragraphs: ReadParagraph[] = [];
  for (const p of read.paragraphs) {
    const pieces = paragraphPieces(p, longest);
    if (pieces.length > 1) cut++;
    for (const piece of pieces) paragraphs.push(piece);
  }
  return cut === 0 ? { read, cut } : { read: { ...read, paragraphs }, cut };
}
