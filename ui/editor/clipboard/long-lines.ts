// A pasted paragraph far longer than any a book holds (a whole file on one line) is cut
// into paragraphs before it is inserted: the editor would lay out, count and write again
// a block of megabytes whole at every key. The cuts fall where `textPieces` says; the
// first piece joins the text before the caret and the last the text after it, as the
// whole paragraph would have.
import type { ClipboardBlock } from '../text/clipboard';
import { isTextRun, type DeltaRun } from '../text/delta';
import { paragraphLimits, runsInPieces, textPieces } from '../../lib/text-pieces';

function piecesOf(block: ClipboardBlock, limits: typeof paragraphLimits): ClipboardBlock[] {
  const delta = block.delta;
  if (block.type !== 'paragraph' || !delta || block.children?.length) return [block];
  let length = 0;
  for (const run of delta) if (isTextRun(run)) length += run.insert.length;
  if (length <= limits.longest) return [block];
  const text = delta.map((run) => (isTextRun(run) ? run.insert : '')).join('');
  const spans = textPieces(text, limits.piece);
  const runs = runsInPieces<DeltaRun>(delta, spans, (run) => (isTextRun(run) ? run.insert : null), (run, from, to) => ({ ...run, insert: (run.insert as string).slice(from, to) }));
  const joinsBefore = block.partial === 'start' || block.partial === 'both';
  const joinsAfter = block.partial === 'end' || block.partial === 'both';
  const last = runs.length - 1;
  return runs.map((piece, i) => {
    const partial = i === 0 && joinsBefore ? (i === last && joinsAfter ? 'both' : 'start') : i === last && joinsAfter ? 'end' : false;
    return { ...block, delta: piece, partial };
  });
}

/** The blocks with their over-long paragraphs cut; the same list when none is. */
export function cutLongLines(blocks: ClipboardBlock[], limits = paragraphLimits): ClipboardBlock[] {
  let cut = false;
  const out: ClipboardBlock[] = [];
  for (const block of blocks) {
    const pieces = piecesOf(block, limits);
    if (pieces.length > 1) cut = true;
    for (const piece of pieces) out.push(piece);
  }
  return cut ? out : blocks;
}
