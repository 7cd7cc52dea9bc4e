// Reads pasted HTML into a read manuscript with the kind of program that wrote it.
// The parsed documents are inert and never enter the page.
import { emptyCounts, type ReadManuscript } from '../read/model';
import { htmlNoteTexts, msoElementIs } from './notes';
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
  const notes = htmlNoteTexts(doc);
  counts.footnotes = notes.ordered.length;
  const all = Array.from(doc.getElementsByTagName('*'));
  const comments = all.filter((el) => msoElementIs(el, 'comment')).length;
  counts.comments = comments > 0 ? comments : all.filter((el) => el.classList.contains('MsoCommentReference')).length;

  const walker = new HtmlWalker(new HtmlClassStyles(doc), notes, counts);
  walker.walkChildren(body, { bold: false, italic: false, underline: false, pre: false });
  walker.finishAll();
  return { paragraphs: walker.paragraphs, meta: {}, counts, source: htmlSource(html) };
}
