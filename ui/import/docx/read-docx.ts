// Reads a word-processing document (Office Open XML) from the parts the core unpacked.
import { finishSteps, finishStepsInSlices, type SliceClock, type Steps } from '../../lib/slices';
import { metaOf, type ReadManuscript } from '../read/model';
import { applySizeRatios } from '../read/paragraph-builder';
import { markupTags, maxMarkupTags, tooLargeToRead } from '../read/limits';
import { allElements, firstChild, parseXmlPart, xmlPieces } from '../read/xml';
import { DocxBodyReader, noteTexts } from './body';
import { DC, W } from './names';
import { DocxNumbering } from './numbering';
import { DocxPackage } from './package';
import { DocxStyles } from './styles';

const defaultSize = 20;

/** `pieceChars`: how long a piece of a long document is (its body is parsed in pieces). */
export function readDocx(parts: Record<string, string>, options: { pieceChars?: number } = {}): ReadManuscript {
  return finishSteps(readingDocx(parts, options.pieceChars));
}

/** The same reading, the page getting its turn between slices of the body's blocks. */
export function readDocxInSlices(parts: Record<string, string>, slices: SliceClock): Promise<ReadManuscript> {
  return finishStepsInSlices(readingDocx(parts), slices);
}

function* readingDocx(parts: Record<string, string>, pieceChars?: number): Steps<ReadManuscript> {
  const pkg = new DocxPackage(parts);
  if (pkg.text('_rels/.rels') === undefined) throw new Error('Not a .docx: the package has no _rels/.rels');
  const mainPath = pkg.related('', '/officeDocument');
  if (mainPath === undefined) throw new Error('Not a .docx: no main document relationship in _rels/.rels');
  const mainText = pkg.text(mainPath);
  if (mainText === undefined) throw new Error(`Not a .docx: the main document part "${mainPath}" is missing`);
  // A long document is parsed in pieces of its body, a step each.
  const bodies: Element[] = [];
  if (markupTags(mainText, maxMarkupTags) > maxMarkupTags) throw tooLargeToRead(`The part "${mainPath}"`);
  for (const piece of xmlPieces(mainText, 'w:body', pieceChars) ?? [mainText]) {
    const body = firstChild(parseXmlPart(piece, mainPath).documentElement, W, 'body');
    if (!body) throw new Error(`Not a .docx: "${mainPath}" has no body`);
    bodies.push(body);
    yield;
  }

  const partRoot = (suffix: string, label?: string): Element | null => {
    const path = pkg.related(mainPath, suffix);
    const text = path === undefined ? undefined : pkg.text(path);
    return text === undefined || path === undefined ? null : parseXmlPart(text, label ?? path).documentElement;
  };
  const styles = new DocxStyles(partRoot('/styles', 'styles'));
  const numbering = new DocxNumbering(partRoot('/numbering', 'numbering'));
  const footnotes = noteTexts(partRoot('/footnotes'), 'footnote');
  const endnotes = noteTexts(partRoot('/endnotes'), 'endnote');
  const comments = partRoot('/comments');

  const reader = new DocxBodyReader(styles, numbering, footnotes.texts, endnotes.texts);
  yield* reader.reading(bodies);
  applySizeRatios(reader.paragraphs, reader.sizes, reader.tally, defaultSize);

  const counts = { ...reader.counts, footnotes: footnotes.count + endnotes.count, comments: comments ? allElements(comments, W, 'comment').length : 0 };

  let meta = {};
  const corePath = pkg.related('', '/core-properties');
  const coreText = corePath === undefined ? undefined : pkg.text(corePath);
  if (coreText !== undefined) {
    const core = parseXmlPart(coreText, 'core properties').documentElement;
    meta = metaOf({ title: firstChild(core, DC, 'title')?.textContent, creator: firstChild(core, DC, 'creator')?.textContent });
  }
  return { paragraphs: reader.paragraphs, meta, counts };
}
