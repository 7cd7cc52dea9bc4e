// Reading pasted HTML into clipboard blocks. The HTML is parsed into a
// document of its own, which runs no script and loads nothing; every holder
// and clone made while reading is made in that document, never in the page's.
// Elements are classified (skipped, block, container, inline), inline runs
// become paragraphs, pictures inside blocks are lifted out, and the inline
// reader turns marks, styles and links into runs with white space settled as
// a browser would lay it out.
import type { ClipboardBlock } from '../text/clipboard';
import { compactDelta, deltaText, type Attributes, type Delta } from '../text/delta';
import { safeAddress } from '../text/address';
import { htmlPieces } from '../../lib/html-pieces';
import { finishSteps, finishStepsInSlices, inOneGo, type SliceClock, type Steps } from '../../lib/slices';
import { rulesOf, type HtmlContext, type HtmlRule, type RuleSource } from './rules';

export interface HtmlReadOptions {
  /** Hosts of a web search engine whose `/url` redirect links are unwrapped. */
  redirectHosts?: readonly string[];
}

/** The search engine whose result links are redirects; a setting of the HTML interpreter. */
export const DEFAULT_REDIRECT_HOSTS: readonly string[] = ['google.com', 'www.google.com'];

const SKIPPED = new Set(['script', 'style', 'noscript', 'iframe', 'template', 'head', 'title', 'meta', 'link', 'base', 'colgroup', 'col', 'object', 'embed', 'applet', 'svg', 'math', 'frame', 'frameset', 'canvas', 'audio', 'xml']);
const EMBEDDED = new Set(['object', 'embed', 'applet', 'template', 'svg', 'math', 'frame', 'frameset', 'canvas', 'audio', 'video', 'img']);
const GROUPING = new Set(['div', 'section', 'article', 'main', 'header', 'footer', 'aside', 'nav', 'form', 'figure', 'figcaption', 'details', 'summary', 'address', 'hgroup', 'fieldset', 'legend', 'center', 'menu', 'dir']);
const LIST_TABLE = new Set(['ul', 'ol', 'li', 'dl', 'dt', 'dd', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption']);
const INLINE_LEFT_OUT = new Set(['ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th']);
const BLOCK_LEVEL = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'section', 'article', 'aside', 'header', 'footer', 'main', 'nav', 'figure', 'figcaption', 'address', 'dd', 'dt', 'dl', 'fieldset', 'form', 'center', 'details', 'summary', 'hr', 'pre']);
const NOT_EMBED_ANCESTORS = new Set(['ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'pre', 'code']);
const ELEMENT_MARKS: Record<string, Attributes> = {
  strong: { bold: true },
  b: { bold: true },
  em: { italic: true },
  i: { italic: true },
  u: { underline: true },
  code: { code: true },
  s: { strikethrough: true },
  del: { strikethrough: true },
  strike: { strikethrough: true },
};

const nameOf = (el: Element) => el.localName.toLowerCase();

/** Style declarations split at semicolons outside quotes and parentheses; names and values in lower case. */
export function parseStyle(text: string | null): Map<string, string> {
  const out = new Map<string, string>();
  if (!text) return out;
  let depth = 0;
  let quote: string | null = null;
  let current = '';
  const take = () => {
    const colon = current.indexOf(':');
    if (colon > 0) {
      const name = current.slice(0, colon).trim().toLowerCase();
      const value = current.slice(colon + 1).replace(/!\s*important/i, '').trim().toLowerCase();
      if (name) out.set(name, value);
    }
    current = '';
  };
  for (const c of text) {
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) {
      take();
      continue;
    }
    current += c;
  }
  take();
  return out;
}

function isHidden(el: Element): boolean {
  if (el.hasAttribute('hidden')) return true;
  const style = parseStyle(el.getAttribute('style'));
  return (style.get('mso-list') ?? '').startsWith('ignore') || style.get('mso-hide') === 'all' || style.get('display') === 'none' || style.get('visibility') === 'hidden';
}

function isSkipped(el: Element): boolean {
  const name = nameOf(el);
  if (SKIPPED.has(name) || /^[ovw]:/.test(name)) return true;
  return isHidden(el);
}

/** A link through a web search engine's redirect page names its target in `q` or `url`. */
export function unwrapRedirect(href: string, hosts: readonly string[]): string {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return href;
  }
  if (url.pathname !== '/url' || !hosts.includes(url.hostname.toLowerCase())) return href;
  const target = url.searchParams.get('q') ?? url.searchParams.get('url');
  if (!target || !/^(https?|mailto|tel):/i.test(target) || safeAddress(target, 'link') === null) return href;
  return target;
}

// ---- the inline reader --------------------------------------------------------------

/**
 * The inline content read from the elements: pieces of text (with their marks,
 * and whether white space is preserved in them), line breaks (`br`) and soft
 * breaks (around block-level elements).
 */
type Atom = { kind: 'text'; text: string; attrs: Attributes; preserve: boolean } | { kind: 'br' } | { kind: 'soft' };

const COLLAPSIBLE_RUN = /[ \t\n\r\f]+/g;
function marksOf(el: Element, inherited: Attributes, hosts: readonly string[]): Attributes {
  let next = inherited;
  const name = nameOf(el);
  if (ELEMENT_MARKS[name]) next = { ...next, ...ELEMENT_MARKS[name] };
  if (name === 'a') {
    const raw = el.getAttribute('href');
    const href = raw ? safeAddress(unwrapRedirect(raw.trim(), hosts), 'link') : null;
    if (href) next = { ...next, link: href };
  }
  const style = parseStyle(el.getAttribute('style'));
  if (!style.size) return next;
  const weight = style.get('font-weight');
  if (weight) {
    const n = Number(weight);
    if (weight === 'bold' || (Number.isFinite(n) && n >= 600)) next = { ...next, bold: true };
    else if (weight === 'normal' || weight === 'lighter' || (Number.isFinite(n) && n < 600)) next = { ...next, bold: false };
  }
  const fontStyle = style.get('font-style');
  if (fontStyle) {
    if (fontStyle === 'italic' || fontStyle.startsWith('oblique')) next = { ...next, italic: true };
    else if (fontStyle === 'normal') next = { ...next, italic: false };
  }
  const decoration = style.get('text-decoration-line') ?? style.get('text-decoration');
  if (decoration) {
    const words = decoration.split(/\s+/);
    if (words.includes('none')) next = { ...next, underline: false, strikethrough: false };
    if (words.includes('underline') && name !== 'a') next = { ...next, underline: true };
    if (words.includes('line-through')) next = { ...next, strikethrough: true };
  }
  return next;
}

function preserves(el: Element): boolean {
  if (nameOf(el) === 'pre') return true;
  const ws = parseStyle(el.getAttribute('style')).get('white-space');
  return ws === 'pre' || ws === 'pre-wrap' || ws === 'break-spaces';
}

/** Nodes, atoms or pieces handled between two steps of the inline reader. */
const STEP = 2048;

function* collectAtoms(node: Node, attrs: Attributes, preserve: boolean, hosts: readonly string[], out: Atom[], seen = { nodes: 0 }): Steps<void> {
  for (const child of node.childNodes) {
    if (++seen.nodes % STEP === 0) yield;
    if (child.nodeType === 3) {
      const data = (child as Text).data;
      const parent = child.parentNode as Element | null;
      const loneSpace = !preserve && data === '\u00a0' && parent?.nodeType === 1 && nameOf(parent) === 'span' && parent.childNodes.length === 1;
      if (data) out.push({ kind: 'text', text: loneSpace ? ' ' : data, attrs, preserve });
      continue;
    }
    if (child.nodeType !== 1) continue;
    const el = child as Element;
    const name = nameOf(el);
    if (name === 'br') {
      out.push({ kind: 'br' });
      continue;
    }
    if (isSkipped(el) || INLINE_LEFT_OUT.has(name) || EMBEDDED.has(name)) continue;
    const next = marksOf(el, attrs, hosts);
    const keep = preserve || preserves(el);
    const block = BLOCK_LEVEL.has(name);
    if (block) out.push({ kind: 'soft' });
    yield* collectAtoms(el, next, keep, hosts, out, seen);
    if (block) out.push({ kind: 'soft' });
  }
}

/** A piece of settled text: a collapsible space stands alone, other text keeps its characters. */
interface Piece {
  text: string;
  attrs: Attributes;
  /** A space that collapsed from white space (dropped before a break and at the end). */
  space: boolean;
  preserve: boolean;
}

/** White space settled as a browser lays it out. */
function* settle(atoms: Atom[], edges: boolean): Steps<Piece[]> {
  const out: Piece[] = [];
  const last = () => out[out.length - 1];
  const endsWithBreak = () => {
    const p = last();
    return !!p && !p.space && p.text.endsWith('\n');
  };
  const dropSpaces = () => {
    while (out.length && last().space) out.pop();
  };
  const lineBreak = () => out.push({ text: '\n', attrs: {}, space: false, preserve: false });
  let step = 0;
  // This reading's own expression: another reading may run while this one waits for its next slice.
  const spaces = new RegExp(COLLAPSIBLE_RUN.source, 'g');
  for (const a of atoms) {
    if (++step % STEP === 0) yield;
    if (a.kind === 'br') {
      dropSpaces();
      lineBreak();
      continue;
    }
    if (a.kind === 'soft') {
      dropSpaces();
      if (out.length && !endsWithBreak()) lineBreak();
      continue;
    }
    if (a.preserve) {
      out.push({ text: a.text, attrs: a.attrs, space: false, preserve: true });
      continue;
    }
    // Words and runs of white space; each run of white space is one space, unless it follows a space or a break.
    let at = 0;
    spaces.lastIndex = 0;
    for (let m = spaces.exec(a.text); ; m = spaces.exec(a.text)) {
      if (++step % STEP === 0) yield;
      const end = m ? m.index : a.text.length;
      if (end > at) out.push({ text: a.text.slice(at, end), attrs: a.attrs, space: false, preserve: false });
      if (!m) break;
      const p = last();
      const skip = (!p && !edges) || (p && (p.space || endsWithBreak()));
      if (!skip) out.push({ text: ' ', attrs: a.attrs, space: true, preserve: false });
      at = m.index + m[0].length;
    }
  }
  while (out.length && (endsWithBreak() || last().text === '')) {
    const p = last();
    if (p.text === '\n') out.pop();
    else if (p.text.endsWith('\n')) p.text = p.text.replace(/\n+$/, '');
    else out.pop();
  }
  if (!edges) dropSpaces();
  settleNoBreakSpaces(out);
  if (!edges) {
    // A no-break space at the very end is now a plain space, and goes with the others.
    while (out.length) {
      const p = last();
      if (p.preserve) break;
      const trimmed = p.text.replace(/ +$/, '');
      if (trimmed === p.text) break;
      if (trimmed) {
        p.text = trimmed;
        break;
      }
      out.pop();
    }
  }
  return out;
}

/** A no-break space (outside preserved text) at an edge, a line break or beside another space becomes a plain space. */
function settleNoBreakSpaces(pieces: Piece[]): void {
  const flat = pieces.map((p) => p.text).join('');
  if (!flat.includes('\u00a0')) return;
  const spacey = (c: string | undefined) => c === undefined || c === '\n' || /[ \t\r\f\u00a0]/.test(c);
  let offset = 0;
  for (const p of pieces) {
    if (!p.preserve && p.text.includes('\u00a0')) {
      let text = '';
      for (let i = 0; i < p.text.length; i++) {
        const c = p.text[i];
        text += c === '\u00a0' && (spacey(flat[offset + i - 1]) || spacey(flat[offset + i + 1])) ? ' ' : c;
      }
      offset += p.text.length;
      p.text = text;
    } else offset += p.text.length;
  }
}

function* toDelta(pieces: Piece[]): Steps<Delta> {
  const runs: Delta = [];
  let prev: Attributes | null = null;
  let step = 0;
  for (const p of pieces) {
    if (++step % STEP === 0) yield;
    if (!p.text) continue;
    const last = runs[runs.length - 1];
    if (last && prev === p.attrs) {
      last.insert = (last.insert as string) + p.text;
      continue;
    }
    const attrs: Attributes = {};
    for (const [k, v] of Object.entries(p.attrs)) if (v !== false && v !== undefined && v !== null) attrs[k] = v;
    runs.push(Object.keys(attrs).length ? { insert: p.text, attributes: attrs } : { insert: p.text });
    prev = p.attrs;
  }
  return compactDelta(runs);
}

/** The runs of an element's inline content. */
export function readHtmlInline(node: Node, options: HtmlReadOptions & { edges?: boolean } = {}): Delta {
  return finishSteps(inlineSteps(node, options));
}

/** The inline reader as steps, for a long paragraph read in slices. */
function* inlineSteps(node: Node, options: HtmlReadOptions & { edges?: boolean }): Steps<Delta> {
  const atoms: Atom[] = [];
  const start = node.nodeType === 1 ? marksOf(node as Element, {}, options.redirectHosts ?? DEFAULT_REDIRECT_HOSTS) : {};
  const preserve = node.nodeType === 1 && preserves(node as Element);
  yield* collectAtoms(node, start, preserve, options.redirectHosts ?? DEFAULT_REDIRECT_HOSTS, atoms);
  const pieces = yield* settle(atoms, options.edges === true);
  yield;
  return yield* toDelta(pieces);
}

// ---- the block reader -----------------------------------------------------------------

type Kind = 'skip' | 'block' | 'container' | 'inline';

/**
 * A block left without text drops out of a paste; a code block keeps its white
 * space, and a region is a piece of the book's structure even without a title.
 */
function isBlank(block: ClipboardBlock): boolean {
  return Array.isArray(block.delta) && deltaText(block.delta).trim() === '' && !block.children?.length && block.type !== 'code' && block.type !== 'region';
}

function pathTo(root: Node, node: Node): number[] {
  const path: number[] = [];
  for (let n: Node | null = node; n && n !== root; n = n.parentNode) {
    if (!n.parentNode) return [];
    path.unshift([...n.parentNode.childNodes].indexOf(n as ChildNode));
  }
  return path;
}

function follow(root: Node, path: number[]): Node | null {
  let n: Node | null = root;
  for (const i of path) n = n?.childNodes[i] ?? null;
  return n;
}

/** Reads an element's block content with the rules of `sources`; loose content becomes paragraphs. */
export function readHtmlBlocks(root: ParentNode, sources: Iterable<RuleSource>, options: HtmlReadOptions = {}): ClipboardBlock[] {
  return new HtmlReader(root, sources, options).blocks();
}

class HtmlReader {
  readonly rules: HtmlRule[];
  readonly doc: Document;
  readonly root: ParentNode;
  readonly options: HtmlReadOptions;
  readonly consumed = new Set<Node>();
  readonly kinds = new Map<Element, Kind>();
  edges = false;
  /** Inline content read ahead in slices (`readAhead`), by element and edges. */
  readonly #ahead = new Map<Node, { edges: boolean; delta: Delta }>();
  readonly context: HtmlContext;

  constructor(root: ParentNode, sources: Iterable<RuleSource>, options: HtmlReadOptions) {
    this.rules = rulesOf<HtmlRule>(sources, 'htmlRules');
    this.root = root;
    this.options = options;
    this.doc = (root as Node).ownerDocument ?? (root as unknown as Document);
    this.context = {
      inline: (el) => {
        const ahead = this.#ahead.get(el);
        if (ahead && ahead.edges === this.edges) return ahead.delta;
        return readHtmlInline(el, { ...this.options, edges: this.edges });
      },
      readBlocks: (nodes) => this.read([...nodes]),
      consume: (node) => this.consumed.add(node),
      doc: this.doc,
    };
  }

  ruleFor(el: Element): HtmlRule | null {
    for (const rule of this.rules) {
      try {
        if (rule.matches(el)) return rule;
      } catch {
        /* an invalid selector is skipped */
      }
    }
    return null;
  }

  kindOf(el: Element): Kind {
    const known = this.kinds.get(el);
    if (known) return known;
    let kind: Kind;
    const name = nameOf(el);
    if (isSkipped(el)) kind = 'skip';
    else if (this.ruleFor(el)) kind = 'block';
    else if (EMBEDDED.has(name)) kind = 'skip';
    else if (GROUPING.has(name) || LIST_TABLE.has(name)) kind = 'container';
    else kind = [...el.children].some((c) => {
      const k = this.kindOf(c);
      return k === 'block' || k === 'container';
    })
      ? 'container'
      : 'inline';
    this.kinds.set(el, kind);
    return kind;
  }

  blocks(): ClipboardBlock[] {
    return this.read([...(this.root as Node).childNodes]).filter((b) => !isBlank(b));
  }

  /**
   * Reads ahead, in slices, the inline content of the long blocks among `nodes` (a whole
   * book on one line), so that reading the blocks then takes them as they are.
   */
  async readAhead(nodes: readonly Node[], edges: boolean, slices: SliceClock): Promise<void> {
    for (const n of nodes) {
      if (n.nodeType !== 1 || (n.textContent?.length ?? 0) < longInlineFrom) continue;
      const el = n as Element;
      this.#ahead.set(el, { edges, delta: await finishStepsInSlices(inlineSteps(el, { ...this.options, edges }), slices) });
    }
  }

  /** The holder of an all-inline paste's nodes: a paragraph of their copies. */
  holderOf(nodes: readonly Node[]): Element {
    const p = this.doc.createElement('p');
    for (const n of nodes) p.append(n.cloneNode(true));
    return p;
  }

  /** Whether every node is text, a comment, an inline or a skipped element. */
  allInline(nodes: readonly Node[]): boolean {
    return nodes.every((n) => n.nodeType !== 1 || ((k) => k === 'inline' || k === 'skip')(this.kindOf(n as Element)));
  }

  /** Loose inline nodes read as one paragraph through the `p` rule. */
  paragraphOf(nodes: readonly Node[], holder?: Element): ClipboardBlock[] {
    const p = holder ?? this.holderOf(nodes);
    const rule = this.ruleFor(p);
    if (rule) return (rule.read(p, this.context) ?? []).filter((b) => !isBlank(b));
    const delta = this.context.inline(p);
    return delta.length ? [{ type: 'paragraph', delta }] : [];
  }

  /** An all-inline paste: its content in one paragraph that may join the text around the caret. */
  inlineFragment(nodes: readonly Node[], holder?: Element): ClipboardBlock[] {
    const kept = this.inlineKept(nodes);
    if (!kept.length) return [];
    this.edges = true;
    try {
      const [first] = this.paragraphOf(kept, holder);
      return first ? [{ ...first, partial: 'both' }] : [];
    } finally {
      this.edges = false;
    }
  }

  /** The nodes of an all-inline paste that it reads: no skipped element, no white space at its ends. */
  inlineKept(nodes: readonly Node[]): Node[] {
    const kept = nodes.filter((n) => n.nodeType === 3 || (n.nodeType === 1 && this.kindOf(n as Element) === 'inline'));
    while (kept.length && kept[0].nodeType === 3 && (kept[0] as Text).data.trim() === '') kept.shift();
    while (kept.length && kept[kept.length - 1].nodeType === 3 && (kept[kept.length - 1] as Text).data.trim() === '') kept.pop();
    return kept;
  }

  read(nodes: Node[]): ClipboardBlock[] {
    const out: ClipboardBlock[] = [];
    let run: Node[] = [];
    const flush = () => {
      if (run.some((n) => n.nodeType === 1 || (n as Text).data.trim() !== '')) out.push(...this.paragraphOf(run));
      run = [];
    };
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i];
      if (this.consumed.has(n)) continue;
      if (n.nodeType === 3) {
        run.push(n);
        continue;
      }
      if (n.nodeType !== 1) continue;
      const el = n as Element;
      const kind = this.kindOf(el);
      if (kind === 'skip') continue;
      if (kind === 'inline') {
        run.push(el);
        continue;
      }
      flush();
      if (kind === 'container') {
        out.push(...this.read([...el.childNodes]));
        continue;
      }
      out.push(...this.readBlock(el, nodes, i));
    }
    flush();
    return out.filter((b) => !isBlank(b));
  }

  readBlock(el: Element, siblings: Node[], at: number): ClipboardBlock[] {
    const rule = this.ruleFor(el)!;
    const taken = rule.siblings?.(el, this.context) ?? [];
    if (taken.length) {
      const last = siblings.indexOf(taken[taken.length - 1]);
      for (let k = at + 1; k <= last && k >= 0; k++) {
        const s = siblings[k];
        if (taken.includes(s as Element) || s.nodeType === 8 || (s.nodeType === 3 && (s as Text).data.trim() === '')) this.consumed.add(s);
      }
    }
    if (!rule.embed && !taken.length) {
      const embeds = this.embedsIn(el);
      if (embeds.length) return this.split(el, rule, embeds);
    }
    return rule.read(el, this.context) ?? [];
  }

  /** The pictures inside a block that become blocks of their own. */
  embedsIn(el: Element): { node: Element; blocks: ClipboardBlock[] }[] {
    const out: { node: Element; blocks: ClipboardBlock[] }[] = [];
    const visit = (parent: Element) => {
      for (const child of parent.children) {
        const name = nameOf(child);
        if (isSkipped(child) || NOT_EMBED_ANCESTORS.has(name)) continue;
        const rule = this.ruleFor(child);
        if (rule?.embed) {
          const blocks = rule.read(child, this.context) ?? [];
          if (blocks.length) out.push({ node: child, blocks });
          continue;
        }
        if (rule) continue; // inside another matched element
        visit(child);
      }
    };
    visit(el);
    return out;
  }

  /** The block cut at its pictures: the pieces before, between and after, each read by the block's rule. */
  split(el: Element, rule: HtmlRule, embeds: { node: Element; blocks: ClipboardBlock[] }[]): ClipboardBlock[] {
    const paths = embeds.map((e) => pathTo(el, e.node));
    const out: ClipboardBlock[] = [];
    for (let k = 0; k <= embeds.length; k++) {
      const piece = el.cloneNode(true) as Element;
      const marks = paths.map((p) => follow(piece, p));
      const after = marks[k] ?? null;
      const before = k > 0 ? marks[k - 1] : null;
      if (after) cutFrom(piece, after);
      if (before) cutThrough(piece, before);
      out.push(...(rule.read(piece, this.context) ?? []).filter((b) => !isBlank(b)));
      if (k < embeds.length) out.push(...embeds[k].blocks);
    }
    return out;
  }
}

/** Removes `node` and everything after it inside `root`, keeping its ancestors. */
function cutFrom(root: Node, node: Node): void {
  for (let n: Node | null = node; n && n !== root; n = n.parentNode) {
    while (n.nextSibling) n.nextSibling.remove();
  }
  (node as ChildNode).remove();
}

/** Removes `node` and everything before it inside `root`, keeping its ancestors. */
function cutThrough(root: Node, node: Node): void {
  for (let n: Node | null = node; n && n !== root; n = n.parentNode) {
    while (n.previousSibling) n.previousSibling.remove();
  }
  (node as ChildNode).remove();
}

/**
 * Reads pasted HTML in slices: its nesting bounded and, when long, in pieces parsed and
 * read one after another, the page getting its turn between them. Null when there is
 * nothing to read.
 */
export async function readPastedHtmlInSlices(html: string, sources: Iterable<RuleSource>, options: HtmlReadOptions & { slices?: SliceClock } = {}): Promise<ClipboardBlock[] | null> {
  const slices = options.slices ?? inOneGo;
  const pieces = await htmlPieces(html, { slices });
  await slices.pause();
  if (pieces.length === 1) {
    const body = new DOMParser().parseFromString(pieces[0], 'text/html').body;
    if (!body) return null;
    await slices.pause();
    const reader = new HtmlReader(body, sources, options);
    const nodes = [...body.childNodes];
    if (reader.allInline(nodes)) {
      const holder = reader.holderOf(reader.inlineKept(nodes));
      await reader.readAhead([holder], true, slices);
      const blocks = reader.inlineFragment(nodes, holder);
      return blocks.length ? blocks : null;
    }
    await reader.readAhead(topBlocks(body), false, slices);
    const blocks = reader.blocks();
    return blocks.length ? blocks : null;
  }
  const out: ClipboardBlock[] = [];
  for (const piece of pieces) {
    const body = new DOMParser().parseFromString(piece, 'text/html').body;
    // A cut falls before a top-level block: every piece reads as blocks.
    if (body) {
      const reader = new HtmlReader(body, sources, options);
      await reader.readAhead(topBlocks(body), false, slices);
      for (const block of reader.blocks()) out.push(block);
    }
    await slices.pause();
  }
  return out.length ? out : null;
}

/** A block's text at least this long is read ahead in slices. */
const longInlineFrom = 20_000;

/** The elements of a body and of the containers that only group them (a word processor's section), as deep as blocks go. */
function topBlocks(body: Element): Element[] {
  const out: Element[] = [];
  const visit = (parent: Element, depth: number) => {
    for (const el of parent.children) {
      out.push(el);
      if (depth < 4 && GROUPING.has(nameOf(el))) visit(el, depth + 1);
    }
  };
  visit(body, 0);
  return out;
}

/** Reads pasted HTML: null when there is no body or nothing to read. */
export function readPastedHtml(html: string, sources: Iterable<RuleSource>, options: HtmlReadOptions = {}): ClipboardBlock[] | null {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const body = doc.body;
  if (!body) return null;
  const reader = new HtmlReader(body, sources, options);
  const nodes = [...body.childNodes];
  const blocks = reader.allInline(nodes) ? reader.inlineFragment(nodes) : reader.blocks();
  return blocks.length ? blocks : null;
}
