// Tables become plain paragraphs: one per row, cells separated by tabs. The
// Markdown pipe table and the HTML table are rules of the paragraph block.
import type { ClipboardBlock } from '../text/clipboard';
import { compactDelta, type Delta, type DeltaRun } from '../text/delta';
import type { HtmlContext, HtmlRule, MarkdownContext, MarkdownRule } from './rules';

export const MAX_COLSPAN = 50;
const TAB: DeltaRun = { insert: '\t' };
const FOLDED = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'ul', 'ol', 'li', 'dl', 'dt', 'dd']);
const DELIMITER_ROW = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/** The cells of a table line: outer pipes removed, split at unescaped pipes, trimmed. */
export function tableCells(line: string): string[] {
  let body = line.trim();
  if (body.startsWith('|')) body = body.slice(1);
  if (body.endsWith('|') && !body.endsWith('\\|')) body = body.slice(0, -1);
  const cells: string[] = [];
  let current = '';
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === '|' && body[i - 1] !== '\\') {
      cells.push(current.trim());
      current = '';
    } else current += c;
  }
  cells.push(current.trim());
  return cells;
}

export function isDelimiterRow(line: string): boolean {
  return DELIMITER_ROW.test(line);
}

function isTableAt(lines: string[], i: number): boolean {
  const head = lines[i];
  const delimiter = lines[i + 1];
  return head !== undefined && delimiter !== undefined && head.includes('|') && delimiter.includes('|') && isDelimiterRow(delimiter) && tableCells(head).length === tableCells(delimiter).length;
}

function hasText(delta: Delta): boolean {
  return delta.some((r) => typeof r.insert === 'string' && r.insert.trim() !== '');
}

function rowBlock(cells: Delta[]): ClipboardBlock | null {
  const delta: Delta = [];
  cells.forEach((cell, k) => {
    if (k > 0) delta.push({ ...TAB });
    delta.push(...cell);
  });
  return hasText(delta) ? { type: 'paragraph', partial: false, delta: compactDelta(delta) } : null;
}

export const tableMarkdownRules: MarkdownRule[] = [
  {
    block: 'paragraph',
    priority: 1,
    interrupts: (lines, i) => isTableAt(lines, i),
    detect: (lines, i) => isTableAt(lines, i),
    consume(lines: string[], i: number, context: MarkdownContext) {
      const width = tableCells(lines[i]).length;
      let j = i + 2;
      while (j < lines.length && lines[j].trim() !== '' && lines[j].includes('|') && !context.interrupts(lines, j)) j++;
      const rows = [lines[i], ...lines.slice(i + 2, j)];
      const blocks: ClipboardBlock[] = [];
      for (const row of rows) {
        const cells = tableCells(row).slice(0, width);
        while (cells.length < width) cells.push('');
        const block = rowBlock(cells.map((c) => context.inline(c)));
        if (block) blocks.push(block);
      }
      return { blocks, next: j };
    },
  },
];

function colspan(cell: Element): number {
  const n = parseInt(cell.getAttribute('colspan') ?? '', 10);
  return Number.isFinite(n) ? Math.max(1, Math.min(MAX_COLSPAN, n)) : 1;
}

/** A cell's text: nested tables and lists folded into spaced text, the cell's own style kept. */
function cellDelta(cell: Element, context: HtmlContext): Delta {
  const clone = cell.cloneNode(true) as Element;
  const folded = [...clone.querySelectorAll('*')].filter((e) => FOLDED.has(e.localName.toLowerCase())).reverse();
  for (const el of folded) {
    const span = context.doc.createElement('span');
    span.append(...el.childNodes, ' ');
    el.replaceWith(span);
  }
  const holder = context.doc.createElement('span');
  const style = cell.getAttribute('style');
  if (style) holder.setAttribute('style', style);
  holder.append(...clone.childNodes);
  const runs: Delta = [];
  let text = '';
  for (const run of context.inline(holder)) {
    if (typeof run.insert !== 'string') continue;
    let t = run.insert.replace(/[\n\r\t]/g, ' ').replace(/ {2,}/g, ' ');
    if ((text === '' || text.endsWith(' ')) && t.startsWith(' ')) t = t.slice(1);
    if (!t) continue;
    text += t;
    runs.push(run.attributes ? { insert: t, attributes: run.attributes } : { insert: t });
  }
  while (runs.length) {
    const last = runs[runs.length - 1];
    last.insert = (last.insert as string).replace(/ +$/, '');
    if (last.insert !== '') break;
    runs.pop();
  }
  return compactDelta(runs);
}

export const tableHtmlRules: HtmlRule[] = [
  {
    block: 'paragraph',
    priority: -100,
    matches: (el) => el.localName.toLowerCase() === 'table',
    read(table, context) {
      const blocks: ClipboardBlock[] = [];
      const caption = [...table.children].find((c) => c.localName.toLowerCase() === 'caption');
      if (caption) {
        const delta = cellDelta(caption, context);
        if (hasText(delta)) blocks.push({ type: 'paragraph', partial: false, delta });
      }
      for (const row of table.querySelectorAll('tr')) {
        if (row.closest('table') !== table) continue;
        const cells: Delta[] = [];
        for (const cell of row.children) {
          const name = cell.localName.toLowerCase();
          if (name !== 'td' && name !== 'th') continue;
          cells.push(cellDelta(cell, context));
          for (let k = 1; k < colspan(cell); k++) cells.push([]);
        }
        const block = rowBlock(cells);
        if (block) blocks.push(block);
      }
      return blocks;
    },
  },
];
