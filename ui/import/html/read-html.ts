// Reads pasted HTML into a read manuscript with the kind of program that wrote it.
// The parsed documents are inert and never enter the page.
import { htmlPieces } from '../../lib/html-pieces';
import type { SliceClock } from '../../lib/slices';
import { emptyCounts, type ReadCounts, type ReadManuscript } from '../read/model';
import { htmlNoteTexts, msoElementIs, msoStyled } from './notes';
import { HtmlClassStyles } from './style-props';
import { HtmlWalker } from './walker';

export function htmlSource(html: string): string {
  const lower = html.toLowerCase();
  if (lower.includes('docs-internal-guid')) return 'google';
  if (lower.includes('libreoffice')) return 'libreoffice';
  if (lower.includes('cocoa html writer') || /\bp\.p1\s*\{/.test(lower)) return 'cocoa';
  if (['xmlns:w=', 'microsoft word', 'msonormal', 'urn:schemas-microsoft-com:office'].some((s) => lower.includes(s))) return 'word';
  return 'web';
}

export function readHtml(html: string): ReadManuscript {
  const parser = new DOMParser();
  const doc = parser.parseFromString(html, 'text/html');
  let body: Element = doc.body;
  const start = html.indexOf('<!--StartFragment-->');
  const end = start < 0 ? -1 : html.indexOf('<!--EndFragment-->', start);
  if (start >= 0 && end >= 0) {
    const fragment = html.slice(start + '<!--StartFragment-->'.length, end);
    body = parser.parseFromString(`<!DOCTYPE html><html><head></head><body>${fragment}</body></html>`, 'text/html').body;
  }

  const counts = emptyCounts();
  const walker = walkerOf([doc], counts);
  walker.walkChildren(body, plain);
  walker.finishAll();
  return { paragraphs: walker.paragraphs, meta: {}, counts, source: htmlSource(html) };
}

const plain = { bold: false, italic: false, underline: false, pre: false };
const fragmentStart = '<!--StartFragment-->';
const fragmentEnd = '<!--EndFragment-->';

/** A walker with the class styles, notes and counts of the whole document (parsed whole or in pieces). */
function walkerOf(docs: readonly Document[], counts: ReadCounts): HtmlWalker {
  const notes = htmlNoteTexts(docs);
  counts.footnotes = notes.ordered.length;
  const comments = docs.reduce((n, doc) => n + Array.from(doc.querySelectorAll(msoStyled)).filter((el) => msoElementIs(el, 'comment')).length, 0);
  counts.comments = comments > 0 ? comments : docs.reduce((n, doc) => n + doc.getElementsByClassName('MsoCommentReference').length, 0);
  return new HtmlWalker(new HtmlClassStyles(docs), notes, counts);
}

/**
 * The same reading in slices: the document's nesting bounded and, when long, parsed in
 * pieces (cut before top-level blocks, where each piece reads as the whole would), the
 * page getting its turn between pieces.
 */
export async function readHtmlInSlices(html: string, slices: SliceClock, options: { pieceChars?: number } = {}): Promise<ReadManuscript> {
  const cut = (text: string) => htmlPieces(text, { slices, pieceChars: options.pieceChars });
  const parse = (piece: string) => new DOMParser().parseFromString(piece, 'text/html');
  const start = html.indexOf(fragmentStart);
  const end = start < 0 ? -1 : html.indexOf(fragmentEnd, start);
  const fragment = start >= 0 && end >= 0;
  const whole = await cut(html);
  // The walker needs the whole document's style sheets, notes and comments. When every
  // style sheet is in the first piece and there are neither notes nor comments, each
  // piece is read as it is parsed and let go: a long paste never holds all its documents.
  const everyPiece = /mso-element|MsoCommentReference/i.test(html) || whole.slice(1).some((piece) => /<style/i.test(piece));
  const wholeDocs: Document[] = [];
  for (const piece of everyPiece ? whole : whole.slice(0, 1)) {
    wholeDocs.push(parse(piece));
    await slices.pause();
  }
  const counts = emptyCounts();
  const walker = walkerOf(wholeDocs, counts);
  const read = fragment ? await cut(html.slice(start + fragmentStart.length, end)) : whole;
  for (let i = 0; i < read.length; i++) {
    const doc = !fragment && i < wholeDocs.length ? wholeDocs[i] : parse(read[i]);
    walker.walkChildren(doc.body, plain);
    if (!everyPiece) wholeDocs.length = 0;
    await slices.pause();
  }
  walker.finishAll();
  return { paragraphs: walker.paragraphs, meta: {}, counts, source: htmlSource(html) };
}
