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
