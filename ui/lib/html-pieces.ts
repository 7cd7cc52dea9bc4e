// Pasted HTML made safe to parse in slices. The web view's HTML parser takes time in
// proportion to the depth of its open elements for every tag it reads, so markup nested
// a hundred thousand deep takes minutes, and a whole paste is parsed in one call, which
// no key or click can interrupt. A scan of the text (no parsing) drops the tags of the
// elements nested deeper than a bound, keeping their content, and cuts long markup into
// pieces before top-level blocks, where the parser would have closed every element
// anyway: each piece parses on its own as the whole would have.
import { inOneGo, type SliceClock } from './slices';

export interface HtmlPiecesOptions {
  /** Elements nested deeper than this lose their tags (their content stays). */
  maxDepth?: number;
  /** A piece is cut at the next top-level block once it holds this many characters. */
  pieceChars?: number;
  slices?: SliceClock;
}

/** Deeper than any page or word processor nests its markup, and below the parser's own bound (512). */
export const maxHtmlDepth = 256;
export const htmlPieceChars = 131_072;

// Elements that hold no content, and those whose end the parser implies: never counted as open.
const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const IMPLIED = new Set(['html', 'head', 'body', 'p', 'li', 'dt', 'dd', 'option', 'optgroup', 'rb', 'rt', 'rtc', 'rp', 'tr', 'td', 'th', 'thead', 'tbody', 'tfoot', 'colgroup', 'caption']);
// Elements whose text is read as text up to their end tag.
const RAW = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes']);
// Top-level blocks before which a piece may end: the parser closes an open paragraph there.
const CUT_BEFORE = new Set([
  'address', 'article', 'aside', 'blockquote', 'center', 'details', 'div', 'dl', 'fieldset', 'figcaption', 'figure', 'footer', 'form',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'ul',
]);
const FOREIGN = new Set(['svg', 'math']);
// Elements that mark text (bold, a link...): past the bound, a few more of them keep their tags, so a word
// wrapped in thousands of divs keeps its marks.
const MARKING = new Set(['a', 'b', 'strong', 'i', 'em', 'u', 's', 'del', 'strike', 'code', 'sub', 'sup', 'ins', 'cite', 'dfn', 'var']);
const markingPastBound = 32;

const isNameStart = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;

/** The end of a tag that starts at `at` (just after its name): the index after its ">", or the text's end. */
function tagEnd(html: string, at: number): number {
  let quote = 0;
  for (let i = at; i < html.length; i++) {
    const c = html.charCodeAt(i);
    if (quote) {
      if (c === quote) quote = 0;
    } else if (c === 34 || c === 39) {
      // A quote opens a value only after "=" (and white space).
      let k = i - 1;
      while (k >= at && isSpace(html.charCodeAt(k))) k--;
      if (k >= at && html.charCodeAt(k) === 61) quote = c;
    } else if (c === 62) return i + 1;
  }
  return html.length;
}

/**
 * The HTML as pieces to parse one after another: the text itself when it is short and
 * shallow, else its tags nested deeper than `maxDepth` dropped and the rest cut before
 * top-level blocks once a piece is long enough. Pauses between slices of the scan.
 */
export async function htmlPieces(html: string, options: HtmlPiecesOptions = {}): Promise<string[]> {
  const maxDepth = options.maxDepth ?? maxHtmlDepth;
  const pieceChars = options.pieceChars ?? htmlPieceChars;
  const slices = options.slices ?? inOneGo;
  const nameAt = (from: number, to: number) => html.slice(from, to).toLowerCase();
  // Open elements: their names, and whether their tags were dropped.
  const names: string[] = [];
  const dropped: boolean[] = [];
  const open = new Map<string, number>();
  // How many of the open elements keep their tags: the depth the parser will see.
  let parserDepth = 0;
  let foreign = 0;
  // What is kept: the text from `kept` on, less the ranges dropped so far (in `out`).
  const out: string[] = [];
  let kept = 0;
  const pieces: string[] = [];
  let pieceStart = 0; // in the kept text, as the length of `out` joined so far
  let keptLength = 0;
  const drop = (from: number, to: number) => {
    out.push(html.slice(kept, from));
    keptLength += from - kept;
    kept = to;
  };
  const cut = (at: number) => {
    // `at` is an index of `html`; the piece ends just before it.
    const length = keptLength + (at - kept);
    if (length - pieceStart < pieceChars) return;
    out.push(html.slice(kept, at));
    keptLength += at - kept;
    kept = at;
    pieces.push(out.join(''));
    out.length = 0;
    pieceStart = keptLength;
  };
  const popTo = (name: string): boolean | null => {
    if (!open.get(name)) return null;
    let wasDropped = false;
    while (names.length) {
      const top = names.pop()!;
      const d = dropped.pop()!;
      if (!d) parserDepth--;
      open.set(top, open.get(top)! - 1);
      if (FOREIGN.has(top)) foreign--;
      if (top === name) {
        wasDropped = d;
        break;
      }
    }
    return wasDropped;
  };

  let i = html.indexOf('<');
  let steps = 0;
  while (i >= 0 && i < html.length) {
    if (++steps % 4096 === 0 && slices.due) await slices.turn();
    const next = html.charCodeAt(i + 1);
    if (html.startsWith('<!--', i)) {
      const end = html.indexOf('-->', i + 4);
      i = end < 0 ? -1 : html.indexOf('<', end + 3);
      continue;
    }
    if (next === 33 || next === 63) {
      // A declaration, a processing instruction or CDATA (in foreign content): skipped whole.
      const cdata = foreign > 0 && html.startsWith('<![CDATA[', i);
      const end = cdata ? html.indexOf(']]>', i) : html.indexOf('>', i);
      i = end < 0 ? -1 : html.indexOf('<', end + 1);
      continue;
    }
    if (next === 47 && isNameStart(html.charCodeAt(i + 2))) {
      let k = i + 2;
      while (k < html.length && !isSpace(html.charCodeAt(k)) && html.charCodeAt(k) !== 47 && html.charCodeAt(k) !== 62) k++;
      const name = nameAt(i + 2, k);
      const end = tagEnd(html, k);
      if (popTo(name) === true) drop(i, end);
      i = html.indexOf('<', end);
      continue;
    }
    if (!isNameStart(next)) {
      i = html.indexOf('<', i + 1);
      continue;
    }
    let k = i + 1;
    while (k < html.length && !isSpace(html.charCodeAt(k)) && html.charCodeAt(k) !== 47 && html.charCodeAt(k) !== 62) k++;
    const name = nameAt(i + 1, k);
    const end = tagEnd(html, k);
    if (names.length === 0 && CUT_BEFORE.has(name) && !/mso-list/i.test(html.slice(k, end))) cut(i);
    const selfClosed = foreign > 0 && html.charCodeAt(end - 2) === 47;
    if (RAW.has(name) && !selfClosed) {
      const close = new RegExp(`</${name}`, 'ig');
      close.lastIndex = end;
      const found = close.exec(html);
      i = found ? html.indexOf('<', found.index + 2) : -1;
      continue;
    }
    if (name === 'plaintext') break;
    if (!VOID.has(name) && !IMPLIED.has(name) && !selfClosed) {
      const deep = parserDepth >= maxDepth && !(MARKING.has(name) && parserDepth < maxDepth + markingPastBound);
      if (!deep) parserDepth++;
      if (deep) drop(i, end);
      names.push(name);
      dropped.push(deep);
      open.set(name, (open.get(name) ?? 0) + 1);
      if (FOREIGN.has(name)) foreign++;
    }
    i = html.indexOf('<', end);
  }
  if (pieces.length === 0 && out.length === 0) return [html];
  out.push(html.slice(kept));
  pieces.push(out.join(''));
  return pieces;
}
