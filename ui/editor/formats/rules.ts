// The reading rules block types give the Markdown and HTML readers: each
// rule detects its block at a line (or an element) and consumes it into
// clipboard blocks. The readers that dispatch over them are `markdown-reader`
// and `html-reader`.
import type { ClipboardBlock } from '../text/clipboard';
import type { Delta } from '../text/delta';
import type { InlineSegment, LinkReference } from '../text/markdown-read';

export interface MarkdownContext {
  /** Lines are joined into paragraphs (import) rather than kept (paste). */
  joinLines: boolean;
  /** The joint between joined lines. */
  softBreak: string;
  /** Inline Markdown as runs; pictures become their alt text. */
  inline(text: string): Delta;
  /** Inline Markdown as runs and pictures. */
  inlineSegments(text: string): InlineSegment[];
  /** Reads nested Markdown (quote bodies, toggle bodies). */
  readBlocks(text: string): ClipboardBlock[];
  /** Whether line `i` starts a block that interrupts a paragraph. */
  interrupts(lines: string[], i: number): boolean;
  /** The link reference of a label, when the text defines any. */
  resolveRef(label: string): LinkReference | null;
  /** Whether a block type has rules among the sources (pictures split paragraphs only where images exist). */
  has(type: string): boolean;
}

export interface MarkdownRule {
  block: string;
  priority: number;
  /** True: the rule's `detect` interrupts a paragraph; or a test of its own. */
  interrupts: boolean | ((lines: string[], i: number, context: MarkdownContext) => boolean);
  detect(lines: string[], i: number, context: MarkdownContext): boolean;
  /** The blocks read from line `i` on and the line after them; no block leaves the lines to the next rule. */
  consume(lines: string[], i: number, context: MarkdownContext): { blocks: ClipboardBlock[]; next: number };
}

export interface HtmlContext {
  /** The element's inline content as runs. */
  inline(el: Node): Delta;
  /** Reads a list of nodes as blocks. */
  readBlocks(nodes: Iterable<Node>): ClipboardBlock[];
  /** Marks a following sibling as read by the current rule. */
  consume(node: Node): void;
  /** The document the pasted HTML was parsed into: holders and clones are made there. */
  readonly doc: Document;
}

export interface HtmlRule {
  block: string;
  priority: number;
  matches(el: Element): boolean;
  read(el: Element, context: HtmlContext): ClipboardBlock[] | null;
  /** An embedding rule: such elements inside other blocks are lifted out as blocks of their own. */
  embed?: boolean;
  /** Following sibling elements that belong to the same block (Word list paragraphs). */
  siblings?(el: Element, context: HtmlContext): Element[];
}

export interface RuleSource {
  markdownRules?: unknown;
  htmlRules?: unknown;
}

/** The rules of every source, highest priority first; equal priorities keep their order. */
export function rulesOf<T>(sources: Iterable<RuleSource>, key: 'markdownRules' | 'htmlRules'): T[] {
  const out: { rule: T; order: number }[] = [];
  let order = 0;
  for (const s of sources) {
    const list = s[key];
    if (Array.isArray(list)) for (const r of list) out.push({ rule: r as T, order: order++ });
  }
  return out.sort((a, b) => (b.rule as { priority: number }).priority - (a.rule as { priority: number }).priority || a.order - b.order).map((x) => x.rule);
}
