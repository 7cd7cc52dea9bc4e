// A read paragraph far longer than any a book holds (a whole file on one line, a document
// without a paragraph end) is cut into paragraphs where `textPieces` says, keeping its
// marks and notes in order.
import { paragraphLimits, runsInPieces, textPieces, type ParagraphLimits } from '../../lib/text-pieces';
import type { ReadManuscript, ReadParagraph, ReadRun } from './model';

export { paragraphLimits, type ParagraphLimits };

/** What a piece after the first keeps of its paragraph: its look, not what marks a beginning. */
function continuation(p: ReadParagraph): ReadParagraph {
  const { runs: _runs, heading: _heading, pageBreakBefore: _break, listText: _list, ornament: _ornament, ...look } = p;
  return { ...look, runs: [] };
}

/** A paragraph as the pieces it is cut into; the paragraph itself when it is short enough. */
export function paragraphPieces(p: ReadParagraph, limits = paragraphLimits): ReadParagraph[] {
  let length = 0;
  for (const run of p.runs) length += run.text.length;
  if (length <= limits.longest) return [p];
  const text = p.runs.map((r) => r.text).join('');
  const spans = textPieces(text, limits.piece);
  const pieces = runsInPieces(p.runs, spans, (run) => (run.text === '' ? null : run.text), (run, from, to) => ({ ...run, text: run.text.slice(from, to) }) as ReadRun);
  return pieces.map((runs, i) => ({ ...(i === 0 ? p : continuation(p)), runs }));
}

/** The manuscript with its over-long paragraphs cut, and how many were; the same object when none was. */
export function cutLongParagraphs(read: ReadManuscript, limits = paragraphLimits): { read: ReadManuscript; cut: number } {
  let cut = 0;
  const paragraphs: ReadParagraph[] = [];
  for (const p of read.paragraphs) {
    const pieces = paragraphPieces(p, limits);
    if (pieces.length > 1) cut++;
    for (const piece of pieces) paragraphs.push(piece);
  }
  return cut === 0 ? { read, cut } : { read: { ...read, paragraphs }, cut };
}
