// The inline Markdown reader: the counterpart of `deltaToMarkdown` for one
// block's text. Code spans, emphasis in the manner of CommonMark, underline
// tags, links (inline, by reference, autolinks, bare addresses), images,
// escapes and line breaks. Block syntax is the block reader's concern.
import { safeAddress } from './address';
import { compactDelta, type Attributes, type Delta, type TextRun } from './delta';
import { emphasisFlanking } from './markdown';

export interface LinkReference {
  href: string;
  title?: string;
}

export interface InlineOptions {
  /** The link reference a label names, when the text defines any. */
  resolveRef?: (label: string) => LinkReference | null;
}

/** A piece of inline content: text runs, or a picture that passed the media check. */
export type InlineSegment = { kind: 'text'; delta: Delta } | { kind: 'image'; alt: string; ref: string };

type Node =
  | { kind: 'text'; text: string; marks: string[]; opener?: boolean }
  | { kind: 'break'; marks: string[] }
  | { kind: 'code'; text: string; marks: string[] }
  | { kind: 'delim'; char: string; count: number; length: number; canOpen: boolean; canClose: boolean; marks: string[] }
  | { kind: 'u'; open: boolean; marks: string[] }
  | { kind: 'link'; href: string; children: Node[]; marks: string[] }
  | { kind: 'image'; ref: string; children: Node[]; marks: string[] };

interface Bracket {
  at: number;
  image: boolean;
  active: boolean;
  /** Source offset just after the opening bracket. */
  from: number;
}

const PUNCT = /[!-/:-@[-`{-~]/;
const SPACE = /\s/u;
const LABEL_WINDOW = 1000;
const SCHEME_AUTOLINK = /^<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*)>/;
const EMAIL_AUTOLINK = /^<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)>/;
const BARE = /^(?:https?:\/\/[A-Za-z0-9]|www\.[A-Za-z0-9])/i;

/** Labels compare trimmed, with white space collapsed and in lower case. */
export function normalizeLabel(label: string): string {
  return label.trim().replace(/\s+/g, ' ').toLowerCase();
}

const text = (t: string): Node => ({ kind: 'text', text: t, marks: [] });

/** The inline destination and title after `(` at `i`, or null. */
function inlineDestination(src: string, i: number): { href: string; end: number } | null {
  if (src[i] !== '(') return null;
  let j = i + 1;
  const skip = () => {
    while (j < src.length && (src[j] === ' ' || src[j] === '\t' || src[j] === '\n')) j++;
  };
  skip();
  let href = '';
  if (src[j] === '<') {
    j++;
    for (;;) {
      const c = src[j];
      if (c === undefined || c === '\n' || c === '<') return null;
      if (c === '>') break;
      if (c === '\\' && j + 1 < src.length && PUNCT.test(src[j + 1])) {
        href += src[j + 1];
        j += 2;
        continue;
      }
      href += c;
      j++;
    }
    j++;
  } else {
    let depth = 0;
    while (j < src.length) {
      const c = src[j];
      if (c === '\\' && j + 1 < src.length && PUNCT.test(src[j + 1])) {
        href += src[j + 1];
        j += 2;
        continue;
      }
      // eslint-disable-next-line no-control-regex
      if (/[\s\u0000-\u001f\u007f]/.test(c)) break;
      if (c === '(') depth++;
      else if (c === ')') {
        if (depth === 0) break;
        depth--;
      }
      href += c;
      j++;
    }
    if (depth !== 0) return null;
  }
  const beforeTitle = j;
  skip();
  const open = src[j];
  if ((open === '"' || open === "'" || open === '(') && j > beforeTitle) {
    const close = open === '(' ? ')' : open;
    j++;
    while (j < src.length && src[j] !== close) j += src[j] === '\\' ? 2 : 1;
    if (src[j] !== close) return null;
    j++;
    skip();
  }
  if (src[j] !== ')') return null;
  return { href, end: j + 1 };
}

/** Where a bare address that starts at `i` ends, after the trailing marks are dropped. */
function bareEnd(src: string, i: number, inBracket: boolean): number {
  let j = i;
  while (j < src.length && !SPACE.test(src[j]) && src[j] !== '<' && !(inBracket && src[j] === ']')) j++;
  for (;;) {
    const c = src[j - 1];
    if ('?!.,:*_~\'"'.includes(c)) {
      j--;
      continue;
    }
    if (c === ';') {
      const entity = /&[A-Za-z0-9]+;$/.exec(src.slice(i, j));
      j -= entity ? entity[0].length : 1;
      continue;
    }
    if (c === ')') {
      const body = src.slice(i, j);
      const opens = (body.match(/\(/g) ?? []).length;
      const closes = (body.match(/\)/g) ?? []).length;
      if (closes > opens) {
        j--;
        continue;
      }
    }
    return j;
  }
}

function plain(nodes: Node[]): string {
  let out = '';
  for (const n of nodes) {
    if (n.kind === 'text' || n.kind === 'code') out += n.text;
    else if (n.kind === 'break') out += '\n';
    else if (n.kind === 'delim') out += n.char.repeat(n.count);
    else if (n.kind === 'u') out += n.open ? '<u>' : '</u>';
    else out += plain(n.children);
  }
  return out;
}

/** Matches emphasis delimiters (and underline tags) between `from` and the end of `nodes`. */
function resolveEmphasis(nodes: Node[], from = 0): void {
  for (let ci = from; ci < nodes.length; ci++) {
    const closer = nodes[ci];
    if (closer.kind === 'u' && !closer.open) {
      for (let oi = ci - 1; oi >= from; oi--) {
        const opener = nodes[oi];
        if (opener.kind !== 'u' || !opener.open) continue;
        for (let k = oi + 1; k < ci; k++) nodes[k].marks = [...nodes[k].marks, 'underline'];
        nodes.splice(ci, 1);
        nodes.splice(oi, 1);
        ci -= 2;
        break;
      }
      continue;
    }
    if (closer.kind !== 'delim' || !closer.canClose) continue;
    let oi = ci - 1;
    while (closer.count > 0 && oi >= from) {
      const opener = nodes[oi];
      if (opener.kind !== 'delim' || !opener.canOpen || opener.char !== closer.char || opener.count === 0) {
        oi--;
        continue;
      }
      if (closer.char === '~') {
        if (opener.count < 2 || closer.count < 2) {
          oi--;
          continue;
        }
      } else if ((opener.canClose || closer.canOpen) && (opener.length + closer.length) % 3 === 0 && !(opener.length % 3 === 0 && closer.length % 3 === 0)) {
        oi--;
        continue;
      }
      const use = closer.char === '~' ? 2 : opener.count >= 2 && closer.count >= 2 ? 2 : 1;
      const mark = closer.char === '~' ? 'strikethrough' : use === 2 ? 'bold' : 'italic';
      // Delimiters left between a matched pair can no longer match: they are text.
      for (let k = oi + 1; k < ci; k++) {
        const n = nodes[k];
        if (n.kind === 'delim') nodes[k] = { kind: 'text', text: n.char.repeat(n.count), marks: n.marks };
        nodes[k].marks = [...nodes[k].marks, mark];
      }
      opener.count -= use;
      closer.count -= use;
      if (opener.count === 0) {
        nodes.splice(oi, 1);
        ci--;
      }
      oi = ci - 1;
    }
    if (closer.count === 0) {
      nodes.splice(ci, 1);
      ci--;
    }
  }
}

function scan(src: string, options: InlineOptions): Node[] {
  const nodes: Node[] = [];
  const brackets: Bracket[] = [];
  const push = (t: string) => {
    const last = nodes[nodes.length - 1];
    if (last?.kind === 'text' && !last.marks.length && !last.opener) last.text += t;
    else nodes.push(text(t));
  };
  const trimTrailingSpaces = () => {
    const last = nodes[nodes.length - 1];
    if (last?.kind === 'text') last.text = last.text.replace(/ +$/, '');
  };
  const resolveRef = options.resolveRef;
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    if (c === '\n') {
      trimTrailingSpaces();
      nodes.push({ kind: 'break', marks: [] });
      i++;
      while (src[i] === ' ' || src[i] === '\t') i++;
      continue;
    }
    if (c === '\\') {
      const n = src[i + 1];
      if (n === '\n') {
        i++;
        continue; // the line break that follows is the break
      }
      if (n !== undefined && PUNCT.test(n)) {
        push(n);
        i += 2;
      } else {
        push('\\');
        i++;
      }
      continue;
    }
    if (c === '`') {
      const run = /^`+/.exec(src.slice(i))![0];
      let end = -1;
      for (let j = i + run.length; j < src.length; ) {
        const m = /^`+/.exec(src.slice(j));
        if (m) {
          if (m[0].length === run.length) {
            end = j;
            break;
          }
          j += m[0].length;
        } else j++;
      }
      if (end < 0) {
        push(run);
        i += run.length;
        continue;
      }
      let code = src.slice(i + run.length, end).replace(/\n/g, ' ');
      if (code.length > 2 && code.startsWith(' ') && code.endsWith(' ') && code.trim() !== '') code = code.slice(1, -1);
      nodes.push({ kind: 'code', text: code, marks: [] });
      i = end + run.length;
      continue;
    }
    if (c === '<') {
      const tag = /^<(\/?)u>/i.exec(src.slice(i));
      if (tag) {
        nodes.push({ kind: 'u', open: !tag[1], marks: [] });
        i += tag[0].length;
        continue;
      }
      const email = EMAIL_AUTOLINK.exec(src.slice(i));
      if (email) {
        nodes.push({ kind: 'link', href: 'mailto:' + email[1], children: [text(email[1])], marks: [] });
        i += email[0].length;
        continue;
      }
      const auto = SCHEME_AUTOLINK.exec(src.slice(i));
      if (auto) {
        if (safeAddress(auto[1], 'link') !== null) nodes.push({ kind: 'link', href: auto[1], children: [text(auto[1])], marks: [] });
        else push(auto[0]);
        i += auto[0].length;
        continue;
      }
    }
    const before = src[i - 1];
    if ((i === 0 || SPACE.test(before) || '*_~('.includes(before)) && BARE.test(src.slice(i, i + 9))) {
      const inBracket = brackets.length > 0;
      const end = bareEnd(src, i, inBracket);
      const url = src.slice(i, end);
      if (end > i && /^(https?:\/\/|www\.)[A-Za-z0-9]/i.test(url)) {
        const href = /^www\./i.test(url) ? 'http://' + url : url;
        nodes.push({ kind: 'link', href, children: [text(url)], marks: [] });
        i = end;
        continue;
      }
    }
    if (c === '!' && src[i + 1] === '[') {
      nodes.push({ kind: 'text', text: '![', marks: [], opener: true });
      brackets.push({ at: nodes.length - 1, image: true, active: true, from: i + 2 });
      i += 2;
      continue;
    }
    if (c === '[') {
      nodes.push({ kind: 'text', text: '[', marks: [], opener: true });
      brackets.push({ at: nodes.length - 1, image: false, active: true, from: i + 1 });
      i++;
      continue;
    }
    if (c === ']') {
      const opener = brackets.pop();
      if (!opener) {
        push(']');
        i++;
        continue;
      }
      if (!opener.active) {
        push(']');
        i++;
        continue;
      }
      const label = src.slice(opener.from, i);
      let href: string | null = null;
      let end = i + 1;
      const inline = inlineDestination(src, i + 1);
      if (inline) {
        href = inline.href;
        end = inline.end;
      } else if (resolveRef) {
        const full = src[i + 1] === '[' ? /^\[((?:[^\]\\]|\\.){0,1000})\]/.exec(src.slice(i + 1, i + 3 + LABEL_WINDOW)) : null;
        if (full && full[1].trim() !== '') {
          const ref = resolveRef(normalizeLabel(full[1]));
          if (ref) {
            href = ref.href;
            end = i + 1 + full[0].length;
          }
        } else if ((full && full[1].trim() === '') || label.trim() !== '') {
          const ref = label.trim() !== '' ? resolveRef(normalizeLabel(label)) : null;
          if (ref) {
            href = ref.href;
            end = full ? i + 1 + full[0].length : i + 1;
          }
        }
      }
      if (href === null) {
        push(']');
        i++;
        continue;
      }
      const children = nodes.splice(opener.at + 1);
      nodes.pop(); // the opening bracket's text
      resolveEmphasis(children);
      if (opener.image) nodes.push({ kind: 'image', ref: href, children, marks: [] });
      else {
        nodes.push({ kind: 'link', href, children, marks: [] });
        // No link in a link: earlier link brackets can no longer make one.
        for (const b of brackets) if (!b.image) b.active = false;
      }
      i = end;
      continue;
    }
    if (c === '*' || c === '_' || c === '~') {
      const run = new RegExp(`^\\${c}+`).exec(src.slice(i))![0];
      if (c === '~' && run.length !== 2) {
        push(run);
        i += run.length;
        continue;
      }
      const flank = emphasisFlanking(c, src[i - 1], src[i + run.length]);
      const canOpen = flank.canOpen && src[i + run.length] !== undefined;
      const canClose = flank.canClose && i > 0;
      nodes.push({ kind: 'delim', char: c, count: run.length, length: run.length, canOpen, canClose, marks: [] });
      i += run.length;
      continue;
    }
    push(c);
    i++;
  }
  resolveEmphasis(nodes);
  return nodes;
}

/** The segments of the nodes: text runs with their marks, pictures apart. */
function segmentsOf(nodes: Node[]): InlineSegment[] {
  const out: InlineSegment[] = [];
  let runs: TextRun[] = [];
  const run = (insert: string, attrs: Attributes) => runs.push(Object.keys(attrs).length ? { insert, attributes: { ...attrs } } : { insert });
  const flush = () => {
    const delta = compactDelta(runs);
    if (delta.length) out.push({ kind: 'text', delta });
    runs = [];
  };
  const walk = (list: Node[], inherited: Attributes) => {
    for (const n of list) {
      const attrs: Attributes = { ...inherited };
      for (const m of n.marks) attrs[m] = true;
      switch (n.kind) {
        case 'text':
          run(n.text, attrs);
          break;
        case 'break':
          run('\n', attrs);
          break;
        case 'code':
          run(n.text, { ...attrs, code: true });
          break;
        case 'delim':
          run(n.char.repeat(n.count), attrs);
          break;
        case 'u':
          run(n.open ? '<u>' : '</u>', attrs);
          break;
        case 'link': {
          const href = attrs.link === undefined ? safeAddress(n.href, 'link') : null;
          walk(n.children, href !== null ? { ...attrs, link: href } : attrs);
          break;
        }
        case 'image': {
          const ref = safeAddress(n.ref, 'media');
          if (ref !== null && ref !== '') {
            flush();
            out.push({ kind: 'image', alt: plain(n.children), ref });
          } else walk(n.children, attrs);
          break;
        }
      }
    }
  };
  walk(nodes, {});
  flush();
  return out;
}

/** Inline Markdown as segments: text runs, and pictures whose address passed the media check. */
export function readInlineSegments(markdown: string, options: InlineOptions = {}): InlineSegment[] {
  return segmentsOf(scan(markdown, options));
}

/** The runs of a line (or several joined lines) of inline Markdown; pictures become their alt text. */
export function readInlineMarkdown(markdown: string, options: InlineOptions = {}): Delta {
  const runs: Delta = [];
  const nodes = scan(markdown, options);
  // Pictures are read as their alt text, keeping the marks around them.
  const flatten = (list: Node[]): Node[] =>
    list.map((n) => (n.kind === 'image' ? ({ kind: 'link', href: '', children: flatten(n.children), marks: n.marks } as Node) : n.kind === 'link' ? { ...n, children: flatten(n.children) } : n));
  for (const seg of segmentsOf(flatten(nodes))) if (seg.kind === 'text') runs.push(...seg.delta);
  return compactDelta(runs);
}
