// Paragraph and text styles of an OpenDocument text: styles.xml first, then
// content.xml, whose styles replace those of the same family and name.
import { attr, childrenNamed, firstChild } from '../read/xml';
import { FO, OFFICE, STYLE } from './names';

export interface OdtStyle {
  name: string;
  family: string;
  display: string;
  parent: string | null;
  textProps: Element | null;
  paragraphProps: Element | null;
  masterPage: string | null;
  outline: number | null;
  listStyle: string | null;
  automatic: boolean;
  isDefault: boolean;
}

/** A style name with its "_xx_" escapes turned back into characters. */
export function unescapeStyleName(name: string): string {
  return name.replace(/_([0-9a-fA-F]{2})_/g, (_, hex: string) => String.fromCharCode(Number.parseInt(hex, 16)));
}

const lengthPattern = /^(-?(?:\d+\.?\d*|\.\d+))(pt|pc|px|in|cm|mm|%)$/;
const halfPoints: Record<string, number> = { pt: 2, pc: 24, px: 1.5, in: 144, cm: 144 / 2.54, mm: 14.4 / 2.54 };

/** A length in half-points; a percentage is taken of `of`. Nothing for anything else. */
export function lengthIn(text: string | null, of: number): number | undefined {
  const m = text === null ? null : lengthPattern.exec(text.trim());
  if (!m) return undefined;
  const n = Number(m[1]);
  return m[2] === '%' ? (n / 100) * of : n * halfPoints[m[2]];
}

export class OdtStyles {
  private readonly named = new Map<string, OdtStyle>();
  private readonly defaults = new Map<string, OdtStyle>();

  add(doc: Document | null): void {
    const root = doc?.documentElement;
    if (!root) return;
    for (const container of [...childrenNamed(root, OFFICE, 'styles'), ...childrenNamed(root, OFFICE, 'automatic-styles')]) {
      const automatic = container.localName === 'automatic-styles';
      for (let el = container.firstElementChild; el; el = el.nextElementSibling) {
        if (el.namespaceURI !== STYLE || (el.localName !== 'style' && el.localName !== 'default-style')) continue;
        const isDefault = el.localName === 'default-style';
        const name = attr(el, STYLE, 'name') ?? '';
        const outline = Number.parseInt(attr(el, STYLE, 'default-outline-level') ?? '', 10);
        const style: OdtStyle = {
          name,
          family: attr(el, STYLE, 'family') ?? 'paragraph',
          display: attr(el, STYLE, 'display-name') ?? unescapeStyleName(name),
          parent: attr(el, STYLE, 'parent-style-name'),
          textProps: firstChild(el, STYLE, 'text-properties'),
          paragraphProps: firstChild(el, STYLE, 'paragraph-properties'),
          masterPage: el.hasAttributeNS(STYLE, 'master-page-name') ? attr(el, STYLE, 'master-page-name') : null,
          outline: Number.isFinite(outline) ? outline : null,
          listStyle: attr(el, STYLE, 'list-style-name'),
          automatic,
          isDefault,
        };
        if (isDefault) this.defaults.set(style.family, style);
        else if (name) this.named.set(`${style.family}\u0000${name}`, style);
      }
    }
  }

  /** The style, its parents in the same family, then the family's default. */
  chain(name: string | null, family: string): OdtStyle[] {
    const out: OdtStyle[] = [];
    let next = name;
    while (next !== null) {
      const style = this.named.get(`${family}\u0000${next}`);
      if (!style || out.includes(style)) break;
      out.push(style);
      next = style.parent;
    }
    const fallback = this.defaults.get(family);
    if (fallback) out.push(fallback);
    return out;
  }
}

export function paragraphProp(chain: OdtStyle[], ns: string, local: string): string | null {
  for (const style of chain) {
    const value = attr(style.paragraphProps, ns, local);
    if (value !== null) return value;
  }
  return null;
}

export function textProp(chain: OdtStyle[], local: string, ns = FO): string | null {
  for (const style of chain) {
    const value = attr(style.textProps, ns, local);
    if (value !== null) return value;
  }
  return null;
}
