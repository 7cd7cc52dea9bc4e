import { safeAddress } from './address';
import { isTextRun, type Delta } from './delta';

const HTML_ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Escapes text for element content and attribute values alike. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

const WRAPS: [string, string][] = [
  ['code', 'code'],
  ['bold', 'strong'],
  ['italic', 'em'],
  ['underline', 'u'],
  ['strikethrough', 's'],
];

/** Inline HTML of a delta; soft line breaks become `<br>`. */
export function deltaToHtml(delta: Delta): string {
  let out = '';
  for (const run of delta) {
    if (!isTextRun(run) || run.insert === '') continue;
    const attrs = run.attributes ?? {};
    let html = escapeHtml(run.insert).replace(/\r?\n/g, '<br>');
    for (const [mark, tag] of WRAPS) if (attrs[mark]) html = `<${tag}>${html}</${tag}>`;
    const href = typeof attrs.link === 'string' ? safeAddress(attrs.link, 'link') : null;
    if (href !== null) html = `<a href="${escapeHtml(href)}">${html}</a>`;
    out += html;
  }
  return out;
}
