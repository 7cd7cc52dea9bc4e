// What the DOCX and ODT readers share while they read one source paragraph: its runs,
// merged as they come, and what the analysis later needs to know about its look
// (capitals, type sizes, symbols, pictures).
import type { Align, ParagraphFlag, ReadParagraph, ReadRun, ReadTextRun } from './model';

/** The paragraph properties a reader worked out; the builder reads these fields. */
export interface BuilderProps {
  styleName?: string;
  heading?: number;
  align: Align;
  pageBreakBefore: boolean;
  bottomBorder: boolean;
}

export interface RunFormat {
  italic: boolean;
  bold: boolean;
  underline: boolean;
  caps: boolean;
  /** In half-points. */
  size: number;
}

/** A list label from the reader's numbering. */
export interface ListLabel {
  bullet: boolean;
  text: string;
}

const singleDash = /^[-\u2010-\u2015\u2212]$/;
const nonSpace = /\S/;

export class ParagraphBuilder<P extends BuilderProps = BuilderProps> {
  readonly runs: ReadRun[] = [];
  readonly flags = new Set<ParagraphFlag>();
  visible = false;
  textLength = 0;
  capsLength = 0;
  /** Characters per type size, in the order sizes were met. */
  readonly tally = new Map<number, number>();
  symbols = 0;
  symbolLength = 0;
  pictures = 0;
  largePicture = false;
  dropped = false;
  markDeleted = false;
  breakAfter = false;
  split = false;

  constructor(
    readonly props: P,
    flags: Iterable<ParagraphFlag> = [],
  ) {
    for (const flag of flags) this.flags.add(flag);
  }

  get hasContent(): boolean {
    return this.visible || this.symbols > 0 || this.pictures > 0;
  }

  addText(text: string, format: RunFormat): void {
    if (!text) return;
    if (nonSpace.test(text)) this.visible = true;
    this.textLength += text.length;
    if (format.caps) this.capsLength += text.length;
    this.tally.set(format.size, (this.tally.get(format.size) ?? 0) + text.length);
    const last = this.runs[this.runs.length - 1] as ReadTextRun | undefined;
    if (last && last.note === undefined && !!last.italic === format.italic && !!last.bold === format.bold && !!last.underline === format.underline) {
      last.text += text;
      return;
    }
    const run: ReadTextRun = { text };
    if (format.italic) run.italic = true;
    if (format.bold) run.bold = true;
    if (format.underline) run.underline = true;
    this.runs.push(run);
  }

  /** A symbol-font character: counted, shown as the character when it has one. */
  addSymbol(text: string, format: RunFormat): void {
    this.symbols++;
    this.symbolLength += text.length;
    this.flags.add('symbol');
    this.addText(text, format);
  }

  addNote(text: string): void {
    if (text) this.runs.push({ text: '', note: text });
  }

  addPicture(large: boolean): void {
    this.pictures++;
    if (large) this.largePicture = true;
  }

  /** The rest of a paragraph cut by a page break. */
  continuation(): ParagraphBuilder<P> {
    const next = new ParagraphBuilder<P>({ ...this.props, pageBreakBefore: false }, this.flags);
    next.split = true;
    return next;
  }

  /** The size with the most characters (the first met on a tie). */
  size(): number | undefined {
    let best: number | undefined;
    let most = -1;
    for (const [size, count] of this.tally) {
      if (count > most) {
        best = size;
        most = count;
      }
    }
    return best;
  }

  toParagraph(label?: ListLabel | null): ReadParagraph {
    const p: ReadParagraph = { runs: this.runs, align: this.props.align };
    if (this.props.heading !== undefined) p.heading = this.props.heading;
    if (this.props.styleName !== undefined) p.styleName = this.props.styleName;
    if (this.visible && this.capsLength === this.textLength) p.caps = true;
    if (this.props.pageBreakBefore) p.pageBreakBefore = true;
    if (label) {
      if (label.bullet && !singleDash.test(label.text)) this.flags.add('bullet');
      else if (label.text) p.listText = label.text;
    }
    if (this.symbols > 0 && this.symbolLength === this.textLength) {
      p.runs = [];
      p.ornament = true;
    } else if (this.pictures > 0 && !this.largePicture && this.textLength === 0) {
      p.ornament = true;
    } else if (this.props.bottomBorder && !this.hasContent) {
      p.ornament = true;
    }
    if (this.flags.size > 0) p.flags = [...this.flags];
    return p;
  }
}

/** Sets `sizeRatio` on every paragraph with runs and a size, against the document's size. */
export function applySizeRatios(
  paragraphs: ReadParagraph[],
  sizes: (number | undefined)[],
  tally: Map<number, number>,
  defaultSize: number,
): void {
  let documentSize = defaultSize;
  let most = -1;
  for (const [size, count] of tally) {
    if (count > most) {
      documentSize = size;
      most = count;
    }
  }
  paragraphs.forEach((p, i) => {
    const size = sizes[i];
    if (p.runs.length > 0 && size !== undefined && documentSize > 0) p.sizeRatio = Math.round((size / documentSize) * 100) / 100;
  });
}

/** Adds one paragraph's tally into the document's. */
export function addTally(into: Map<number, number>, from: Map<number, number>): void {
  for (const [size, count] of from) into.set(size, (into.get(size) ?? 0) + count);
}
