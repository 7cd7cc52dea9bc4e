// Inline Markdown writer: text runs with marks become Markdown that a
// CommonMark reader reads back as the same runs, inside the same block.
import { safeAddress } from './address';
import { isTextRun, type Delta, type TextRun } from './delta';

type Mark = 'underline' | 'strikethrough' | 'bold' | 'italic';
const ORDER: Mark[] = ['underline', 'strikethrough', 'bold', 'italic'];
const OPEN: Record<Mark, string> = { underline: '<u>', strikethrough: '~~', bold: '**', italic: '*' };
const CLOSE: Record<Mark, string> = { underline: '</u>', strikethrough: '~~', bold: '**', italic: '*' };

type Token =
  | { kind: 'open'; mark: Mark }
  | { kind: 'close'; mark: Mark }
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string };

export interface MarkdownOptions {
  rawBreaks?: boolean;
}

const WORD = /[\p{L}\p{N}_]/u;
const SPACE = /\s/u;

/** Delimiter flanking for a Markdown reader. */
export function emphasisFlanking(
  delimiter: string,
  before: string | undefined,
  after: string | undefined,
): { canOpen: boolean; canClose: boolean } {
  const isSpace = (c: string | undefined) => c === undefined || c === '' || SPACE.test(c);
  const isWord = (c: string | undefined) => c !== undefined && c !== '' && WORD.test(c);
  if (delimiter === '_') {
    return { canOpen: !isSpace(after) && !isWord(before), canClose: !isSpace(before) && !isWord(after) };
  }
  return { canOpen: !isSpace(after), canClose: !isSpace(before) };
}

function lessThanNeedsEscape(rest: string): boolean {
  return (
    /^<\/?u>/i.test(rest) ||
    /^<\/?(details|summary)(?![a-zA-Z0-9])/i.test(rest) ||
    /^<[a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^\s<>]*>/.test(rest) ||
    /^<[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?)*>/.test(rest) ||
    rest.startsWith('<!--')
  );
}

function escapeText(text: string, rawBreaks: boolean): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\' || c === '*' || c === '`' || c === '[' || c === ']') out += '\\' + c;
    else if (c === '_') {
      const between = i > 0 && i < text.length - 1 && WORD.test(text[i - 1]) && WORD.test(text[i + 1]);
      out += between ? c : '\\_';
    } else if (c === '~') {
      // At a token edge the neighbour may be a strikethrough delimiter.
      const nextToTilde = i === 0 || i === text.length - 1 || text[i - 1] === '~' || text[i + 1] === '~';
      out += nextToTilde ? '\\~' : '~';
    } else if (c === '<') out += lessThanNeedsEscape(text.slice(i)) ? '\\<' : '<';
    else if (c === '\n') out += rawBreaks ? '\n' : '\\\n';
    else out += c;
  }
  return out;
}

/** A code span whose fence is longer or shorter than every backtick run inside. */
export function codeSpan(text: string): string {
  const runs = new Set((text.match(/`+/g) ?? []).map((r) => r.length));
  let n = 1;
  while (runs.has(n)) n++;
  const fence = '`'.repeat(n);
  const pad =
    text.startsWith('`') || text.endsWith('`') || (text.startsWith(' ') && text.endsWith(' ') && text.trim() !== '');
  return pad ? `${fence} ${text} ${fence}` : `${fence}${text}${fence}`;
}

/** A link destination, bare when it can be, else in angle brackets. */
export function linkDestination(url: string): string {
  let depth = 0;
  let balanced = true;
  for (const c of url) {
    if (c === '(') depth++;
    else if (c === ')' && --depth < 0) balanced = false;
  }
  if (depth !== 0) balanced = false;
  // eslint-disable-next-line no-control-regex
  if (url !== '' && balanced && !/[\s<>\u0000-\u001f\u007f]/.test(url)) return url.replace(/\\/g, '\\\\');
  return '<' + url.replace(/[<>\\]/g, (c) => '\\' + c) + '>';
}

function tokensOf(runs: TextRun[]): Token[] {
  const tokens: Token[] = [];
  const open: Mark[] = [];
  const closeFrom = (depth: number) => {
    while (open.length > depth) tokens.push({ kind: 'close', mark: open.pop()! });
  };
  for (const run of runs) {
    const attrs = run.attributes ?? {};
    if (attrs.code) {
      closeFrom(0);
      tokens.push({ kind: 'code', text: run.insert });
      continue;
    }
    const wanted = ORDER.filter((m) => attrs[m]);
    let common = 0;
    while (common < open.length && common < wanted.length && open[common] === wanted[common]) common++;
    closeFrom(common);
    for (const mark of wanted.slice(common)) {
      open.push(mark);
      tokens.push({ kind: 'open', mark });
    }
    tokens.push({ kind: 'text', text: run.insert });
  }
  closeFrom(0);
  return tokens;
}

/** Moves whitespace out of delimiters, so `** a **` never happens. */
function settleWhitespace(tokens: Token[]): Token[] {
  const out = [...tokens];
  for (let i = 0; i < out.length; i++) {
    const token = out[i];
    if (token.kind !== 'text') continue;
    let first = i;
    while (first > 0 && out[first - 1].kind === 'open') first--;
    if (first < i) {
      const lead = /^\s+/u.exec(token.text)?.[0];
      if (lead) {
        token.text = token.text.slice(lead.length);
        out.splice(first, 0, { kind: 'text', text: lead });
        i++;
      }
    }
    let last = i;
    while (last + 1 < out.length && out[last + 1].kind === 'close') last++;
    if (last > i) {
      const trail = /\s+$/u.exec(token.text)?.[0];
      if (trail) {
        token.text = token.text.slice(0, token.text.length - trail.length);
        out.splice(last + 1, 0, { kind: 'text', text: trail });
      }
    }
  }
  let cleaned = out.filter((t) => !(t.kind === 'text' && t.text === ''));
  for (let changed = true; changed; ) {
    changed = false;
    for (let i = 0; i + 1 < cleaned.length; i++) {
      const a = cleaned[i];
      const b = cleaned[i + 1];
      if (a.kind === 'open' && b.kind === 'close' && a.mark === b.mark) {
        cleaned = [...cleaned.slice(0, i), ...cleaned.slice(i + 2)];
        changed = true;
        break;
      }
    }
  }
  return cleaned;
}

function writeGroup(runs: TextRun[], rawBreaks: boolean): string {
  let out = '';
  for (const token of settleWhitespace(tokensOf(runs))) {
    if (token.kind === 'open') out += OPEN[token.mark];
    else if (token.kind === 'close') out += CLOSE[token.mark];
    // A reader turns a line end inside a code span into a space; written as a space,
    // no line starts inside the span, so the line-start protection never reaches its text.
    else if (token.kind === 'code') out += codeSpan(token.text.replace(/\r\n|\r|\n/g, ' '));
    else out += escapeText(token.text, rawBreaks);
  }
  return out;
}

/**
 * Protects a line start that a reader would take for block syntax: headings,
 * quotes, list marks, thematic breaks, setext underlines, tables, comments.
 * Every line is protected, not only the first, since a soft break starts a
 * new line in the Markdown too.
 */
function protectLineStart(line: string): string {
  const m = /^([ \t]*)(.*)$/s.exec(line)!;
  const [, indent, rest0] = m;
  // A hard break's backslash ends the line; judge the line without it.
  const rest = rest0.endsWith('\\') ? rest0.slice(0, -1) : rest0;
  const tail = rest0.slice(rest.length);
  if (/^#{1,6}(\s|$)/u.test(rest) || /^>/.test(rest) || /^[-+](\s|$)/u.test(rest) || /^-{2,}(\s|$)/u.test(rest))
    return indent + '\\' + rest + tail;
  if (/^=/.test(rest) || /^\|/.test(rest)) return indent + '\\' + rest + tail;
  if (/^<!--/.test(rest)) return indent + '\\' + rest + tail;
  // A table's delimiter row (`-|-`, `:--|--:`) would make the line above a table header.
  if (rest.includes('|') && /^:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/.test(rest)) return indent + '\\' + rest + tail;
  const ordered = /^(\d+)([.)])(\s|$)/u.exec(rest);
  if (ordered) return indent + ordered[1] + '\\' + rest.slice(ordered[1].length) + tail;
  return line;
}

function protectLines(markdown: string): string {
  return markdown
    .split('\n')
    .map((line) => protectLineStart(line))
    .join('\n');
}

/** Inline Markdown of a delta. */
export function deltaToMarkdown(delta: Delta, options: MarkdownOptions = {}): string {
  const rawBreaks = options.rawBreaks === true;
  const runs = delta.filter((r): r is TextRun => isTextRun(r) && r.insert !== '');
  let out = '';
  let i = 0;
  while (i < runs.length) {
    const link = runs[i].attributes?.link;
    let j = i + 1;
    while (j < runs.length && runs[j].attributes?.link === link) j++;
    const group = runs.slice(i, j);
    const href = typeof link === 'string' ? safeAddress(link, 'link') : null;
    const body = writeGroup(group, rawBreaks);
    out += href !== null ? `[${body}](${linkDestination(href)})` : body;
    i = j;
  }
  return protectLines(out);
}
