// The few CSS properties the paste reader understands, from one declaration list
// (an inline style or a style-sheet rule), and the rules of a document's style sheets.
import type { Align } from '../read/model';

export interface HtmlProps {
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  align?: Align;
  pre?: boolean;
  pageBreak?: boolean;
  tabCount?: number;
  hidden?: boolean;
}

/** The declarations of a list, names lower-cased, values lower-cased without "!important". */
export function declarations(text: string): [string, string][] {
  const out: [string, string][] = [];
  for (const part of text.split(';')) {
    const colon = part.indexOf(':');
    if (colon < 0) continue;
    const name = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).replace(/!important/gi, '').trim().toLowerCase();
    if (name) out.push([name, value]);
  }
  return out;
}

export function alignValue(value: string): Align | undefined {
  if (value === 'left' || value === 'center' || value === 'right' || value === 'justify') return value;
  if (value === '-webkit-center') return 'center';
  return undefined;
}

export function htmlStyleProps(text: string): HtmlProps {
  const props: HtmlProps = {};
  for (const [name, value] of declarations(text)) {
    switch (name) {
      case 'font-weight':
        if (value === 'bold' || value === 'bolder') props.bold = true;
        else if (value === 'normal' || value === 'lighter') props.bold = false;
        else if (/^\d+$/.test(value)) props.bold = Number(value) >= 600;
        break;
      case 'font-style':
        if (value === 'italic' || value === 'oblique') props.italic = true;
        else if (value === 'normal') props.italic = false;
        break;
      case 'font':
        if (/\b(italic|oblique)\b/.test(value)) props.italic = true;
        if (/\bbold\b/.test(value)) props.bold = true;
        break;
      case 'text-decoration':
      case 'text-decoration-line':
        if (value.includes('underline')) props.underline = true;
        else if (value.includes('none')) props.underline = false;
        break;
      case 'text-align': {
        const align = alignValue(value);
        if (align) props.align = align;
        break;
      }
      case 'white-space':
        props.pre = value === 'pre' || value === 'pre-wrap' || value === 'break-spaces';
        break;
      case 'page-break-before':
      case 'break-before':
        if (['always', 'page', 'left', 'right'].includes(value)) props.pageBreak = true;
        break;
      case 'mso-tab-count': {
        const n = Number.parseInt(value, 10);
        if (Number.isFinite(n)) props.tabCount = Math.max(1, n);
        break;
      }
      case 'display':
        if (value === 'none') props.hidden = true;
        break;
      case 'mso-hide':
        if (value === 'all') props.hidden = true;
        break;
    }
  }
  return props;
}

const selectorPattern = /^([a-zA-Z][a-zA-Z0-9]*)?(?:\.([\w-]+))?$/;

/** Style-sheet rules by selector key: "p", ".MsoNormal", "p.MsoNormal". */
export class HtmlClassStyles {
  private readonly rules = new Map<string, HtmlProps>();

  /** From every style element of the document (or of the pieces it was parsed in, in order). */
  constructor(doc: Document | readonly Document[]) {
    for (const one of (Array.isArray(doc) ? doc : [doc]) as Document[]) for (const style of Array.from(one.getElementsByTagName('style'))) this.addSheet(style.textContent ?? '');
  }

  private addSheet(raw: string): void {
    const text = raw.replace(/\/\*[\s\S]*?\*\//g, '').split('<!--').join('').split('-->').join('');
    // One pass: each rule is the text up to a "{" and its body up to the next "}".
    let at = 0;
    while (at < text.length) {
      const open = text.indexOf('{', at);
      if (open < 0) break;
      const close = text.indexOf('}', open + 1);
      if (close < 0) break;
      const selectors = text.slice(at, open);
      const body = text.slice(open + 1, close);
      at = close + 1;
      // A nested block ends its selectors at the last brace met.
      const cut = Math.max(selectors.lastIndexOf('}'), selectors.lastIndexOf(';'));
      const list = cut >= 0 ? selectors.slice(cut + 1) : selectors;
      const props = htmlStyleProps(body);
      if (Object.keys(props).length === 0) continue;
      for (const selector of list.split(',')) {
        const m = selectorPattern.exec(selector.trim());
        if (!m || (!m[1] && !m[2])) continue;
        const key = `${m[1] ? m[1].toLowerCase() : ''}${m[2] ? '.' + m[2] : ''}`;
        this.rules.set(key, { ...this.rules.get(key), ...props });
      }
    }
  }

  /** The element's tag rules, then for each class its own and the tag's with it. */
  propsOf(el: Element): HtmlProps {
    const tag = el.localName.toLowerCase();
    let props: HtmlProps = { ...this.rules.get(tag) };
    for (const name of Array.from(el.classList)) {
      props = { ...props, ...this.rules.get(`.${name}`), ...this.rules.get(`${tag}.${name}`) };
    }
    return props;
  }
}
