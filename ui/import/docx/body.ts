// Walks the body of a word-processing document into read paragraphs: paragraph and
// run formatting through the styles, list labels, fields left out or kept, tracked
// changes, notes at their references, page breaks, and text boxes lifted out after
// the paragraph that anchors them.
import type { Steps } from '../../lib/slices';
import { emptyCounts, type Align, type ParagraphFlag, type ReadCounts, type ReadParagraph } from '../read/model';
import { ParagraphBuilder, addTally, type BuilderProps, type RunFormat } from '../read/paragraph-builder';
import { allElements, attr, firstChild } from '../read/xml';
import { M, MC, W } from './names';
import type { DocxNumbering } from './numbering';
import { toggleOn, val, type DocxStyle, type DocxStyles } from './styles';

interface ParagraphProps extends BuilderProps {
  chain: DocxStyle[];
  toc: boolean;
  numId?: string;
  ilvl?: number;
}

type FieldKind = 'all' | 'result' | 'keep';

interface Field {
  instr: string;
  phase: 'code' | 'result';
  kind?: FieldKind;
}

const allKinds = new Set(['TOC', 'INDEX', 'BIBLIOGRAPHY', 'TOA']);
const resultKinds = new Set(['PAGE', 'NUMPAGES', 'SECTIONPAGES', 'PAGEREF', 'NUMWORDS', 'NUMCHARS', 'FILENAME', 'DATE', 'TIME', 'SAVEDATE', 'PRINTDATE']);
const tocStyle = /^(toc ?\d|toc heading|table of figures|contents ?\d|contents heading|index heading)$/i;
const headingName = /^heading ?([1-9])$/i;
const noteSeparators = new Set(['separator', 'continuationSeparator', 'continuationNotice']);
const softHyphens = /\u00AD/g;

export function fieldKind(instr: string): FieldKind {
  const word = instr.trim().split(/\s+/)[0]?.toUpperCase() ?? '';
  if (allKinds.has(word)) return 'all';
  if (resultKinds.has(word)) return 'result';
  return 'keep';
}

function isW(el: Element, local: string): boolean {
  return el.namespaceURI === W && el.localName === local;
}

/**
 * The properties an element sets itself (a run's or a paragraph's), the first of each
 * name: one walk of its children instead of one for each property asked.
 */
function ownProperties(pr: Element | null): Map<string, Element> {
  const own = new Map<string, Element>();
  if (!pr) return own;
  for (let child = pr.firstElementChild; child; child = child.nextElementSibling) {
    if (child.namespaceURI === W && !own.has(child.localName)) own.set(child.localName, child);
  }
  return own;
}

/**
 * What the styles give the runs of one paragraph style and one run style, each property
 * looked up once: a long document has thousands of runs and a handful of styles.
 */
class StyledRuns {
  readonly #toggles = new Map<string, boolean>();
  readonly #inherited = new Map<string, Element | null>();

  constructor(
    private readonly defaults: Element | null,
    private readonly paragraphChain: readonly DocxStyle[],
    private readonly runChain: readonly DocxStyle[],
  ) {}

  /** A toggle the run does not set: the defaults', each style of the paragraph's chain then of the run's turning it over. */
  toggle(local: string): boolean {
    let on = this.#toggles.get(local);
    if (on !== undefined) return on;
    on = toggleOn(firstChild(this.defaults, W, local));
    const inParagraph = this.paragraphChain.map((s) => firstChild(s.rPr, W, local)).find((e) => e);
    if (inParagraph && toggleOn(inParagraph)) on = !on;
    const inRun = this.runChain.map((s) => firstChild(s.rPr, W, local)).find((e) => e);
    if (inRun && toggleOn(inRun)) on = !on;
    this.#toggles.set(local, on);
    return on;
  }

  /** A property the run does not set: its style's, else its paragraph style's, else the defaults'. */
  inherited(local: string): Element | null {
    let found = this.#inherited.get(local);
    if (found !== undefined) return found;
    found =
      this.runChain.map((s) => firstChild(s.rPr, W, local)).find((e) => e) ??
      this.paragraphChain.map((s) => firstChild(s.rPr, W, local)).find((e) => e) ??
      firstChild(this.defaults, W, local);
    this.#inherited.set(local, found);
    return found;
  }
}

/** What a paragraph style chain gives its paragraphs, each property looked up once. */
class StyledParagraphs {
  readonly #found = new Map<string, Element | null>();
  #heading: number | undefined | null = null;

  constructor(
    private readonly defaults: Element | null,
    readonly chain: DocxStyle[],
  ) {}

  /** A property the paragraph does not set: the first style of the chain that has it, else (with `defaults`) the defaults'. */
  lookup(local: string, defaults = true): Element | null {
    const key = defaults ? local : `${local} without defaults`;
    let found = this.#found.get(key);
    if (found !== undefined) return found;
    found = null;
    for (const style of this.chain) {
      found = firstChild(style.pPr, W, local);
      if (found) break;
    }
    if (!found && defaults) found = firstChild(this.defaults, W, local);
    this.#found.set(key, found);
    return found;
  }

  /** A numbering property the paragraph does not set: the first of the chain's numbering properties that has it. */
  numbering(local: 'numId' | 'ilvl'): Element | null {
    const key = `numPr ${local}`;
    let found = this.#found.get(key);
    if (found === undefined) {
      found = this.chain.map((s) => firstChild(firstChild(s.pPr, W, 'numPr'), W, local)).find((e) => e) ?? null;
      this.#found.set(key, found);
    }
    return found;
  }

  /** The heading level the chain's style names give ("heading 2"), for a paragraph with no outline level. */
  get namedHeading(): number | undefined {
    if (this.#heading !== null) return this.#heading;
    this.#heading = undefined;
    for (const style of this.chain) {
      for (const name of [style.name, ...style.aliases]) {
        const m = headingName.exec(name.trim());
        if (m) return (this.#heading = Number(m[1]));
      }
    }
    return this.#heading;
  }
}

/** The heading level of an outline level (0 to 8), none for another value. */
function outlineHeading(outline: Element): number | undefined {
  const v = Number(val(outline));
  return Number.isInteger(v) && v >= 0 && v <= 8 ? v + 1 : undefined;
}

/** The choice of a markup-compatibility block: its first Choice, else its Fallback. */
function choiceOf(el: Element): Element | null {
  return firstChild(el, MC, 'Choice') ?? firstChild(el, MC, 'Fallback');
}

/** The note texts of a footnotes or endnotes part, by id; separators left out. */
export function noteTexts(root: Element | null, local: 'footnote' | 'endnote'): { texts: Map<string, string>; count: number } {
  const texts = new Map<string, string>();
  let count = 0;
  if (!root) return { texts, count };
  for (const note of allElements(root, W, local)) {
    if (noteSeparators.has(attr(note, W, 'type') ?? '')) continue;
    count++;
    const paragraphs: string[] = [];
    for (const p of allElements(note, W, 'p')) {
      let text = '';
      for (const el of Array.from(p.getElementsByTagNameNS(W, '*'))) {
        if (el.localName === 't') text += el.textContent ?? '';
        else if (el.localName === 'tab' || el.localName === 'br') text += ' ';
      }
      const clean = text.replace(/\s+/g, ' ').trim();
      if (clean) paragraphs.push(clean);
    }
    const id = attr(note, W, 'id');
    if (id !== null) texts.set(id, paragraphs.join(' '));
  }
  return { texts, count };
}

/** The section breaks that start a new page: each sectPr followed by a section that does. */
function pageSections(bodies: readonly Element[]): Set<Element> {
  const sections = bodies.flatMap((body) => allElements(body, W, 'sectPr')).filter((s) => !(s.parentElement && isW(s.parentElement, 'sectPrChange')));
  const out = new Set<Element>();
  sections.forEach((section, i) => {
    const next = sections[i + 1];
    if (!next) return;
    const type = val(firstChild(next, W, 'type')) ?? 'nextPage';
    if (type !== 'continuous' && type !== 'nextColumn') out.add(section);
  });
  return out;
}

/**
 * The field characters whose field never closes, and stray separators and ends.
 * Each text box is a story of its own. An ignored character does nothing, so a
 * field left open cannot hide the rest of the document.
 */
function unpairedFieldChars(bodies: readonly Element[]): Set<Element> {
  // The body's story is one, over all the pieces it was parsed in.
  const main = bodies[0];
  const stories = new Map<Element, Element[]>();
  for (const char of bodies.flatMap((body) => allElements(body, W, 'fldChar'))) {
    let story: Element = main;
    for (let up = char.parentElement; up && up.localName !== 'body'; up = up.parentElement) {
      if (isW(up, 'txbxContent')) {
        story = up;
        break;
      }
    }
    const list = stories.get(story) ?? [];
    list.push(char);
    stories.set(story, list);
  }
  const ignored = new Set<Element>();
  for (const chars of stories.values()) {
    const open: Element[][] = [];
    for (const char of chars) {
      const type = attr(char, W, 'fldCharType');
      if (type === 'begin') open.push([char]);
      else if (type === 'separate') {
        if (open.length) open[open.length - 1].push(char);
        else ignored.add(char);
      } else if (type === 'end') {
        if (!open.pop()) ignored.add(char);
      }
    }
    for (const field of open) for (const char of field) ignored.add(char);
  }
  return ignored;
}

export class DocxBodyReader {
  readonly paragraphs: ReadParagraph[] = [];
  readonly sizes: (number | undefined)[] = [];
  readonly tally = new Map<number, number>();
  readonly counts: ReadCounts = emptyCounts();
  private readonly fields: Field[] = [];
  private pendingBreak = false;
  private held: ParagraphBuilder<ParagraphProps> | null = null;
  private builder: ParagraphBuilder<ParagraphProps> | null = null;
  private lifted: Element[] = [];
  private sections = new Set<Element>();
  /** By the chain's first style (null: none). */
  private readonly styledParagraphs = new Map<DocxStyle | null, StyledParagraphs>();
  /** By the paragraph chain's first style (null: none), then by run style id. */
  private readonly styledRuns = new Map<DocxStyle | null, Map<string | null, StyledRuns>>();
  private ignoredChars = new Set<Element>();

  constructor(
    private readonly styles: DocxStyles,
    private readonly numbering: DocxNumbering,
    private readonly footnotes: Map<string, string>,
    private readonly endnotes: Map<string, string>,
  ) {}

  /** Reads the body (parsed whole, or in pieces in order), one step for each of its blocks (a paragraph, a table). */
  *reading(bodies: readonly Element[]): Steps<void> {
    this.sections = pageSections(bodies);
    this.ignoredChars = unpairedFieldChars(bodies);
    yield;
    for (const body of bodies) {
      for (let el = body.firstElementChild; el; el = el.nextElementSibling) {
        this.block(el, []);
        yield;
      }
    }
    // A paragraph whose mark was deleted waits for the next one; at the end none comes.
    if (this.held) {
      const held = this.held;
      this.held = null;
      this.finish(held);
    }
  }

  // ---- blocks

  private walkBlocks(parent: Element, flags: ParagraphFlag[]): void {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) this.block(el, flags);
  }

  private block(el: Element, flags: ParagraphFlag[]): void {
    if (el.namespaceURI === MC && el.localName === 'AlternateContent') {
      const choice = choiceOf(el);
      if (choice) this.walkBlocks(choice, flags);
      return;
    }
    if (el.namespaceURI !== W) return;
    switch (el.localName) {
      case 'p':
        this.paragraph(el, flags);
        return;
      case 'tbl':
        this.counts.tables++;
        this.walkBlocks(el, flags.includes('table') ? flags : [...flags, 'table']);
        return;
      case 'sdt':
        if (this.isTocGallery(el)) {
          this.counts.tocRemoved = true;
          return;
        }
        {
          const content = firstChild(el, W, 'sdtContent');
          if (content) this.walkBlocks(content, flags);
        }
        return;
      case 'tr':
      case 'tc':
      case 'customXml':
      case 'smartTag':
      case 'dir':
      case 'ins':
      case 'moveTo':
        this.walkBlocks(el, flags);
        return;
      default:
        return;
    }
  }

  private isTocGallery(sdt: Element): boolean {
    const gallery = val(firstChild(firstChild(firstChild(sdt, W, 'sdtPr'), W, 'docPartObj'), W, 'docPartGallery'));
    return gallery !== null && gallery.toLowerCase() === 'table of contents';
  }

  // ---- paragraphs

  private paragraph(p: Element, flags: ParagraphFlag[]): void {
    const inTextBox = flags.includes('textBox');
    const pPr = firstChild(p, W, 'pPr');
    let builder: ParagraphBuilder<ParagraphProps>;
    if (this.held && !inTextBox) {
      builder = this.held;
      this.held = null;
    } else {
      builder = new ParagraphBuilder(this.paragraphProps(pPr), flags);
    }
    if (this.fields.some((f) => f.kind === 'all')) builder.dropped = true;
    const outerLifted = this.lifted;
    this.lifted = [];
    this.builder = builder;
    this.content(p);
    builder = this.builder;
    const sectPr = firstChild(pPr, W, 'sectPr');
    if (sectPr && this.sections.has(sectPr)) builder.breakAfter = true;
    // Only this paragraph's own mark decides whether it joins the next one.
    const markRPr = firstChild(pPr, W, 'rPr');
    builder.markDeleted = !!(firstChild(markRPr, W, 'del') || firstChild(markRPr, W, 'moveFrom'));
    if (builder.markDeleted) this.counts.trackedChanges = true;
    if (builder.markDeleted && !inTextBox) this.held = builder;
    else this.finish(builder);
    this.builder = null;
    const boxes = this.lifted;
    this.lifted = outerLifted;
    const boxFlags: ParagraphFlag[] = [...flags.filter((f) => f !== 'textBox'), 'textBox'];
    for (const box of boxes) this.walkBlocks(box, boxFlags);
  }

  private finish(builder: ParagraphBuilder<ParagraphProps>): void {
    const props = builder.props;
    if (props.toc) {
      this.counts.tocRemoved = true;
    } else if ((!builder.dropped || builder.visible) && (!builder.split || builder.hasContent)) {
      let label = null;
      if (props.numId !== undefined) {
        const ilvl = props.ilvl ?? this.numbering.levelForStyles(props.numId, props.chain.map((s) => s.id)) ?? 0;
        label = this.numbering.label(props.numId, ilvl);
      }
      const paragraph = builder.toParagraph(label);
      if (builder.hasContent && this.pendingBreak) {
        paragraph.pageBreakBefore = true;
        this.pendingBreak = false;
      }
      this.paragraphs.push(paragraph);
      this.sizes.push(builder.size());
      addTally(this.tally, builder.tally);
    }
    if (builder.breakAfter) this.pendingBreak = true;
  }

  /** What the paragraph style `id` gives its paragraphs, made once per style. */
  private styledParagraphsOf(id: string | null): StyledParagraphs {
    const chain = this.styles.paragraphChain(id);
    // A chain is its first style's: the rest follows from it.
    const first = chain[0] ?? null;
    let styled = this.styledParagraphs.get(first);
    if (!styled) this.styledParagraphs.set(first, (styled = new StyledParagraphs(this.styles.defaultPPr, chain)));
    return styled;
  }

  private paragraphProps(pPr: Element | null): ParagraphProps {
    const own = ownProperties(pPr);
    const styled = this.styledParagraphsOf(val(own.get('pStyle')));
    // A property of the paragraph: its own, else the first style of the chain that has it, else the defaults.
    const lookup = (local: string, defaults = true): Element | null => own.get(local) ?? styled.lookup(local, defaults);
    const chain = styled.chain;
    const style = chain[0];
    const props: ParagraphProps = {
      chain,
      toc: !!style && tocStyle.test(style.name),
      align: alignOf(val(lookup('jc'))),
      pageBreakBefore: toggleOn(lookup('pageBreakBefore')),
      bottomBorder: false,
    };
    if (style && style !== this.styles.defaultParagraph) props.styleName = style.name;
    const outline = lookup('outlineLvl', false);
    const heading = outline ? outlineHeading(outline) : styled.namedHeading;
    if (heading !== undefined) props.heading = heading;
    const ownNumbering = own.get('numPr') ?? null;
    const numId = val(firstChild(ownNumbering, W, 'numId') ?? styled.numbering('numId'));
    const ilvl = val(firstChild(ownNumbering, W, 'ilvl') ?? styled.numbering('ilvl'));
    if (numId !== null && numId !== '0') {
      props.numId = numId;
      const level = ilvl === null ? NaN : Number.parseInt(ilvl, 10);
      if (Number.isFinite(level) && level >= 0) props.ilvl = level;
    }
    const bottom = firstChild(lookup('pBdr'), W, 'bottom');
    props.bottomBorder = !!bottom && !['nil', 'none'].includes(val(bottom) ?? '');
    return props;
  }

  // ---- runs and their formatting

  /** What the styles give the runs of the current paragraph with this run style, made once per pair. */
  private styledRunsOf(runStyle: string | null): StyledRuns {
    const paragraphChain = this.builder?.props.chain ?? [];
    // A chain is its first style's: the rest follows from it.
    const first = paragraphChain[0] ?? null;
    let byRunStyle = this.styledRuns.get(first);
    if (!byRunStyle) this.styledRuns.set(first, (byRunStyle = new Map()));
    let styled = byRunStyle.get(runStyle);
    if (!styled) byRunStyle.set(runStyle, (styled = new StyledRuns(this.styles.defaultRPr, paragraphChain, this.styles.chain(runStyle))));
    return styled;
  }

  private runFormat(rPr: Element | null): { format: RunFormat; hidden: boolean } {
    const own = ownProperties(rPr);
    const styled = this.styledRunsOf(val(own.get('rStyle')));
    const complex = toggleOn(own.get('cs')) || toggleOn(own.get('rtl'));
    const toggle = (local: string): boolean => {
      const set = own.get(local);
      return set ? toggleOn(set) : styled.toggle(local);
    };
    const inherited = (local: string): Element | null => own.get(local) ?? styled.inherited(local);
    const u = inherited('u');
    const sz = Number.parseInt(val(inherited('sz')) ?? '', 10);
    return {
      format: {
        italic: toggle(complex ? 'iCs' : 'i'),
        bold: toggle(complex ? 'bCs' : 'b'),
        underline: !!u && !['none', '0'].includes(val(u) ?? ''),
        caps: toggle('caps'),
        size: Number.isFinite(sz) ? sz : 20,
      },
      hidden: toggle('vanish'),
    };
  }

  /** Text and the like are left out while a field's code, or a result that is left out, is open. */
  private ignoring(): boolean {
    return this.fields.some((f) => f.phase === 'code' || f.kind === 'all' || f.kind === 'result');
  }

  private mark(kind: FieldKind): void {
    if (kind === 'all') this.dropParagraph();
  }

  private dropParagraph(): void {
    this.counts.tocRemoved = true;
    if (this.builder) this.builder.dropped = true;
  }

  private fieldChar(el: Element): void {
    if (this.ignoredChars.has(el)) return;
    const type = attr(el, W, 'fldCharType');
    if (type === 'begin') {
      this.fields.push({ instr: '', phase: 'code' });
    } else if (type === 'separate') {
      const top = this.fields[this.fields.length - 1];
      if (!top) return;
      top.phase = 'result';
      top.kind = fieldKind(top.instr);
      this.mark(top.kind);
    } else if (type === 'end') {
      const top = this.fields.pop();
      if (!top) return;
      if (top.kind === undefined) {
        top.kind = fieldKind(top.instr);
        this.mark(top.kind);
      } else if (top.kind === 'all') {
        this.dropParagraph();
      }
    }
  }

  private instrText(el: Element): void {
    const top = this.fields[this.fields.length - 1];
    if (top && top.phase === 'code') top.instr += el.textContent ?? '';
  }

  private addText(text: string, format: RunFormat): void {
    const clean = text.replace(softHyphens, '');
    if (clean && !this.ignoring()) this.builder?.addText(clean, format);
  }

  private content(parent: Element): void {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) this.inline(el);
  }

  private inline(el: Element): void {
    if (el.namespaceURI === MC && el.localName === 'AlternateContent') {
      const choice = choiceOf(el);
      if (choice) this.content(choice);
      return;
    }
    if (el.namespaceURI === M && (el.localName === 'oMath' || el.localName === 'oMathPara')) {
      const text = allElements(el, M, 't').map((t) => t.textContent ?? '').join('');
      if (text && !this.ignoring() && this.builder) {
        this.builder.addText(text.replace(softHyphens, ''), { italic: false, bold: false, underline: false, caps: false, size: 20 });
        this.builder.flags.add('math');
      }
      return;
    }
    if (el.namespaceURI !== W) return;
    switch (el.localName) {
      case 'r':
        this.run(el);
        return;
      case 'ins':
      case 'moveTo':
        this.tracked();
        this.content(el);
        return;
      case 'del':
      case 'moveFrom':
        this.tracked();
        // Deleted text is never read, but a field may begin or end inside it: its
        // field characters count as in a hidden run.
        for (const part of Array.from(el.getElementsByTagNameNS(W, '*'))) {
          if (part.localName === 'fldChar') this.fieldChar(part);
          else if (part.localName === 'instrText') this.instrText(part);
        }
        return;
      case 'hyperlink':
      case 'smartTag':
      case 'customXml':
      case 'dir':
      case 'bdo':
        this.content(el);
        return;
      case 'sdt':
        if (this.isTocGallery(el)) {
          this.dropParagraph();
          return;
        }
        {
          const content = firstChild(el, W, 'sdtContent');
          if (content) this.content(content);
        }
        return;
      case 'fldSimple': {
        const field: Field = { instr: attr(el, W, 'instr') ?? '', phase: 'result' };
        field.kind = fieldKind(field.instr);
        this.fields.push(field);
        this.mark(field.kind);
        this.content(el);
        this.fields.splice(this.fields.lastIndexOf(field), 1);
        return;
      }
      default:
        return;
    }
  }

  private tracked(): void {
    this.counts.trackedChanges = true;
    this.builder?.flags.add('trackedChanges');
  }

  private run(r: Element): void {
    const { format, hidden } = this.runFormat(firstChild(r, W, 'rPr'));
    this.runChildren(r, format, hidden);
  }

  private runChildren(parent: Element, format: RunFormat, hidden: boolean): void {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) {
      if (el.namespaceURI === MC && el.localName === 'AlternateContent') {
        const choice = choiceOf(el);
        if (choice) this.runChildren(choice, format, hidden);
        continue;
      }
      if (el.namespaceURI !== W) continue;
      if (el.localName === 'fldChar') {
        this.fieldChar(el);
        continue;
      }
      if (el.localName === 'instrText') {
        this.instrText(el);
        continue;
      }
      if (hidden) continue;
      this.runChild(el, format);
    }
  }

  private runChild(el: Element, format: RunFormat): void {
    switch (el.localName) {
      case 't':
        this.addText(el.textContent ?? '', format);
        return;
      case 'tab':
      case 'ptab':
        this.addText('\t', format);
        return;
      case 'cr':
        this.addText('\n', format);
        return;
      case 'noBreakHyphen':
        this.addText('-', format);
        return;
      case 'br': {
        const type = attr(el, W, 'type');
        if (type === 'page' || type === 'column') {
          if (this.ignoring()) return;
          const builder = this.builder;
          if (builder && builder.hasContent) {
            this.finish(builder);
            this.builder = builder.continuation();
          }
          this.pendingBreak = true;
        } else {
          this.addText('\n', format);
        }
        return;
      }
      case 'sym':
        this.symbol(el, format);
        return;
      case 'footnoteReference':
      case 'endnoteReference': {
        if (this.ignoring()) return;
        const notes = el.localName === 'footnoteReference' ? this.footnotes : this.endnotes;
        const text = notes.get(attr(el, W, 'id') ?? '');
        if (text !== undefined) this.builder?.addNote(text);
        return;
      }
      case 'drawing':
      case 'pict':
      case 'object':
        this.drawing(el);
        return;
      default:
        return;
    }
  }

  private symbol(el: Element, format: RunFormat): void {
    if (this.ignoring() || !this.builder) return;
    const code = (attr(el, W, 'char') ?? '').trim();
    const value = /^[0-9a-f]+$/i.test(code) ? Number.parseInt(code, 16) : NaN;
    // A symbol-font character has no Unicode meaning: it counts as a symbol, with no text.
    if (value >= 0xf000 && value <= 0xf0ff) {
      this.builder.addSymbol('', format);
      return;
    }
    const valid = Number.isFinite(value) && value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
    this.builder.addSymbol(valid ? String.fromCodePoint(value) : '\uFFFD', format);
  }

  private drawing(el: Element): void {
    if (this.ignoring()) return;
    const boxes: Element[] = [];
    const search = (parent: Element) => {
      for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
        if (isW(child, 'txbxContent')) boxes.push(child);
        else if (child.namespaceURI === MC && child.localName === 'AlternateContent') {
          const choice = firstChild(child, MC, 'Choice');
          if (choice) search(choice);
        } else search(child);
      }
    };
    search(el);
    if (boxes.length > 0) {
      this.counts.textBoxes += boxes.length;
      this.lifted.push(...boxes);
      return;
    }
    const extent = Array.from(el.getElementsByTagNameNS('*', 'extent'))[0];
    const cx = Number(attr(extent, null, 'cx'));
    this.builder?.addPicture(!(cx > 0 && cx <= 1_440_000));
  }
}

export function alignOf(jc: string | null): Align {
  switch (jc) {
    case 'center':
      return 'center';
    case 'right':
    case 'end':
      return 'right';
    case 'both':
    case 'distribute':
      return 'justify';
    default:
      return 'left';
  }
}
