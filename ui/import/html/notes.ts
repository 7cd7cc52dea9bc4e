// Footnotes and endnotes of Word's HTML: the note elements, in document order and by id.
import { declarations } from './style-props';

const referenceClasses = ['MsoFootnoteReference', 'MsoEndnoteReference'];

/** The elements whose inline style may declare "mso-element". */
export const msoStyled = '[style*="mso-element" i]';

/** The value of "mso-element" in an element's inline style, when it has one. */
export function msoElement(el: Element): string | null {
  const style = el.getAttribute('style');
  if (!style) return null;
  for (const [name, value] of declarations(style)) if (name === 'mso-element') return value;
  return null;
}

/** Whether "mso-element" names this word alone (not "footnote-list"). */
export function msoElementIs(el: Element, ...words: string[]): boolean {
  const value = msoElement(el);
  return value !== null && words.some((w) => new RegExp(`^${w}(?![-\\w])`).test(value));
}

export function isNoteReferenceMark(el: Element): boolean {
  const style = (el.getAttribute('style') ?? '').toLowerCase();
  return style.includes('mso-footnote-id') || style.includes('mso-endnote-id') || referenceClasses.some((c) => el.classList.contains(c));
}

export interface HtmlNotes {
  ordered: string[];
  byId: Map<string, string>;
}

/** The notes of the document (or of the pieces it was parsed in, in order). */
export function htmlNoteTexts(doc: Document | readonly Document[]): HtmlNotes {
  const ordered: string[] = [];
  const byId = new Map<string, string>();
  // Only elements whose style names an Office element can be notes: the parser finds them, not a walk of every element.
  const all = ((Array.isArray(doc) ? doc : [doc]) as Document[]).flatMap((one) => Array.from(one.querySelectorAll(msoStyled)));
  for (const el of all) {
    if (!msoElementIs(el, 'footnote', 'endnote')) continue;
    const copy = el.cloneNode(true) as Element;
    for (const mark of Array.from(copy.getElementsByTagName('*'))) if (isNoteReferenceMark(mark)) mark.remove();
    const text = (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
    ordered.push(text);
    if (el.id) byId.set(el.id, text);
  }
  return { ordered, byId };
}
