// HTML reading rules of the text block types.
import type { HtmlRule } from './rules';
import { calloutVariant } from '../blocks/callout-variant';

const LANGUAGE = /^[A-Za-z0-9_#+.-]+$/;

export const paragraphHtmlRules: HtmlRule[] = [
  {
    block: 'paragraph',
    priority: 0,
    matches: (el) => el.tagName === 'P' || el.tagName === 'BLOCKQUOTE',
    read: (el, c) => {
      const delta = c.inline(el);
      return delta.length ? [{ type: 'paragraph', delta }] : [];
    },
  },
];

export const headingHtmlRules: HtmlRule[] = [
  {
    block: 'heading',
    priority: 0,
    matches: (el) => /^H[1-6]$/.test(el.tagName),
    read: (el, c) => [{ type: 'heading', props: { level: Number(el.tagName[1]) }, delta: c.inline(el) }],
  },
];

export const quoteHtmlRules: HtmlRule[] = [
  { block: 'blockquote', priority: 10, matches: (el) => el.tagName === 'BLOCKQUOTE', read: (el, c) => [{ type: 'blockquote', delta: c.inline(el) }] },
];

export const dividerHtmlRules: HtmlRule[] = [{ block: 'divider', priority: 0, matches: (el) => el.tagName === 'HR', read: () => [{ type: 'divider' }] }];

function languageOf(el: Element): string | null {
  const fromClass = (e: Element | null, prefixes: string[]) => {
    if (!e) return null;
    for (const c of e.classList) for (const p of prefixes) if (c.startsWith(p) && LANGUAGE.test(c.slice(p.length))) return c.slice(p.length);
    return null;
  };
  const code = el.querySelector(':scope > code');
  const data = [el.getAttribute('data-language'), el.getAttribute('data-lang')].find((v) => v && LANGUAGE.test(v));
  return fromClass(code, ['language-', 'lang-']) ?? fromClass(el, ['language-', 'lang-']) ?? data ?? fromClass(el.parentElement, ['language-', 'highlight-source-']);
}

function preText(el: Element): string {
  let out = '';
  const walk = (n: Node) => {
    if (n.nodeType === 3) out += (n as Text).data;
    else if (n.nodeType === 1) {
      if ((n as Element).tagName === 'BR') out += '\n';
      else for (const c of n.childNodes) walk(c);
    }
  };
  walk(el);
  return out.replace(/\n$/, '');
}

export const codeHtmlRules: HtmlRule[] = [
  {
    block: 'code',
    priority: 10,
    matches: (el) => el.tagName === 'PRE',
    read: (el) => {
      const language = languageOf(el);
      const text = preText(el);
      return [{ type: 'code', props: language ? { language } : {}, delta: text ? [{ insert: text }] : [] }];
    },
  },
];

export const calloutHtmlRules: HtmlRule[] = [
  {
    block: 'callout',
    priority: 20,
    matches: (el) => el.hasAttribute('data-callout') || (el.tagName === 'ASIDE' && el.classList.contains('callout')),
    read: (el, c) => {
      const fromClass = [...el.classList].find((k) => k.startsWith('callout-'))?.slice('callout-'.length);
      return [{ type: 'callout', props: { variant: calloutVariant(el.getAttribute('data-callout') ?? fromClass) }, delta: c.inline(el) }];
    },
  },
];

export const toggleHtmlRules: HtmlRule[] = [
  {
    block: 'toggle',
    priority: 0,
    matches: (el) => el.tagName === 'DETAILS',
    read: (el, c) => {
      const summary = [...el.children].find((k) => k.tagName === 'SUMMARY');
      const rest = [...el.childNodes].filter((n) => n !== summary);
      const children = c.readBlocks(rest);
      return [{ type: 'toggle', props: { collapsed: !el.hasAttribute('open') }, delta: summary ? c.inline(summary) : [], ...(children.length ? { children } : {}) }];
    },
  },
];
