// How media blocks are read from pasted Markdown and HTML.
import type { ClipboardBlock } from '../text/clipboard';
import { safeAddress } from '../text/address';
import type { HtmlRule, MarkdownRule } from '../formats/rules';

const media = (type: string, props: Record<string, unknown>): ClipboardBlock => ({ type, partial: false, props });

export const imageMarkdownRules: MarkdownRule[] = [
  {
    block: 'image',
    priority: 25,
    interrupts: false,
    detect: (lines, i) => lines[i].trimStart().startsWith('!['),
    consume(lines, i, context) {
      const segments = context.inlineSegments(lines[i].trim());
      const [only] = segments;
      const blocks = segments.length === 1 && only.kind === 'image' ? [media('image', { ref: only.ref, alt: only.alt })] : [];
      return { blocks, next: i + 1 };
    },
  },
];

export const imageHtmlRules: HtmlRule[] = [
  {
    block: 'image',
    priority: 0,
    embed: true,
    matches: (el) => el.localName.toLowerCase() === 'img',
    read(el) {
      const src = (el.getAttribute('src') ?? '').trim();
      if (!src || safeAddress(src, 'media') === null) return null;
      return [media('image', { ref: src, alt: el.getAttribute('alt') ?? '' })];
    },
  },
];

export const videoHtmlRules: HtmlRule[] = [
  {
    block: 'video',
    priority: 0,
    embed: true,
    matches: (el) => el.localName.toLowerCase() === 'video',
    read(el) {
      const own = (el.getAttribute('src') ?? '').trim();
      const source = [...el.children].find((c) => c.localName.toLowerCase() === 'source');
      const src = own || (source?.getAttribute('src') ?? '').trim();
      if (src && safeAddress(src, 'media') === null) return null;
      return [media('video', { ref: src, alt: '', name: '' })];
    },
  },
];

export const fileHtmlRules: HtmlRule[] = [
  {
    block: 'file',
    priority: 10,
    matches: (el) => el.localName.toLowerCase() === 'a' && el.hasAttribute('download'),
    read(el, context) {
      const href = (el.getAttribute('href') ?? '').trim();
      const name = el.getAttribute('download') || (el.textContent ?? '').trim();
      if (href && safeAddress(href, 'media') === null) {
        const label = el.getAttribute('download') || (el.textContent ?? '');
        return label.trim() ? [{ type: 'paragraph', delta: [{ insert: label }] }] : null;
      }
      void context;
      return [media('file', { ref: href, name })];
    },
  },
];
