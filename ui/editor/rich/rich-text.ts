// Drawing a delta: one node per run (a link, a span with mark classes or a
// bare text node), updated in place when only the texts changed.
import { safeAddress } from '../text/address';
import type { TextRun } from '../text/delta';

export const MARK_CLASS_ORDER = ['bold', 'italic', 'underline', 'code', 'strikethrough'] as const;

export function markClasses(attributes: Record<string, unknown> | undefined): string {
  if (!attributes) return '';
  return MARK_CLASS_ORDER.filter((m) => attributes[m])
    .map((m) => `kelto-${m}`)
    .join(' ');
}

/** Whether an address leads away from the page's own origin. */
export function isExternalHref(href: string, pageOrigin: string | null): boolean {
  if (!/^(https?:)?\/\//i.test(href)) return false;
  try {
    const url = new URL(href, pageOrigin ?? 'http://localhost');
    return pageOrigin === null || url.origin !== pageOrigin;
  } catch {
    return false;
  }
}

function shapeOf(run: TextRun): string {
  const link = typeof run.attributes?.link === 'string' ? safeAddress(run.attributes.link, 'link') : null;
  return `${link ?? ''}|${markClasses(run.attributes)}`;
}

function pageOrigin(): string | null {
  return typeof location !== 'undefined' && /^https?:$/.test(location.protocol) ? location.origin : null;
}

function runNode(run: TextRun): { node: Node; text: Text } {
  const text = document.createTextNode(run.insert);
  const attrs = run.attributes;
  const href = typeof attrs?.link === 'string' ? safeAddress(attrs.link, 'link') : null;
  const classes = markClasses(attrs);
  if (href !== null) {
    const a = document.createElement('a');
    a.className = classes ? `kelto-link ${classes}` : 'kelto-link';
    a.setAttribute('href', href);
    if (isExternalHref(href, pageOrigin())) {
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
    }
    a.append(text);
    return { node: a, text };
  }
  if (classes) {
    const span = document.createElement('span');
    span.className = classes;
    span.append(text);
    return { node: span, text };
  }
  return { node: text, text };
}

export interface RenderedRuns {
  shapes: string[];
  texts: Text[];
  /** The text node shown for an empty delta (not part of the model text). */
  empty: Text | null;
}

/**
 * Renders `runs` into `el`. When the previous rendering has the same run
 * shapes, only the texts change, so the nodes (and a caret in them) stay.
 */
export function renderRuns(el: HTMLElement, runs: TextRun[], previous: RenderedRuns | null): RenderedRuns {
  if (runs.length === 0) {
    if (previous?.empty && previous.empty.parentNode === el && el.childNodes.length === 1) return previous;
    const empty = document.createTextNode('\n');
    el.replaceChildren(empty);
    return { shapes: [], texts: [], empty };
  }
  const shapes = runs.map(shapeOf);
  const endsWithBreak = runs[runs.length - 1].insert.endsWith('\n');
  if (
    previous &&
    !previous.empty &&
    previous.shapes.length === shapes.length &&
    previous.shapes.every((s, i) => s === shapes[i]) &&
    previous.texts.every((t) => t.isConnected && el.contains(t))
  ) {
    runs.forEach((run, i) => {
      if (previous.texts[i].data !== run.insert) previous.texts[i].data = run.insert;
    });
    const filler = el.lastChild?.nodeType === 1 && (el.lastChild as Element).hasAttribute('data-kelto-filler');
    if (endsWithBreak && !filler) el.append(fillerBreak());
    if (!endsWithBreak && filler) el.lastChild!.remove();
    return { shapes, texts: previous.texts, empty: null };
  }
  const texts: Text[] = [];
  const nodes: Node[] = [];
  for (const run of runs) {
    const { node, text } = runNode(run);
    nodes.push(node);
    texts.push(text);
  }
  if (endsWithBreak) nodes.push(fillerBreak());
  el.replaceChildren(...nodes);
  return { shapes, texts, empty: null };
}

export function fillerBreak(): HTMLBRElement {
  const br = document.createElement('br');
  br.setAttribute('data-kelto-filler', '');
  return br;
}

/** The `RichText` component: a delta drawn into a fresh element. */
export function RichText(props: { delta: TextRun[] }, tag = 'span'): HTMLElement {
  const el = document.createElement(tag);
  renderRuns(el, props.delta, null);
  return el;
}
