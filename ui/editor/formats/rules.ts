// The reading rules block types give the Markdown and HTML readers: each
// rule detects its block at a line (or an element) and consumes it into
// clipboard blocks. The readers that dispatch over them live here too.
import type { ClipboardBlock } from '../text/clipboard';
import { compactDelta, type Attributes, type Delta } from '../text/delta';
import { readInlineMarkdown } from '../text/markdown-read';
import { safeAddress } from '../text/address';

export interface MarkdownContext {
  /** Lines are joined into paragraphs (import) rather than kept (paste). */
  joinLines: boolean;
  softBreak: string;
  inline(text: string): Delta;
  /** Reads nested Markdown (quote bodies, toggle bodies). */
  readBlocks(text: string): ClipboardBlock[];
  /** Whether a line starts a block that interrupts a paragraph. */
  interrupts(line: string): boolean;
}

export interface MarkdownRule {
  block: string;
  priority: number;
  interrupts: boolean | ((line: string) => boolean);
  detect(lines: string[], i: number, context: MarkdownContext): boolean;
  consume(lines: string[], i: number, context: MarkdownContext): { blocks: ClipboardBlock[]; next: number };
}

export interface HtmlContext {
  inline(el: Node): Delta;
  readBlocks(nodes: Iterable<Node>): ClipboardBlock[];
  /** Marks a following sibling as read by the current rule. */
  consume(node: Node): void;
}

export interface HtmlRule {
  block: string;
  priority: number;
  matches(el: Element): boolean;
  read(el: Element, context: HtmlContext): ClipboardBlock[] | null;
}

export interface RuleSource {
  markdownRules?: unknown;
  htmlRules?: unknown;
}

function rulesOf<T>(sources: Iterable<RuleSource>, key: 'markdownRules' | 'htmlRules'): T[] {
  const out: { rule: T; order: number }[] = [];
  let order = 0;
  for (const s of sources) {
    const list = s[key];
    if (Array.isArray(list)) for (const r of list) out.push({ rule: r as T, order: order++ });
  }
  return out.sort((a, b) => ((b.rule as { priority: number }).priority - (a.rule as { priority: number }).priority) || a.order - b.order).map((x) => x.rule);
}

/** Reads Markdown into clipboard blocks with the rules of `sources`. */
export function readMarkdownBlocks(text: string, sources: Iterable<RuleSource>, options: { joinLines?: boolean; softBreak?: string } = {}): ClipboardBlock[] {
  const rules = rulesOf<MarkdownRule>(sources, 'markdownRules');
  const context: MarkdownContext = {
    joinLines: options.joinLines !== false,
    softBreak: options.softBreak ?? ' ',
    inline: (t) => readInlineMarkdown(t),
    readBlocks: (t) => read(t.split('\n')),
    interrupts: (line) => rules.some((r) => r.block !== 'paragraph' && (typeof r.interrupts === 'function' ? r.interrupts(line) : r.interrupts) && r.detect([line], 0, context)),
  };
  const read = (lines: string[]): ClipboardBlock[] => {
    const out: ClipboardBlock[] = [];
    let i = 0;
    while (i < lines.length) {
      if (lines[i].trim() === '') {
        i++;
        continue;
      }
      const rule = rules.find((r) => r.detect(lines, i, context));
      if (!rule) {
        i++;
        continue;
      }
      const { blocks, next } = rule.consume(lines, i, context);
      out.push(...blocks);
      i = Math.max(next, i + 1);
    }
    return out;
  };
  return read(text.replace(/\r\n?/g, '\n').split('\n'));
}

const INLINE_MARKS: Record<string, Attributes> = {
  B: { bold: true },
  STRONG: { bold: true },
  I: { italic: true },
  EM: { italic: true },
  U: { underline: true },
  S: { strikethrough: true },
  STRIKE: { strikethrough: true },
  DEL: { strikethrough: true },
  CODE: { code: true },
};

/** The runs of an element's inline content. */
export function htmlInline(node: Node, inherited: Attributes = {}): Delta {
  const out: Delta = [];
  const walk = (n: Node, attrs: Attributes) => {
    if (n.nodeType === 3) {
      const t = (n as Text).data.replace(/[ \t\r\n]+/g, ' ');
      if (t) out.push(Object.keys(attrs).length ? { insert: t, attributes: { ...attrs } } : { insert: t });
      return;
    }
    if (n.nodeType !== 1) return;
    const el = n as Element;
    if (el.tagName === 'BR') {
      out.push(Object.keys(attrs).length ? { insert: '\n', attributes: { ...attrs } } : { insert: '\n' });
      return;
    }
    if (el.tagName === 'INPUT') return;
    let next = attrs;
    if (INLINE_MARKS[el.tagName]) next = { ...attrs, ...INLINE_MARKS[el.tagName] };
    if (el.tagName === 'A') {
      const href = safeAddress(el.getAttribute('href'), 'link');
      if (href) next = { ...next, link: href };
    }
    for (const c of el.childNodes) walk(c, next);
  };
  for (const c of node.childNodes) walk(c, inherited);
  // Leading and trailing blanks of a block are layout, not text.
  const first = out[0];
  if (first && typeof first.insert === 'string') first.insert = first.insert.replace(/^ +/, '');
  const last = out[out.length - 1];
  if (last && typeof last.insert === 'string') last.insert = last.insert.replace(/ +$/, '');
  return compactDelta(out);
}

/** Reads an element's block content with the rules of `sources`; other content becomes paragraphs. */
export function readHtmlBlocks(root: ParentNode, sources: Iterable<RuleSource>): ClipboardBlock[] {
  const rules = rulesOf<HtmlRule>(sources, 'htmlRules');
  const consumed = new Set<Node>();
  const context: HtmlContext = {
    inline: (el) => htmlInline(el),
    readBlocks: (nodes) => readNodes([...nodes]),
    consume: (node) => consumed.add(node),
  };
  const readNodes = (nodes: Node[]): ClipboardBlock[] => {
    const out: ClipboardBlock[] = [];
    let loose: Node[] = [];
    const flush = () => {
      if (!loose.length) return;
      const holder = document.createElement('div');
      for (const n of loose) holder.append(n.cloneNode(true));
      const delta = htmlInline(holder);
      if (delta.length) out.push({ type: 'paragraph', delta });
      loose = [];
    };
    for (const n of nodes) {
      if (consumed.has(n)) continue;
      if (n.nodeType !== 1) {
        if (n.nodeType === 3) loose.push(n);
        continue;
      }
      const el = n as Element;
      const rule = rules.find((r) => r.matches(el));
      if (rule) {
        const blocks = rule.read(el, context);
        if (blocks) {
          flush();
          out.push(...blocks);
          continue;
        }
      }
      if (/^(DIV|SECTION|ARTICLE|MAIN|BODY|HEADER|FOOTER)$/.test(el.tagName)) {
        flush();
        out.push(...readNodes([...el.childNodes]));
      } else loose.push(el);
    }
    flush();
    return out;
  };
  return readNodes([...root.childNodes]);
}
