// The Markdown of lists: markers, continuation indents and fenced code
// inside items.
import type { EditorBlock } from '../core/block';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { deltaToMarkdown } from '../text/markdown';
import type { TextRun } from '../text/delta';

interface ListLike extends EditorBlock {
  listType: 'bullet' | 'ordered' | 'todo';
  effectiveStart: number;
  children: EditorBlock[];
}

const kindOf = (t: string) => (t === 'ordered' ? 'numbered' : 'bulleted');

/** Whether the list is the odd member of a run of sibling lists of its kind. */
function isOddInRun(list: ListLike): boolean {
  const kind = kindOf(list.listType);
  let n = 0;
  for (let b = list.getAdjacentSiblings().previous; b; b = b.getAdjacentSiblings().previous) {
    if (b.type !== 'list' || kindOf((b as ListLike).listType) !== kind) break;
    n++;
  }
  return n % 2 === 1;
}

function markerOf(list: ListLike, index: number, checked: boolean): { marker: string; width: number } {
  const odd = isOddInRun(list);
  if (list.listType === 'ordered') {
    const num = String(list.effectiveStart + index);
    return { marker: num + (odd ? ')' : '.'), width: num.length + 2 };
  }
  const bullet = odd ? '*' : '-';
  if (list.listType === 'todo') return { marker: `${bullet} [${checked ? 'x' : ' '}]`, width: 2 };
  return { marker: bullet, width: 2 };
}

const FENCE = /^(```|~~~)/;

/** Item text: inline Markdown, with fenced code kept raw; continuation lines indented. */
export function itemTextMarkdown(delta: TextRun[], text: string, indent: string): string {
  const lines = text.split('\n');
  const fenced = new Set<number>();
  for (let i = 1; i < lines.length; i++) {
    if (!FENCE.test(lines[i]) || lines[i - 1] === '') continue;
    const fence = lines[i].slice(0, 3);
    let j = i + 1;
    while (j < lines.length && !lines[j].startsWith(fence)) j++;
    if (j >= lines.length || (j + 1 < lines.length && lines[j + 1] === '')) continue;
    for (let k = i; k <= j; k++) fenced.add(k);
    i = j;
  }
  if (!fenced.size) return deltaToMarkdown(delta).split('\n').join('\n' + indent);
  // Write runs of plain lines through the inline writer and fenced lines raw.
  const out: string[] = [];
  let offset = 0;
  let pending: { from: number; to: number } | null = null;
  const flush = () => {
    if (!pending) return;
    out.push(deltaToMarkdown(sliceRuns(delta, pending.from, pending.to)));
    pending = null;
  };
  lines.forEach((line, i) => {
    const end = offset + line.length;
    if (fenced.has(i)) {
      flush();
      out.push(line);
    } else pending = pending ? { from: pending.from, to: end } : { from: offset, to: end };
    offset = end + 1;
  });
  flush();
  return out.join('\n').split('\n').join('\n' + indent);
}

function sliceRuns(delta: TextRun[], from: number, to: number): TextRun[] {
  const out: TextRun[] = [];
  let pos = 0;
  for (const run of delta) {
    const a = Math.max(from, pos);
    const b = Math.min(to, pos + run.insert.length);
    if (b > a) out.push({ insert: run.insert.slice(a - pos, b - pos), ...(run.attributes ? { attributes: run.attributes } : {}) });
    pos += run.insert.length;
  }
  return out;
}

function itemMarkdown(item: EditorBlock, list: ListLike, index: number, indent: string): string {
  const text = item.textBehaviour as RichTextBehaviour;
  const checked = (item as EditorBlock & { checked?: boolean }).checked === true;
  const { marker, width } = markerOf(list, index, checked);
  const inner = indent + ' '.repeat(width);
  const body = itemTextMarkdown(text.delta, text.text, inner);
  const lines = [`${indent}${marker} ${body}`.replace(/ +$/, '')];
  for (const sub of (item as EditorBlock & { children?: EditorBlock[] }).children ?? []) {
    if (sub.type === 'list') lines.push(listLines(sub as ListLike, inner));
  }
  return lines.join('\n');
}

function listLines(list: ListLike, indent: string): string {
  return list.children
    .filter((c) => c.type === 'list-item')
    .map((item, i) => itemMarkdown(item, list, i, indent))
    .join('\n');
}

/** The indent of an item from the marker widths of every enclosing item. */
function indentOf(item: EditorBlock): string {
  let width = 0;
  for (let p = item.parent; p; p = p.parent) {
    if (p.type !== 'list-item' || !(p.parent && p.parent.type === 'list')) continue;
    const list = p.parent as unknown as ListLike;
    width += markerOf(list, list.children.indexOf(p), false).width;
  }
  return ' '.repeat(width);
}

/** The Markdown of a list or of one list item with its sub-lists. */
export function listMarkdown(block: EditorBlock): string {
  if (block.type === 'list') return listLines(block as ListLike, indentOf(block));
  const list = block.parent as unknown as ListLike | null;
  if (!list || list.type !== 'list') return (block.textBehaviour as RichTextBehaviour | null)?.toMarkdown() ?? '';
  return itemMarkdown(block, list, list.children.indexOf(block), indentOf(block));
}
