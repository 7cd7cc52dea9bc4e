// The Markdown and HTML of clipboard blocks, as the block types write them
// when the selection is copied (their class-level `toMarkdown` and `toHtml`).
// They work on clipboard blocks, so a copy cut inside a block writes only the
// copied part.
import type { ClipboardBlock } from '../text/clipboard';
import { deltaText, type Delta } from '../text/delta';
import { deltaToHtml, escapeHtml } from '../text/html';
import { deltaToMarkdown } from '../text/markdown';

export interface MarkdownFormContext {
  before: ClipboardBlock[];
  after: ClipboardBlock[];
  recurse(block: ClipboardBlock, extra?: Record<string, unknown>): string;
  recurseAll(blocks: ClipboardBlock[], extra?: Record<string, unknown>): string[];
  [key: string]: unknown;
}

export interface HtmlFormContext {
  recurse(block: ClipboardBlock): string;
}

export type MarkdownForm = (block: ClipboardBlock, context: MarkdownFormContext) => string;
export type HtmlForm = (block: ClipboardBlock, context: HtmlFormContext) => string;

const delta = (b: ClipboardBlock): Delta => (Array.isArray(b.delta) ? b.delta : []);
const md = (b: ClipboardBlock, rawBreaks = false) => deltaToMarkdown(delta(b), { rawBreaks });
const html = (b: ClipboardBlock) => deltaToHtml(delta(b));
const level = (b: ClipboardBlock) => {
  const n = typeof b.props?.level === 'number' ? Math.trunc(b.props.level) : NaN;
  return Number.isFinite(n) ? Math.max(1, Math.min(6, n)) : 1;
};

export const paragraphForms = {
  toMarkdown: ((b) => md(b)) as MarkdownForm,
  toHtml: ((b) => `<p>${html(b)}</p>`) as HtmlForm,
};

export const headingForms = {
  toMarkdown: ((b) => (delta(b).length ? `${'#'.repeat(level(b))} ${md(b)}` : '')) as MarkdownForm,
  toHtml: ((b) => `<h${level(b)}>${html(b)}</h${level(b)}>`) as HtmlForm,
};

export const dialogueForms = {
  toMarkdown: ((b) => (delta(b).length ? `-- ${md(b)}` : '')) as MarkdownForm,
  toHtml: ((b) => `<p>${html(b)}</p>`) as HtmlForm,
};

export const quoteForms = {
  toMarkdown: ((b) => (delta(b).length ? `> ${md(b)}` : '')) as MarkdownForm,
  toHtml: ((b) => `<blockquote>${html(b)}</blockquote>`) as HtmlForm,
};

export const dividerForms = {
  toMarkdown: (() => '---') as MarkdownForm,
  toHtml: (() => '<hr>') as HtmlForm,
};

function codeFenceFor(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  return '`'.repeat(Math.max(3, longest + 1));
}

export const codeForms = {
  toMarkdown: ((b) => {
    const text = deltaText(delta(b));
    const fence = codeFenceFor(text);
    const lang = (typeof b.props?.language === 'string' ? b.props.language : '').replace(/[\s`]/g, '');
    return `${fence}${lang}\n${text}\n${fence}`;
  }) as MarkdownForm,
  toHtml: ((b) => {
    const language = typeof b.props?.language === 'string' && /^[A-Za-z0-9_#+.-]+$/.test(b.props.language) ? ` class="language-${b.props.language}"` : '';
    return `<pre><code${language}>${escapeHtml(deltaText(delta(b)))}</code></pre>`;
  }) as HtmlForm,
};

const variantOf = (b: ClipboardBlock) => (typeof b.props?.variant === 'string' ? b.props.variant : 'note');

export const calloutForms = {
  toMarkdown: ((b) => {
    const head = `> [!${variantOf(b).toUpperCase()}]`;
    if (!delta(b).length) return head;
    return `${head}\n${md(b, true)
      .split('\n')
      .map((line) => `> ${line}`)
      .join('\n')}`;
  }) as MarkdownForm,
  toHtml: ((b) => {
    const v = escapeHtml(variantOf(b));
    return `<aside class="callout callout-${v}" data-callout="${v}">${html(b)}</aside>`;
  }) as HtmlForm,
};

export const toggleForms = {
  toMarkdown: ((b, c) => {
    const lines = [b.props?.collapsed === true ? '<details>' : '<details open>', `<summary>${md(b)}</summary>`, ''];
    for (const kid of c.recurseAll(b.children ?? [])) if (kid !== '') lines.push(kid, '');
    lines.push('</details>');
    return lines.join('\n');
  }) as MarkdownForm,
  toHtml: ((b, c) => `<details${b.props?.collapsed === true ? '' : ' open'}><summary>${html(b)}</summary>${(b.children ?? []).map((k) => c.recurse(k)).join('')}</details>`) as HtmlForm,
};

// ---- lists ----------------------------------------------------------------------------

const listTypeOf = (b: ClipboardBlock) => (b.props?.listType === 'ordered' || b.props?.listType === 'todo' ? b.props.listType : 'bullet');
const kindOf = (b: ClipboardBlock) => (listTypeOf(b) === 'ordered' ? 'numbered' : 'bulleted');

/** A list right after another of its kind is written with the other markers, so the two stay apart. */
function odd(list: ClipboardBlock, before: ClipboardBlock[]): boolean {
  let n = 0;
  for (let i = before.length - 1; i >= 0; i--) {
    if (before[i].type !== 'list' || kindOf(before[i]) !== kindOf(list)) break;
    n++;
  }
  return n % 2 === 1;
}

function itemLines(item: ClipboardBlock, list: ClipboardBlock, index: number, indent: string, oddRun: boolean): string {
  const type = listTypeOf(list);
  const start = typeof list.props?.start === 'number' ? list.props.start : 1;
  let marker: string;
  let width: number;
  if (type === 'ordered') {
    const num = String(start + index);
    marker = num + (oddRun ? ')' : '.');
    width = num.length + 2;
  } else {
    marker = oddRun ? '*' : '-';
    if (type === 'todo') marker += item.props?.checked === true ? ' [x]' : ' [ ]';
    width = 2;
  }
  const inner = indent + ' '.repeat(width);
  const body = md(item).split('\n').join('\n' + inner);
  const lines = [`${indent}${marker} ${body}`.replace(/ +$/, '')];
  for (const sub of item.children ?? []) if (sub.type === 'list') lines.push(listLines(sub, inner, false));
  return lines.join('\n');
}

function listLines(list: ClipboardBlock, indent: string, oddRun: boolean): string {
  return (list.children ?? [])
    .filter((c) => c.type === 'list-item')
    .map((item, i) => itemLines(item, list, i, indent, oddRun))
    .join('\n');
}

function listHtml(list: ClipboardBlock, c: HtmlFormContext): string {
  const type = listTypeOf(list);
  const tag = type === 'ordered' ? 'ol' : 'ul';
  const cls = type === 'todo' ? ' class="contains-task-list"' : '';
  const start = type === 'ordered' && typeof list.props?.start === 'number' && list.props.start !== 1 ? ` start="${list.props.start}"` : '';
  return `<${tag}${cls}${start}>${(list.children ?? []).map((k) => itemHtml(k, type === 'todo', c)).join('')}</${tag}>`;
}

function itemHtml(item: ClipboardBlock, todo: boolean, c: HtmlFormContext): string {
  const box = todo ? `<input type="checkbox" disabled${item.props?.checked === true ? ' checked' : ''}> ` : '';
  return `<li>${box}${html(item)}${(item.children ?? []).map((k) => c.recurse(k)).join('')}</li>`;
}

export const listForms = {
  toMarkdown: ((b, c) => listLines(b, '', odd(b, c.before))) as MarkdownForm,
  toHtml: ((b, c) => listHtml(b, c)) as HtmlForm,
};

export const listItemForms = {
  toMarkdown: ((b) => itemLines(b, { type: 'list', props: { listType: b.props && 'checked' in b.props ? 'todo' : 'bullet' } }, 0, '', false)) as MarkdownForm,
  toHtml: ((b, c) => `<ul>${itemHtml(b, !!b.props && 'checked' in b.props, c)}</ul>`) as HtmlForm,
};
