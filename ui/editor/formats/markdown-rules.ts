// Markdown reading rules of the text block types.
import type { ClipboardBlock } from '../text/clipboard';
import type { Delta } from '../text/delta';
import type { MarkdownContext, MarkdownRule } from './rules';

const BLANK = /^[ \t]*$/;
const isBlank = (line: string | undefined) => line === undefined || BLANK.test(line);

// ---- paragraph and headings ------------------------------------------------------

const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;

function joinParagraphLines(lines: string[], context: MarkdownContext): string {
  let text = '';
  lines.forEach((line, i) => {
    let part = i === 0 && !context.joinLines && !/^( {4}|\t)/.test(line) ? line : line.replace(/^[ \t]+/, '');
    if (i < lines.length - 1) {
      const hard = / {2,}$/.test(part) || /\\$/.test(part);
      part = part.replace(/ {2,}$/, '').replace(/\\$/, '');
      text += part + (hard ? '\n' : context.softBreak);
    } else text += part.replace(/[ \t]+$/, '');
  });
  return text;
}

/**
 * A paragraph's text as blocks: inline pictures split it into paragraphs and
 * image blocks, the white space at each cut trimmed. When lines are kept (a
 * paste), the text pieces may join the text around the caret.
 */
function paragraphPieces(text: string, context: MarkdownContext): ClipboardBlock[] {
  const segments = context.has('image') ? context.inlineSegments(text) : [{ kind: 'text' as const, delta: context.inline(text) }];
  const out: ClipboardBlock[] = [];
  segments.forEach((seg, k) => {
    if (seg.kind === 'image') {
      out.push({ type: 'image', partial: false, props: { ref: seg.ref, alt: seg.alt } });
      return;
    }
    let delta = seg.delta;
    if (k > 0) delta = trimEdge(delta, 'start');
    if (k < segments.length - 1) delta = trimEdge(delta, 'end');
    if (delta.length) out.push({ type: 'paragraph', delta });
  });
  if (!context.joinLines) {
    const texts = out.filter((b) => b.type === 'paragraph');
    for (const b of texts) {
      const first = out.indexOf(b) === 0;
      const last = out.indexOf(b) === out.length - 1;
      b.partial = first && last ? 'both' : first ? 'start' : last ? 'end' : false;
    }
  }
  return out;
}

function trimEdge(delta: Delta, edge: 'start' | 'end'): Delta {
  const runs = delta.map((r) => ({ ...r }));
  if (edge === 'start') {
    while (runs.length && typeof runs[0].insert === 'string') {
      runs[0].insert = (runs[0].insert as string).replace(/^\s+/, '');
      if (runs[0].insert !== '') break;
      runs.shift();
    }
  } else {
    while (runs.length && typeof runs[runs.length - 1].insert === 'string') {
      const last = runs[runs.length - 1];
      last.insert = (last.insert as string).replace(/\s+$/, '');
      if (last.insert !== '') break;
      runs.pop();
    }
  }
  return runs;
}

export const paragraphMarkdownRules: MarkdownRule[] = [
  {
    block: 'paragraph',
    priority: 0,
    interrupts: false,
    detect: (lines, i) => !isBlank(lines[i]),
    consume(lines, i, context) {
      let j = i + 1;
      if (context.joinLines) while (j < lines.length && !isBlank(lines[j]) && !context.interrupts(lines, j)) j++;
      const text = joinParagraphLines(lines.slice(i, j), context);
      return { blocks: paragraphPieces(text, context), next: j };
    },
  },
];

function setextEnd(lines: string[], i: number, context: MarkdownContext): number {
  if (isBlank(lines[i]) || SETEXT.test(lines[i])) return -1;
  const limit = context.joinLines ? lines.length : i + 2;
  for (let j = i + 1; j < limit; j++) {
    if (isBlank(lines[j])) return -1;
    if (SETEXT.test(lines[j])) return j;
    if (context.interrupts(lines, j)) return -1;
  }
  return -1;
}

export const headingMarkdownRules: MarkdownRule[] = [
  {
    block: 'heading',
    priority: 10,
    interrupts: true,
    detect: (lines, i) => ATX.test(lines[i]),
    consume(lines, i, context) {
      const m = ATX.exec(lines[i])!;
      const text = (m[2] ?? '').trim();
      const delta = context.inline(text);
      return { blocks: delta.length ? [{ type: 'heading', props: { level: m[1].length }, delta }] : [], next: i + 1 };
    },
  },
  {
    block: 'heading',
    priority: 5,
    interrupts: false,
    detect: (lines, i, context) => setextEnd(lines, i, context) > 0,
    consume(lines, i, context) {
      const end = setextEnd(lines, i, context);
      const text = lines
        .slice(i, end)
        .map((l) => l.trim().replace(/\\+$/, ''))
        .join(' ');
      const level = SETEXT.exec(lines[end])![1].startsWith('=') ? 1 : 2;
      const delta = context.inline(text);
      return { blocks: delta.length ? [{ type: 'heading', props: { level }, delta }] : [], next: end + 1 };
    },
  },
];

// ---- dialogue, quote, divider ----------------------------------------------------------

const DIALOGUE = /^-- (.*)$/;

export const dialogueMarkdownRules: MarkdownRule[] = [
  {
    block: 'dialogue',
    priority: 10,
    interrupts: true,
    detect: (lines, i) => DIALOGUE.test(lines[i]),
    consume(lines, i, context) {
      const delta = context.inline(DIALOGUE.exec(lines[i])![1].replace(/^ +/, ''));
      return { blocks: [{ type: 'dialogue', delta }], next: i + 1 };
    },
  },
];

const QUOTE = /^ {0,3}>/;
const stripQuote = (line: string) => {
  let l = line;
  while (QUOTE.test(l)) l = l.replace(/^ {0,3}> ?/, '');
  return l;
};

export const quoteMarkdownRules: MarkdownRule[] = [
  {
    block: 'blockquote',
    priority: 10,
    interrupts: true,
    detect: (lines, i) => QUOTE.test(lines[i]),
    consume(lines, i, context) {
      let j = i;
      const body: string[] = [];
      while (j < lines.length) {
        const line = lines[j];
        if (QUOTE.test(line)) body.push(stripQuote(line));
        else {
          const prev = body[body.length - 1];
          const hard = prev !== undefined && (/ {2,}$/.test(prev) || /\\$/.test(prev));
          if (isBlank(line) || isBlank(prev) || !(hard || context.joinLines) || context.interrupts(lines, j)) break;
          body.push(line);
        }
        j++;
      }
      const inner = context.readBlocks(body.join('\n'));
      const blocks = inner.map((b) => (b.type === 'paragraph' ? { ...b, type: 'blockquote', partial: undefined } : b)).map(({ partial: _p, ...b }) => b);
      return { blocks, next: j };
    },
  },
];

const THEMATIC = /^ {0,3}([-*_])[ \t]*(?:\1[ \t]*){2,}$/;

export const dividerMarkdownRules: MarkdownRule[] = [
  {
    block: 'divider',
    priority: 20,
    interrupts: true,
    detect: (lines, i) => THEMATIC.test(lines[i]),
    consume: (_lines, i) => ({ blocks: [{ type: 'divider' }], next: i + 1 }),
  },
];

export function isThematicBreak(line: string): boolean {
  return THEMATIC.test(line);
}

// ---- code -------------------------------------------------------------------------------

const FENCE_OPEN = /^( {0,3})(`{3,}(?!.*`)|~{3,})(.*)$/;

export const codeMarkdownRules: MarkdownRule[] = [
  {
    block: 'code',
    priority: 30,
    interrupts: true,
    detect: (lines, i) => FENCE_OPEN.test(lines[i]),
    consume(lines, i) {
      const m = FENCE_OPEN.exec(lines[i])!;
      const indent = m[1].length;
      const fence = m[2];
      const info = m[3].trim();
      if (i === lines.length - 1 && info === '') return { blocks: [], next: i + 1 };
      const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}[ \\t]*$`);
      let j = i + 1;
      const body: string[] = [];
      while (j < lines.length && !close.test(lines[j])) {
        body.push(lines[j].replace(new RegExp(`^ {0,${indent}}`), ''));
        j++;
      }
      const language = info.split(/\s+/)[0] || null;
      const text = body.join('\n');
      const block: ClipboardBlock = { type: 'code', props: language ? { language } : {}, delta: text ? [{ insert: text }] : [] };
      return { blocks: [block], next: j + 1 };
    },
  },
];

// ---- callout ----------------------------------------------------------------------------

const CALLOUT = /^ {0,3}> ?\[!(note|tip|important|warning|caution)\]/i;

export const calloutMarkdownRules: MarkdownRule[] = [
  {
    block: 'callout',
    priority: 20,
    interrupts: true,
    detect: (lines, i) => CALLOUT.test(lines[i]),
    consume(lines, i, context) {
      const variant = CALLOUT.exec(lines[i])![1].toLowerCase();
      let j = i + 1;
      const body: string[] = [];
      while (j < lines.length && QUOTE.test(lines[j])) body.push(lines[j++].replace(/^ {0,3}> ?/, ''));
      const delta = context.inline(body.join('\n'));
      return { blocks: [{ type: 'callout', props: { variant }, delta }], next: j };
    },
  },
];

// ---- toggle -----------------------------------------------------------------------------

const DETAILS_OPEN = /^<details( open)?>(.*)$/;

/** The summary text from `lines[i]` on, and the line after it; null when it does not parse. */
function readSummary(lines: string[], i: number, rest: string): { text: string; next: number } | null {
  let j = i;
  let line = rest.trim();
  if (line === '') {
    j++;
    line = (lines[j] ?? '').trim();
  }
  if (!line.startsWith('<summary>')) return null;
  const parts: string[] = [];
  let current = line.slice('<summary>'.length);
  for (;;) {
    if (/(?<!\\)<\/summary>$/.test(current)) {
      parts.push(current.slice(0, -'</summary>'.length));
      return { text: parts.join(' '), next: j + 1 };
    }
    parts.push(current);
    j++;
    if (j >= lines.length || isBlank(lines[j])) return null;
    current = lines[j].trim();
  }
}

export const toggleMarkdownRules: MarkdownRule[] = [
  {
    block: 'toggle',
    priority: 20,
    interrupts: true,
    detect(lines, i) {
      const m = DETAILS_OPEN.exec(lines[i]);
      return !!m && readSummary(lines, i, m[2]) !== null;
    },
    consume(lines, i, context) {
      const m = DETAILS_OPEN.exec(lines[i])!;
      const summary = readSummary(lines, i, m[2])!;
      let depth = 1;
      let j = summary.next;
      let fence: RegExp | null = null;
      const body: string[] = [];
      for (; j < lines.length; j++) {
        const line = lines[j];
        if (fence) {
          if (fence.test(line)) fence = null;
        } else {
          const f = FENCE_OPEN.exec(line);
          if (f) fence = new RegExp(`^ {0,3}${f[2][0] === '`' ? '`' : '~'}{${f[2].length},}[ \\t]*$`);
          else if (DETAILS_OPEN.test(line.trim())) depth++;
          else if (line.trim() === '</details>' && --depth === 0) break;
        }
        body.push(line);
      }
      const children = context.readBlocks(body.join('\n'));
      const block: ClipboardBlock = { type: 'toggle', props: { collapsed: !m[1] }, delta: context.inline(summary.text) };
      if (children.length) block.children = children;
      return { blocks: [block], next: j + 1 };
    },
  },
];
