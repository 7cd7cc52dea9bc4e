// XML parts through the page's DOM parser, and the namespaced lookups both XML
// readers use: an element matches a name when its namespace and local name match.
import { markupTags, maxMarkupTags, tooLargeToRead } from './limits';

/** Deeper nesting than this refuses the part: the readers walk elements recursively. */
export const maxXmlDepth = 256;

function refusal(label: string, why: string): Error {
  return new Error(`The part "${label}" is not valid XML: ${why}`);
}

/**
 * Parses an XML part. A parser error, a document type declaration (whose entities
 * the parser would expand) or nesting past 256 elements refuses the part; more
 * markup than the page can hold refuses it as too large.
 */
export function parseXmlPart(text: string, label: string): Document {
  if (text.includes('<!DOCTYPE')) throw refusal(label, 'it declares a document type');
  if (markupTags(text, maxMarkupTags) > maxMarkupTags) throw tooLargeToRead(`The part "${label}"`);
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error) {
    const first = (error.textContent ?? '').trim().split('\n')[0];
    throw refusal(label, first);
  }
  if (tooDeep(doc.documentElement)) throw refusal(label, `it nests deeper than ${maxXmlDepth} elements`);
  return doc;
}

function tooDeep(root: Element | null): boolean {
  if (!root) return false;
  // Depth-first without recursion: each element is visited once.
  let depth = 1;
  let node: Element = root;
  for (;;) {
    if (depth > maxXmlDepth) return true;
    const child = node.firstElementChild;
    if (child) {
      node = child;
      depth++;
      continue;
    }
    for (;;) {
      if (node === root) return false;
      const next = node.nextElementSibling;
      if (next) {
        node = next;
        break;
      }
      node = node.parentElement as Element;
      depth--;
    }
  }
}

export function isElement(node: Node | null | undefined, ns: string, local: string): node is Element {
  return !!node && node.nodeType === 1 && (node as Element).namespaceURI === ns && (node as Element).localName === local;
}

/** The first direct child with that name. */
export function firstChild(parent: Element | null | undefined, ns: string, local: string): Element | null {
  if (!parent) return null;
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI === ns && child.localName === local) return child;
  }
  return null;
}

/** The direct children with that name. */
export function childrenNamed(parent: Element | null | undefined, ns: string, local: string): Element[] {
  const out: Element[] = [];
  if (!parent) return out;
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI === ns && child.localName === local) out.push(child);
  }
  return out;
}

/** Every element with that name below `root`, in document order. */
export function allElements(root: Element | Document | null | undefined, ns: string, local: string): Element[] {
  return root ? Array.from(root.getElementsByTagNameNS(ns, local)) : [];
}

/** An attribute by namespace (null for none) and local name. */
export function attr(el: Element | null | undefined, ns: string | null, local: string): string | null {
  return el ? el.getAttributeNS(ns, local) : null;
}

/** A part longer than this is parsed in pieces. */
export const xmlPieceChars = 131_072;

/**
 * A long part cut into documents of its own, each holding a run of the children of one
 * element (a document's body): the text up to that element's start tag, a run of its
 * children, then its end tag and what follows. The cuts fall between two children, so
 * each piece parses as its run would in the whole; null when the part is short or the
 * element is not found, and the part is parsed whole.
 */
export function xmlPieces(text: string, element: string, pieceChars = xmlPieceChars): string[] | null {
  if (text.length <= pieceChars) return null;
  const open = new RegExp(`<${element}[\\s>/]`).exec(text);
  if (!open) return null;
  const start = text.indexOf('>', open.index) + 1;
  if (start <= 0 || text.charCodeAt(start - 2) === 47) return null;
  const end = text.lastIndexOf(`</${element}>`);
  if (end < start) return null;
  const head = text.slice(0, start);
  const tail = text.slice(end);
  const pieces: string[] = [];
  let depth = 0;
  let from = start;
  for (let i = text.indexOf('<', start); i >= 0 && i < end; ) {
    let next: number;
    if (text.startsWith('<!--', i)) next = text.indexOf('-->', i) + 3;
    else if (text.startsWith('<![CDATA[', i)) next = text.indexOf(']]>', i) + 3;
    else if (text.charCodeAt(i + 1) === 63) next = text.indexOf('?>', i) + 2;
    else {
      // A tag: to its ">", past quoted values.
      let k = i + 1;
      let quote = 0;
      for (; k < text.length; k++) {
        const c = text.charCodeAt(k);
        if (quote) {
          if (c === quote) quote = 0;
        } else if (c === 34 || c === 39) quote = c;
        else if (c === 62) break;
      }
      next = k + 1;
      if (text.charCodeAt(i + 1) === 47) depth--;
      else if (text.charCodeAt(k - 1) !== 47) depth++;
    }
    if (next <= i) return null;
    if (depth === 0 && next - from >= pieceChars) {
      pieces.push(head + text.slice(from, next) + tail);
      from = next;
    }
    i = text.indexOf('<', next);
  }
  if (depth !== 0) return null;
  if (from < end) pieces.push(head + text.slice(from, end) + tail);
  return pieces.length > 1 ? pieces : null;
}
