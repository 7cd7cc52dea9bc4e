// Paragraph and character styles of a word-processing document, with their
// inheritance through basedOn.
import { attr, childrenNamed, firstChild } from '../read/xml';
import { W } from './names';

export interface DocxStyle {
  id: string;
  type: string;
  name: string;
  aliases: string[];
  basedOn?: string;
  isDefault: boolean;
  pPr: Element | null;
  rPr: Element | null;
}

export function val(el: Element | null | undefined): string | null {
  return attr(el, W, 'val');
}

/** A toggle is on when present and its value is not 0, false or off. */
export function toggleOn(el: Element | null | undefined): boolean {
  if (!el) return false;
  const v = val(el);
  return v === null || !['0', 'false', 'off'].includes(v.toLowerCase());
}

export class DocxStyles {
  readonly byId = new Map<string, DocxStyle>();
  defaultParagraph?: DocxStyle;
  defaultPPr: Element | null = null;
  defaultRPr: Element | null = null;

  constructor(root: Element | null) {
    if (!root) return;
    const defaults = firstChild(root, W, 'docDefaults');
    this.defaultPPr = firstChild(firstChild(defaults, W, 'pPrDefault'), W, 'pPr');
    this.defaultRPr = firstChild(firstChild(defaults, W, 'rPrDefault'), W, 'rPr');
    for (const el of childrenNamed(root, W, 'style')) {
      const id = attr(el, W, 'styleId');
      if (id === null) continue;
      const style: DocxStyle = {
        id,
        type: attr(el, W, 'type') ?? 'paragraph',
        name: val(firstChild(el, W, 'name')) ?? id,
        aliases: (val(firstChild(el, W, 'aliases')) ?? '').split(',').map((a) => a.trim()).filter(Boolean),
        isDefault: ['1', 'true', 'on'].includes((attr(el, W, 'default') ?? '').toLowerCase()),
        pPr: firstChild(el, W, 'pPr'),
        rPr: firstChild(el, W, 'rPr'),
      };
      const basedOn = val(firstChild(el, W, 'basedOn'));
      if (basedOn !== null) style.basedOn = basedOn;
      this.byId.set(id, style);
      if (style.type === 'paragraph' && style.isDefault) this.defaultParagraph = style;
    }
  }

  /** The style and its ancestors, stopping at an unknown id or a repeat. */
  chain(id: string | null | undefined): DocxStyle[] {
    const out: DocxStyle[] = [];
    let next = id ?? undefined;
    while (next !== undefined) {
      const style = this.byId.get(next);
      if (!style || out.includes(style)) break;
      out.push(style);
      next = style.basedOn;
    }
    return out;
  }

  paragraphChain(id: string | null | undefined): DocxStyle[] {
    if (id != null && this.byId.has(id)) return this.chain(id);
    return this.defaultParagraph ? this.chain(this.defaultParagraph.id) : [];
  }
}
