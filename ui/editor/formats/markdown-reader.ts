// Reading Markdown into clipboard blocks: link reference definitions are
// collected first, then every line is offered to the block types' rules in
// priority order; the first rule that yields blocks takes the lines.
import type { ClipboardBlock } from '../text/clipboard';
import { normalizeLabel, readInlineMarkdown, readInlineSegments, type LinkReference } from '../text/markdown-read';
import { finishSteps, finishStepsInSlices, inOneGo, type SliceClock, type Steps } from '../../lib/slices';
import { rulesOf, type MarkdownContext, type MarkdownRule, type RuleSource } from './rules';

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const DEFINITION = /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:[ \t]*(<(?:[^<>\n\\]|\\.)*>|\S+)(?:[ \t]+("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\((?:[^)\\]|\\.)*\)))?[ \t]*$/;

/** Takes the link reference definitions out of the lines (never inside fenced code). */
export function collectDefinitions(lines: string[]): { lines: string[]; refs: Map<string, LinkReference> } {
  const refs = new Map<string, LinkReference>();
  const kept: string[] = [];
  let fence: string | null = null;
  for (const line of lines) {
    const f = FENCE.exec(line);
    if (fence) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length && /^ {0,3}[`~]+[ \t]*$/.test(line)) fence = null;
      kept.push(line);
      continue;
    }
    if (f) {
      fence = f[1];
      kept.push(line);
      continue;
    }
    const m = DEFINITION.exec(line);
    if (!m || m[1].startsWith('^')) {
      kept.push(line);
      continue;
    }
    const label = normalizeLabel(m[1]);
    let dest = m[2];
    if (dest.startsWith('<')) dest = dest.slice(1, -1);
    dest = dest.replace(/\\([!-/:-@[-`{-~])/g, '$1');
    const title = m[3] ? m[3].slice(1, -1) : undefined;
    if (label && !refs.has(label)) refs.set(label, title !== undefined ? { href: dest, title } : { href: dest });
  }
  return { lines: kept, refs };
}

interface MarkdownReading {
  lines: string[];
  /** The blocks of the lines from `i`: what the first rule that yields blocks makes of them, and where the next starts. */
  at(list: string[], i: number): { blocks: ClipboardBlock[]; next: number };
}

function markdownReading(text: string, sources: Iterable<RuleSource>, options: { joinLines?: boolean; softBreak?: string }): MarkdownReading | null {
  const rules = rulesOf<MarkdownRule>(sources, 'markdownRules');
  if (!rules.length) return null;
  const source = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/);
  const { lines, refs } = collectDefinitions(source);
  const resolveRef = (label: string) => (refs.size ? (refs.get(normalizeLabel(label)) ?? null) : null);
  const inlineOptions = refs.size ? { resolveRef } : {};
  const context: MarkdownContext = {
    joinLines: options.joinLines !== false,
    softBreak: options.softBreak ?? ' ',
    inline: (t) => readInlineMarkdown(t, inlineOptions),
    inlineSegments: (t) => readInlineSegments(t, inlineOptions),
    readBlocks: (t) => read(t.split('\n')),
    interrupts: (ls, i) =>
      rules.some((r) => r.block !== 'paragraph' && r.interrupts !== false && (typeof r.interrupts === 'function' ? r.interrupts(ls, i, context) : r.detect(ls, i, context))),
    resolveRef,
    has: (type) => rules.some((r) => r.block === type),
  };
  const at = (list: string[], i: number): { blocks: ClipboardBlock[]; next: number } => {
    if (list[i].trim() === '') return { blocks: [], next: i + 1 };
    for (const rule of rules) {
      if (!rule.detect(list, i, context)) continue;
      const { blocks, next } = rule.consume(list, i, context);
      if (!blocks.length) continue;
      return { blocks, next: Math.max(next, i + 1) };
    }
    return { blocks: [], next: i + 1 };
  };
  const read = (list: string[]): ClipboardBlock[] => {
    const out: ClipboardBlock[] = [];
    for (let i = 0; i < list.length; ) {
      const step = at(list, i);
      out.push(...step.blocks);
      i = step.next;
    }
    return out;
  };
  return { lines, at };
}

/** The reading of the lines, one step for each block (or skipped line). */
function* markdownSteps(text: string, sources: Iterable<RuleSource>, options: { joinLines?: boolean; softBreak?: string }): Steps<ClipboardBlock[]> {
  const reading = markdownReading(text, sources, options);
  if (!reading) return [];
  const out: ClipboardBlock[] = [];
  for (let i = 0; i < reading.lines.length; ) {
    const step = reading.at(reading.lines, i);
    for (const block of step.blocks) out.push(block);
    i = step.next;
    yield;
  }
  return out;
}

/** Reads Markdown into clipboard blocks with the rules of `sources`. */
export function readMarkdownBlocks(text: string, sources: Iterable<RuleSource>, options: { joinLines?: boolean; softBreak?: string } = {}): ClipboardBlock[] {
  return finishSteps(markdownSteps(text, sources, options));
}

/** The same reading, the page getting its turn between slices of the lines. */
export function readMarkdownBlocksInSlices(
  text: string,
  sources: Iterable<RuleSource>,
  options: { joinLines?: boolean; softBreak?: string; slices?: SliceClock } = {},
): Promise<ClipboardBlock[]> {
  return finishStepsInSlices(markdownSteps(text, sources, options), options.slices ?? inOneGo);
}
