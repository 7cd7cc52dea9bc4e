// Walks pasted HTML into read paragraphs: block elements, line breaks and rules make
// paragraphs; bold, italic, underline, alignment, hidden and preformatted text come
// from elements and simple CSS; Word's list labels and notes are read.
import type { Align, ReadCounts, ReadParagraph, ReadRun, ReadTextRun } from '../read/model';
import { isNoteReferenceMark, msoElementIs, type HtmlNotes } from './notes';
import { alignValue, declarations, htmlStyleProps, type HtmlClassStyles, type HtmlProps } from './style-props';

interface Format {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  pre: boolean;
  align?: Align;
}

interface Building {
  runs: ReadRun[];
  heading?: number;
  align?: Align;
  listText?: string;
  touched: boolean;
  image: boolean;
  ornament: boolean;
}

const skipped = new Set(['script', 'style', 'meta', 'head', 'title', 'link', 'noscript', 'template', 'svg', 'math', 'object', 'iframe']);
const blocks = new Set([
  'p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'ul', 'ol', 'dl', 'dt', 'dd', 'blockquote', 'pre', 'center', 'address', 'section',
  'article', 'header', 'footer', 'main', 'nav', 'aside', 'figure', 'figcaption', 'form', 'fieldset', 'table', 'thead', 'tbody', 'tfoot',
  'tr', 'td', 'th', 'caption',
]);
const noteReferenceId = /mso-(?:footnote|endnote)-id\s*:\s*([^;\s]+)/i;

function emptyBuilding(): Building {
  return { runs: [], touched: false, image: false, ornament: false };
}

function collapsed(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export class HtmlWalker {
  readonly paragraphs: ReadParagraph[] = [];
  private p: Building = emptyBuilding();
  private breaks = 0;
  private blockDepth = 0;
  private tableDepth = 0;
  private pendingBreak = false;
  private atSpace = true;
  private lastPre = false;
  private label: string | null = null;
  private nextNote = 0;

  constructor(
    private readonly classes: HtmlClassStyles,
    private readonly notes: HtmlNotes,
    private readonly counts: ReadCounts,
  ) {}

  walkChildren(parent: Node, format: Format): void {
    for (let node = parent.firstChild; node; node = node.nextSibling) this.node(node, format);
  }

  finishAll(): void {
    this.endParagraph();
  }

  private node(node: Node, format: Format): void {
    if (node.nodeType === 8) {
      const text = (node.nodeValue ?? '').trim().toLowerCase();
      if (text.startsWith('[if !supportlists]')) this.label = '';
      else if (this.label !== null && text.startsWith('[endif]')) {
        const label = collapsed(this.label);
        if (label) this.p.listText = label;
        this.label = null;
      }
      return;
    }
    if (this.label !== null) {
      // A block element abandons a label whose closing comment never came.
      const block = node.nodeType === 1 && blocks.has((node as Element).localName.toLowerCase());
      if (!block) {
        if (node.nodeType === 3 || node.nodeType === 1) this.label += node.textContent ?? '';
        return;
      }
      this.label = null;
    }
    if (node.nodeType === 3) {
      this.text(node.nodeValue ?? '', format);
      return;
    }
    if (node.nodeType === 1) this.element(node as Element, format);
  }

  private text(raw: string, format: Format): void {
    let text: string;
    if (format.pre) {
      text = raw.replace(/\r\n?/g, '\n');
    } else {
      text = raw.replace(/[ \t\r\n\f]+/g, ' ');
      if (this.atSpace && text.startsWith(' ')) text = text.slice(1);
    }
    if (text) this.addText(text, format, format.pre);
  }

  private element(el: Element, parent: Format): void {
    const name = el.localName.toLowerCase();
    if (skipped.has(name)) return;
    if (name === 'del' || el.classList.contains('msoDel')) {
      this.counts.trackedChanges = true;
      return;
    }
    const style = el.getAttribute('style') ?? '';
    const reference = noteReferenceId.exec(style);
    if (reference || el.classList.contains('MsoFootnoteReference') || el.classList.contains('MsoEndnoteReference')) {
      const byId = reference ? this.notes.byId.get(reference[1].replace(/^['"]|['"]$/g, '')) : undefined;
      const text = byId ?? this.notes.ordered[this.nextNote];
      this.nextNote++;
      if (text) {
        this.settleBreaks(false);
        this.p.runs.push({ text: '', note: text });
        this.p.touched = true;
      }
      return;
    }
    if (
      msoElementIs(el, 'comment', 'footnote', 'endnote', 'comment-list', 'footnote-list', 'endnote-list') ||
      /mso-comment-reference/i.test(style) ||
      el.classList.contains('MsoCommentReference') ||
      isNoteReferenceMark(el)
    ) {
      return;
    }
    if (declarations(style).some(([k, v]) => k === 'mso-list' && v === 'ignore')) {
      const label = collapsed(el.textContent ?? '');
      if (label) this.p.listText = label;
      return;
    }

    const props: HtmlProps = {};
    const alignAttr = alignValue((el.getAttribute('align') ?? '').trim().toLowerCase());
    if (alignAttr) props.align = alignAttr;
    const fromClasses = this.classes.propsOf(el);
    if (/^h[1-6]$/.test(name)) delete fromClasses.bold;
    Object.assign(props, fromClasses, htmlStyleProps(style));
    if (props.hidden) return;

    const format: Format = { ...parent };
    if (name === 'b' || name === 'strong') format.bold = true;
    if (['i', 'em', 'cite', 'dfn', 'var'].includes(name)) format.italic = true;
    if (name === 'u' || name === 'ins') format.underline = true;
    if (name === 'center') format.align = 'center';
    if (name === 'pre') format.pre = true;
    if (props.bold !== undefined) format.bold = props.bold;
    if (props.italic !== undefined) format.italic = props.italic;
    if (props.underline !== undefined) format.underline = props.underline;
    if (props.align !== undefined) format.align = props.align;
    if (props.pre !== undefined) format.pre = props.pre;

    if (name === 'br') {
      if (props.pageBreak) {
        this.endParagraph();
        this.pendingBreak = true;
        return;
      }
      this.breaks++;
      if (this.blockDepth > 0) this.p.touched = true;
      this.atSpace = true;
      return;
    }
    if (name === 'hr') {
      this.endParagraph();
      this.p.ornament = true;
      this.emit();
      return;
    }
    if (name === 'img') {
      this.settleBreaks(false);
      this.p.image = true;
      if (!this.p.align && format.align) this.p.align = format.align;
      return;
    }
    if (props.tabCount !== undefined) {
      this.addText('\t'.repeat(Math.min(props.tabCount, 64)), format, false);
      return;
    }
    if (blocks.has(name)) {
      this.endParagraph();
      this.label = null;
      if (props.pageBreak) this.pendingBreak = true;
      if (format.align) this.p.align = format.align;
      if (/^h[1-6]$/.test(name)) this.p.heading = Number(name[1]);
      if (name === 'table') {
        this.counts.tables++;
        this.tableDepth++;
      }
      this.blockDepth++;
      this.walkChildren(el, format);
      this.blockDepth--;
      this.endParagraph();
      if (name === 'table') this.tableDepth--;
      return;
    }
    this.walkChildren(el, format);
  }

  private addText(text: string, format: Format, pre: boolean): void {
    this.settleBreaks(false);
    if (this.p.runs.length === 0 && !this.p.align && format.align) this.p.align = format.align;
    const last = this.p.runs[this.p.runs.length - 1] as ReadTextRun | undefined;
    if (last && last.note === undefined && !!last.bold === format.bold && !!last.italic === format.italic && !!last.underline === format.underline) {
      last.text += text;
    } else {
      const run: ReadTextRun = { text };
      if (format.italic) run.italic = true;
      if (format.bold) run.bold = true;
      if (format.underline) run.underline = true;
      this.p.runs.push(run);
    }
    this.p.touched = true;
    this.atSpace = !pre && text.endsWith(' ');
    this.lastPre = pre;
  }

  private settleBreaks(atEnd: boolean): void {
    const n = this.breaks;
    if (n === 0) return;
    this.breaks = 0;
    if (this.p.runs.length > 0) {
      if (n === 1 && atEnd) return;
      if (n === 1) {
        const last = this.p.runs[this.p.runs.length - 1];
        if (last.note !== undefined) this.p.runs.push({ text: '\n' });
        else last.text = (this.lastPre ? last.text : last.text.replace(/ +$/, '')) + '\n';
        this.atSpace = true;
        return;
      }
      this.emitIfAny();
      for (let i = 1; i < n; i++) this.emitBlank();
      return;
    }
    if (this.blockDepth === 0) for (let i = 0; i < n; i++) this.emitBlank();
  }

  private endParagraph(): void {
    this.settleBreaks(true);
    this.emitIfAny();
  }

  private emitIfAny(): void {
    const p = this.p;
    if (p.runs.length > 0 || p.touched || p.image || p.ornament) this.emit();
    else this.p = emptyBuilding();
  }

  private emitBlank(): void {
    this.p = emptyBuilding();
    this.emit();
  }

  private emit(): void {
    const p = this.p;
    const runs = p.runs;
    if (!this.lastPre) {
      for (let i = runs.length - 1; i >= 0; i--) {
        const run = runs[i];
        if (run.note !== undefined) break;
        run.text = run.text.replace(/ +$/, '');
        if (run.text) break;
        runs.splice(i, 1);
      }
    }
    const blank = runs.every((r) => r.note === undefined && /^[\s\u00A0]*$/.test(r.text));
    const record: ReadParagraph = { runs: blank ? [] : runs };
    if (p.heading !== undefined && !blank) record.heading = p.heading;
    if (p.align && p.align !== 'left') record.align = p.align;
    if (this.pendingBreak) {
      record.pageBreakBefore = true;
      this.pendingBreak = false;
    }
    if (p.listText) record.listText = p.listText;
    if (p.ornament || (p.image && blank)) record.ornament = true;
    if (this.tableDepth > 0) record.flags = ['table'];
    this.paragraphs.push(record);
    this.p = emptyBuilding();
    this.atSpace = true;
  }
}
