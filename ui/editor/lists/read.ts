// Reading lists from Markdown and HTML.
import type { ClipboardBlock } from '../text/clipboard';
import type { HtmlContext, HtmlRule, MarkdownContext, MarkdownRule } from '../formats/rules';
import { isThematicBreak } from '../formats/markdown-rules';

const ITEM = /^([ \t]*)([-*+]|\d{1,9}[.)])(?:[ \t]+(.*)|$)/;
const INTERRUPTING = /^ {0,3}([-*+]|1[.)])[ \t]+\S/;
const FENCE = /^[ \t]*(```|~~~)/;
const TASK = /^\[( |x|X)?\][ \t]+|^\[( |x|X)?\]$/;

function columns(indent: string): number {
  let col = 0;
  for (const c of indent) col = c === '\t' ? col + 4 - (col % 4) : col + 1;
  return col;
}

interface ItemLine {
  indent: number;
  marker: string;
  content: number;
  text: string;
}

function itemLine(line: string): ItemLine | null {
  if (isThematicBreak(line)) return null;
  const m = ITEM.exec(line);
  if (!m) return null;
  const indent = columns(m[1]);
  const rest = m[3] ?? '';
  const gap = line.length - m[1].length - m[2].length - rest.length;
  return { indent, marker: m[2], content: indent + m[2].length + Math.max(1, gap), text: rest };
}

interface MdItem {
  line: ItemLine;
  parts: string[];
  children: MdItem[];
}

function kind(marker: string): string {
  return /\d/.test(marker) ? marker.slice(-1) : marker;
}

function toLists(nodes: MdItem[], context: MarkdownContext): ClipboardBlock[] {
  const out: ClipboardBlock[] = [];
  let group: MdItem[] = [];
  const flush = () => {
    if (!group.length) return;
    const tasks = group.map((n) => TASK.exec(n.parts[0] ?? ''));
    const isTodo = tasks.some(Boolean);
    const numbered = /\d/.test(group[0].line.marker);
    const listType = isTodo ? 'todo' : numbered ? 'ordered' : 'bullet';
    const props: Record<string, unknown> = { listType };
    const start = numbered ? parseInt(group[0].line.marker, 10) : 1;
    if (listType === 'ordered' && start !== 1) props.start = start;
    const children = group.map((n, i) => {
      const t = tasks[i];
      const parts = [...n.parts];
      if (t) parts[0] = parts[0].slice(t[0].length);
      const item: ClipboardBlock = { type: 'list-item', delta: context.inline(parts.join('')) };
      if (isTodo) item.props = { checked: !!t && /x/i.test(t[1] ?? t[2] ?? '') };
      const subs = toLists(n.children, context);
      if (subs.length) item.children = subs;
      return item;
    });
    out.push({ type: 'list', props, children });
    group = [];
  };
  for (const n of nodes) {
    if (group.length && kind(group[0].line.marker) !== kind(n.line.marker)) flush();
    group.push(n);
  }
  flush();
  return out;
}

export const listMarkdownRules: MarkdownRule[] = [
  {
    block: 'list',
    priority: 10,
    interrupts: (lines, i) => INTERRUPTING.test(lines[i]),
    detect: (lines, i) => itemLine(lines[i]) !== null,
    consume(lines, i, context) {
      const roots: MdItem[] = [];
      const stack: MdItem[] = [];
      const first = itemLine(lines[i])!;
      let j = i;
      let blankBefore = false;
      let prevHard = false;
      for (; j < lines.length; j++) {
        const line = lines[j];
        if (/^[ \t]*$/.test(line)) {
          blankBefore = true;
          continue;
        }
        const item = itemLine(line);
        const last = stack[stack.length - 1];
        if (isThematicBreak(line)) break;
        if (item && (!blankBefore || item.indent <= (last?.line.content ?? 0) + 3)) {
          while (stack.length && stack[stack.length - 1].line.indent >= item.indent) stack.pop();
          const node: MdItem = { line: item, parts: [item.text], children: [] };
          if (stack.length) stack[stack.length - 1].children.push(node);
          else roots.push(node);
          stack.push(node);
          blankBefore = false;
          prevHard = / {2,}$|\\$/.test(item.text);
          continue;
        }
        const indent = columns(/^[ \t]*/.exec(line)![0]);
        const deep = indent >= (last?.line.content ?? first.content);
        if (blankBefore && indent < first.content) break;
        if (!deep && !blankBefore && !(prevHard || (context.joinLines && !context.interrupts(lines, j)))) break;
        if (!deep && blankBefore) break;
        // The innermost item indented less than this line takes it.
        let owner = last;
        for (let k = stack.length - 1; k >= 0; k--) {
          if (stack[k].line.content <= indent || !deep) {
            owner = stack[k];
            break;
          }
        }
        if (FENCE.test(line) && (blankBefore || deep)) {
          const fence = /^[ \t]*(```|~~~)/.exec(line)![1];
          const raw = [line.trim()];
          let k = j + 1;
          while (k < lines.length && !lines[k].trim().startsWith(fence)) raw.push(lines[k++].replace(new RegExp(`^[ \\t]{0,${indent}}`), ''));
          if (k < lines.length) raw.push(lines[k].trim());
          owner.parts.push('\n' + raw.join('\n'));
          j = k;
          blankBefore = false;
          continue;
        }
        const text = line.trim();
        const prev = owner.parts[owner.parts.length - 1];
        const hard = / {2,}$|\\$/.test(prev);
        if (hard) owner.parts[owner.parts.length - 1] = prev.replace(/( {2,}|\\)$/, '');
        owner.parts.push((blankBefore ? '\\\n' : hard ? '\n' : context.softBreak) + text);
        prevHard = / {2,}$|\\$/.test(text);
        blankBefore = false;
      }
      return { blocks: toLists(roots, context), next: j };
    },
  },
];

function checkedOf(li: Element): boolean | undefined {
  const direct = li.querySelector(':scope > input[type=checkbox], :scope > p > input[type=checkbox]') ?? li.querySelector('input[type=checkbox]');
  if (direct) return direct.hasAttribute('checked');
  const aria = li.getAttribute('aria-checked');
  return aria === 'true' ? true : aria === 'false' ? false : undefined;
}

export const listHtmlRules: HtmlRule[] = [
  {
    block: 'list',
    priority: 10,
    matches: (el) => el.tagName === 'UL' || el.tagName === 'OL',
    read(el, context) {
      const items: ClipboardBlock[] = [];
      let anyChecked = el.classList.contains('contains-task-list');
      for (const li of el.children) {
        if (li.tagName !== 'LI') continue;
        const inline = li.cloneNode(true) as Element;
        for (const sub of [...inline.children]) if (sub.tagName === 'UL' || sub.tagName === 'OL') sub.remove();
        const item: ClipboardBlock = { type: 'list-item', delta: context.inline(inline) };
        const checked = checkedOf(li);
        if (checked !== undefined) {
          item.props = { checked };
          anyChecked = true;
        }
        const subs = [...li.children].filter((c) => c.tagName === 'UL' || c.tagName === 'OL');
        if (subs.length) item.children = context.readBlocks(subs);
        items.push(item);
      }
      const listType = anyChecked ? 'todo' : el.tagName === 'OL' ? 'ordered' : 'bullet';
      const props: Record<string, unknown> = { listType };
      const start = parseInt(el.getAttribute('start') ?? '', 10);
      if (listType === 'ordered' && Number.isInteger(start) && start >= 0 && start !== 1) props.start = start;
      if (listType === 'todo') for (const i of items) i.props = { checked: (i.props?.checked as boolean | undefined) === true };
      return [{ type: 'list', props, children: items }];
    },
  },
];

// ---- flat lists: Word paragraphs and items carrying aria-level ----------------------------

interface FlatItem {
  level: number;
  ordered: boolean;
  start: number | null;
  block: ClipboardBlock;
}

/** Nests flat items by level; a new sub-list starts when the type changes. */
export function nestFlat(items: FlatItem[]): ClipboardBlock[] {
  const out: ClipboardBlock[] = [];
  const open: { level: number; list: ClipboardBlock; ordered: boolean }[] = [];
  let previousLevel = 0;
  for (const it of items) {
    const level = Math.max(1, Math.min(it.level, previousLevel + 1));
    previousLevel = level;
    while (open.length && open[open.length - 1].level > level) open.pop();
    let top = open[open.length - 1];
    if (top && top.level === level && top.ordered !== it.ordered) {
      open.pop();
      top = open[open.length - 1];
    }
    if (!top || top.level < level) {
      const props: Record<string, unknown> = { listType: it.ordered ? 'ordered' : 'bullet' };
      if (it.ordered && it.start !== null && it.start !== 1) props.start = it.start;
      const list: ClipboardBlock = { type: 'list', props, children: [] };
      const parentItem = top?.list.children?.[top.list.children.length - 1];
      if (parentItem) (parentItem.children ??= []).push(list);
      else out.push(list);
      open.push({ level, list, ordered: it.ordered });
      top = open[open.length - 1];
    }
    top.list.children!.push(it.block);
  }
  return out;
}

const MSO = /mso-list:\s*(l\d+)\s+level(\d+)\s*(lfo\d+)?/i;

function markerType(marker: string): { ordered: boolean; start: number | null } {
  const m = marker.trim();
  const num = /^\(?(\d+)[.)]?$/.exec(m);
  if (num) return { ordered: true, start: parseInt(num[1], 10) };
  if (/^[A-Za-z]+[.)]$/.test(m) || (/^[A-Za-z]$/.test(m) && m !== 'o')) return { ordered: true, start: null };
  return { ordered: false, start: null };
}

function wordItem(p: Element, context: HtmlContextLike): FlatItem | null {
  const m = MSO.exec(p.getAttribute('style') ?? '');
  if (!m) return null;
  const copy = p.cloneNode(true) as Element;
  let marker = '';
  for (const el of copy.querySelectorAll('[style]')) {
    if (/mso-list:\s*ignore/i.test(el.getAttribute('style') ?? '')) {
      marker += el.textContent ?? '';
      el.remove();
    }
  }
  const delta = context.inline(copy);
  if (!delta.length) return null;
  const { ordered, start } = markerType(marker.replace(/\u00a0/g, ' '));
  return { level: parseInt(m[2], 10), ordered, start, block: { type: 'list-item', delta } };
}

type HtmlContextLike = HtmlContext;

const NUMBERING = /^(decimal|decimal-leading-zero|lower-|upper-|armenian|georgian|hebrew|hiragana|katakana|thai|cjk|arabic|persian|devanagari|bengali|gujarati|gurmukhi|kannada|khmer|lao|malayalam|mongolian|myanmar|oriya|tamil|telugu|tibetan|ethiopic)/i;

function flatItems(list: Element, context: HtmlContextLike): FlatItem[] {
  const ordered = list.tagName === 'OL';
  const out: FlatItem[] = [];
  for (const li of list.children) {
    if (li.tagName !== 'LI') continue;
    const style = /list-style-type:\s*([a-z-]+)/i.exec(li.getAttribute('style') ?? '')?.[1];
    const isOrdered = !style || style === 'none' ? ordered : NUMBERING.test(style);
    const delta = context.inline(li);
    out.push({ level: parseInt(li.getAttribute('aria-level') ?? '1', 10) || 1, ordered: isOrdered, start: null, block: { type: 'list-item', delta } });
  }
  return out;
}

listHtmlRules.push(
  {
    block: 'list',
    priority: 20,
    matches: (el) => el.tagName === 'P' && MSO.test(el.getAttribute('style') ?? ''),
    read(el, context) {
      const id = MSO.exec(el.getAttribute('style') ?? '')!;
      const items: FlatItem[] = [];
      const first = wordItem(el, context);
      if (first) items.push(first);
      for (let n = el.nextElementSibling; n; n = n.nextElementSibling) {
        const m = n.tagName === 'P' ? MSO.exec(n.getAttribute('style') ?? '') : null;
        if (!m || m[1] !== id[1] || (m[3] ?? '') !== (id[3] ?? '')) break;
        context.consume(n);
        const it = wordItem(n, context);
        if (it) items.push(it);
      }
      const lists = nestFlat(items);
      return lists.length ? lists : [];
    },
  },
  {
    block: 'list',
    priority: 15,
    matches: (el) => (el.tagName === 'UL' || el.tagName === 'OL') && !!el.querySelector(':scope > li[aria-level]'),
    read(el, context) {
      const items = flatItems(el, context);
      let lastLevel = items[items.length - 1]?.level ?? 1;
      const firstLevel = items[0]?.level ?? 1;
      for (let n = el.nextElementSibling; n; n = n.nextElementSibling) {
        if (n.tagName !== el.tagName || n.hasAttribute('start') || !n.querySelector(':scope > li[aria-level]')) break;
        const more = flatItems(n, context);
        const level = more[0]?.level ?? 1;
        if (!(level > firstLevel || (level === firstLevel && lastLevel > level))) break;
        context.consume(n);
        items.push(...more);
        lastLevel = more[more.length - 1]?.level ?? lastLevel;
      }
      const start = parseInt(el.getAttribute('start') ?? '', 10);
      if (items[0] && el.tagName === 'OL' && Number.isInteger(start)) items[0].start = start;
      return nestFlat(items);
    },
  },
);
