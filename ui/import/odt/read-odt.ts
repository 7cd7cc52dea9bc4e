// Reads an OpenDocument text from the parts the core unpacked: styles through their
// parents and family defaults, list and outline numbering, notes at their references,
// white space collapsed as OpenDocument prescribes, indexes, hidden text, comments and
// deleted text left out, text boxes lifted out after the paragraph that anchors them.
import { finishSteps, finishStepsInSlices, type SliceClock, type Steps } from '../../lib/slices';
import { emptyCounts, metaOf, type Align, type ParagraphFlag, type ReadCounts, type ReadManuscript, type ReadParagraph } from '../read/model';
import { ParagraphBuilder, addTally, applySizeRatios, type BuilderProps, type ListLabel, type RunFormat } from '../read/paragraph-builder';
import { markupTags, maxMarkupTags, tooLargeToRead } from '../read/limits';
import { allElements, attr, firstChild, parseXmlPart, xmlPieces } from '../read/xml';
import { DC, DRAW, FO, META, OFFICE, STYLE, SVG, TABLE, TEXT, XML } from './names';
import { OdtNumbering } from './numbering';
import { OdtStyles, lengthIn, paragraphProp, textProp, unescapeStyleName, type OdtStyle } from './styles';

const defaultSize = 24;
/** 4 cm in half-points: a picture at most this wide is small. */
const smallPicture = (4 * 144) / 2.54 + 1e-9;
const tocStyle = /^(contents ?\d+|contents heading|index ?\d+|index heading|user index ?\d+|table of figures)$/i;
const softHyphens = /\u00AD/g;
const whiteRun = /[ \t\r\n]+/g;

const indexes = new Set(['table-of-content', 'alphabetical-index', 'user-index', 'illustration-index', 'table-index', 'object-index', 'bibliography']);
const skippedBlocks = new Set(['sequence-decls', 'variable-decls', 'user-field-decls', 'dde-connection-decls', 'soft-page-break']);
const walkedTable = new Set(['table-row', 'table-cell', 'table-header-rows', 'table-rows', 'table-row-group', 'table-header-columns']);
const skippedInline = new Set([
  'page-number', 'page-count', 'bookmark', 'bookmark-start', 'bookmark-end', 'reference-mark', 'reference-mark-start',
  'reference-mark-end', 'soft-page-break', 'ruby-text', 'sequence-decls',
]);

interface Props extends BuilderProps {
  chain: OdtStyle[];
  toc: boolean;
  masterBreak: boolean;
  breakAfter: boolean;
  listStyle: string | null;
}

interface ListContext {
  style: string | null;
  level: number;
  item: { waiting: boolean; header: boolean; start?: number };
}

interface TextState {
  chains: OdtStyle[][];
}

function alignOf(value: string | null): Align {
  switch (value) {
    case 'center':
      return 'center';
    case 'right':
    case 'end':
      return 'right';
    case 'justify':
      return 'justify';
    default:
      return 'left';
  }
}

/** A text property along the chains, innermost first, each from its first style to its default. */
function lookup(chains: OdtStyle[][], local: string, ns = FO): string | null {
  for (let i = chains.length - 1; i >= 0; i--) {
    const value = textProp(chains[i], local, ns);
    if (value !== null) return value;
  }
  return null;
}

function formatOf(chains: OdtStyle[][]): { format: RunFormat; hidden: boolean } {
  const style = lookup(chains, 'font-style');
  const weight = lookup(chains, 'font-weight');
  const underline = lookup(chains, 'text-underline-style', STYLE);
  let size = defaultSize;
  for (const chain of chains) {
    for (let i = chain.length - 1; i >= 0; i--) {
      const value = lengthIn(attr(chain[i].textProps, FO, 'font-size'), size);
      if (value !== undefined) size = value;
    }
  }
  return {
    format: {
      italic: style === 'italic' || style === 'oblique',
      bold: weight === 'bold' || (weight !== null && /^\d+$/.test(weight) && Number(weight) >= 600),
      underline: underline !== null && underline !== 'none',
      caps: lookup(chains, 'text-transform') === 'uppercase',
      size,
    },
    hidden: lookup(chains, 'display', TEXT) === 'none',
  };
}

/** A note's text on one line: each child of its body, white space collapsed, joined by spaces. */
function noteText(note: Element): string {
  const body = firstChild(note, TEXT, 'note-body');
  if (!body) return '';
  const textOf = (node: Node): string => {
    if (node.nodeType === 3 || node.nodeType === 4) return node.nodeValue ?? '';
    if (node.nodeType !== 1) return '';
    const el = node as Element;
    if (el.namespaceURI === TEXT && (el.localName === 's' || el.localName === 'tab' || el.localName === 'line-break')) return ' ';
    let out = '';
    for (let child = el.firstChild; child; child = child.nextSibling) out += textOf(child);
    return out;
  };
  const texts: string[] = [];
  for (let child = body.firstElementChild; child; child = child.nextElementSibling) {
    const text = textOf(child).replace(/\s+/g, ' ').trim();
    if (text) texts.push(text);
  }
  return texts.join(' ');
}

class OdtBodyReader {
  readonly paragraphs: ReadParagraph[] = [];
  readonly sizes: (number | undefined)[] = [];
  readonly tally = new Map<number, number>();
  readonly counts: ReadCounts = emptyCounts();
  private pendingBreak = false;
  private keptContent = false;
  private held: { builder: ParagraphBuilder<Props>; label: ListLabel | null } | null = null;
  private builder: ParagraphBuilder<Props> | null = null;
  private deletionOpen = false;
  private atSpace = true;
  private lifted: Element[] = [];
  private state: TextState = { chains: [] };

  constructor(
    private readonly styles: OdtStyles,
    private readonly numbering: OdtNumbering,
    private readonly deleted: Set<string>,
    private readonly ended: Set<string>,
  ) {}

  /** Reads the body (parsed whole, or in pieces in order), one step for each of its blocks. */
  *reading(bodies: readonly Element[]): Steps<void> {
    for (const body of bodies) {
      for (let el = body.firstElementChild; el; el = el.nextElementSibling) {
        this.block(el, [], null);
        yield;
      }
    }
    if (this.held) {
      const { builder, label } = this.held;
      this.held = null;
      this.finish(builder, label);
    }
  }

  private walkBlocks(parent: Element, flags: ParagraphFlag[], list: ListContext | null): void {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) this.block(el, flags, list);
  }

  private block(el: Element, flags: ParagraphFlag[], list: ListContext | null): void {
    if (el.namespaceURI === DRAW) {
      const boxes = allElements(el, DRAW, 'text-box');
      this.counts.textBoxes += boxes.length;
      for (const box of boxes) this.walkBlocks(box, [...flags.filter((f) => f !== 'textBox'), 'textBox'], null);
      return;
    }
    if (el.namespaceURI === TABLE) {
      if (el.localName === 'table') {
        this.counts.tables++;
        this.walkBlocks(el, flags.includes('table') ? flags : [...flags, 'table'], list);
      } else if (walkedTable.has(el.localName)) {
        this.walkBlocks(el, flags, list);
      }
      return;
    }
    if (el.namespaceURI !== TEXT) return;
    const local = el.localName;
    if (indexes.has(local)) {
      this.counts.tocRemoved = true;
    } else if (local === 'tracked-changes') {
      this.counts.trackedChanges = true;
    } else if (skippedBlocks.has(local)) {
      return;
    } else if (local === 'p' || local === 'h') {
      this.paragraph(el, flags, list);
    } else if (local === 'list') {
      this.list(el, flags, list);
    } else if (local === 'section' || local === 'numbered-paragraph') {
      this.walkBlocks(el, flags, list);
    } else if (local === 'change-start' || local === 'change-end' || local === 'change') {
      this.changeMark(el);
    }
  }

  private list(el: Element, flags: ParagraphFlag[], outer: ListContext | null): void {
    const level = (outer?.level ?? 0) + 1;
    const style = attr(el, TEXT, 'style-name') ?? outer?.style ?? null;
    if (!outer && style !== null && attr(el, TEXT, 'continue-numbering') !== 'true' && !el.hasAttributeNS(TEXT, 'continue-list')) {
      this.numbering.restart(style);
    }
    for (let child = el.firstElementChild; child; child = child.nextElementSibling) {
      if (child.namespaceURI !== TEXT || (child.localName !== 'list-item' && child.localName !== 'list-header')) continue;
      const start = Number.parseInt(attr(child, TEXT, 'start-value') ?? '', 10);
      const item: ListContext['item'] = { waiting: true, header: child.localName === 'list-header' };
      if (start > 0) item.start = start;
      this.walkBlocks(child, flags, { style, level, item });
    }
  }

  private props(el: Element): Props {
    const chain = this.styles.chain(attr(el, TEXT, 'style-name'), 'paragraph');
    const named = chain.find((s) => !s.automatic && !s.isDefault);
    const props: Props = {
      chain,
      toc: !!named && (tocStyle.test(named.display) || tocStyle.test(unescapeStyleName(named.name))),
      align: alignOf(paragraphProp(chain, FO, 'text-align')),
      pageBreakBefore: paragraphProp(chain, FO, 'break-before') === 'page',
      breakAfter: paragraphProp(chain, FO, 'break-after') === 'page',
      bottomBorder: false,
      masterBreak: !!chain.find((s) => s.masterPage !== null)?.masterPage,
      listStyle: chain.find((s) => s.listStyle !== null)?.listStyle ?? null,
    };
    if (named && named.name !== 'Standard') props.styleName = named.display;
    if (el.localName === 'h') {
      const level = Number.parseInt(attr(el, TEXT, 'outline-level') ?? '', 10);
      props.heading = Math.min(level > 0 ? level : 1, 9);
    } else {
      const outline = chain.find((s) => s.outline !== null)?.outline ?? 0;
      if (outline > 0) props.heading = Math.min(outline, 9);
    }
    return props;
  }

  private labelFor(el: Element, props: Props, list: ListContext | null): ListLabel | null {
    if (list) {
      if (!list.item.waiting) return null;
      list.item.waiting = false;
      const style = list.style ?? props.listStyle;
      if (list.item.header || style === null) return null;
      return this.numbering.listLabel(style, list.level, list.item.start);
    }
    if (el.localName !== 'h' || attr(el, TEXT, 'is-list-header') === 'true') return null;
    const start = Number.parseInt(attr(el, TEXT, 'start-value') ?? '', 10);
    const restart = attr(el, TEXT, 'restart-numbering') === 'true' && start > 0 ? start : undefined;
    return this.numbering.outlineLabel(props.heading ?? 1, restart);
  }

  private paragraph(el: Element, flags: ParagraphFlag[], list: ListContext | null): void {
    const inTextBox = flags.includes('textBox');
    let builder: ParagraphBuilder<Props>;
    let label: ListLabel | null;
    if (this.held && !inTextBox) {
      ({ builder, label } = this.held);
      this.held = null;
    } else {
      const props = this.props(el);
      builder = new ParagraphBuilder(props, flags);
      label = this.labelFor(el, props, list);
      this.atSpace = true;
    }
    const outerLifted = this.lifted;
    const outerBuilder = this.builder;
    const outerState = this.state;
    this.lifted = [];
    this.builder = builder;
    this.state = { chains: [builder.props.chain] };
    this.content(el);
    this.state = outerState;
    this.builder = outerBuilder;
    if (this.deletionOpen && !inTextBox) this.held = { builder, label };
    else this.finish(builder, label);
    const boxes = this.lifted;
    this.lifted = outerLifted;
    for (const box of boxes) this.walkBlocks(box, [...flags.filter((f) => f !== 'textBox'), 'textBox'], null);
  }

  private finish(builder: ParagraphBuilder<Props>, label: ListLabel | null): void {
    const props = builder.props;
    if (props.toc) {
      this.counts.tocRemoved = true;
    } else {
      const paragraph = builder.toParagraph(label);
      if (builder.hasContent && this.pendingBreak) {
        paragraph.pageBreakBefore = true;
        this.pendingBreak = false;
      }
      if (props.masterBreak && this.keptContent) paragraph.pageBreakBefore = true;
      if (builder.hasContent) this.keptContent = true;
      this.paragraphs.push(paragraph);
      this.sizes.push(builder.size());
      addTally(this.tally, builder.tally);
    }
    if (props.breakAfter) this.pendingBreak = true;
  }

  private changeMark(el: Element): void {
    this.counts.trackedChanges = true;
    (this.builder ?? this.held?.builder)?.flags.add('trackedChanges');
    const id = attr(el, TEXT, 'change-id') ?? attr(el, TEXT, 'id') ?? '';
    // A deletion that never ends would join every paragraph after it: it opens nothing.
    if (el.localName === 'change-start' && this.deleted.has(id) && this.ended.has(id)) this.deletionOpen = true;
    else if (el.localName === 'change-end') this.deletionOpen = false;
  }

  private add(text: string): void {
    const clean = text.replace(softHyphens, '');
    if (!clean || !this.builder) return;
    this.atSpace = false;
    const { format, hidden } = formatOf(this.state.chains);
    if (!hidden) this.builder.addText(clean, format);
  }

  private content(parent: Element): void {
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 3 || node.nodeType === 4) {
        let text = (node.nodeValue ?? '').replace(whiteRun, ' ');
        if (this.atSpace && text.startsWith(' ')) text = text.slice(1);
        if (!text) continue;
        this.add(text);
        this.atSpace = text.endsWith(' ');
      } else if (node.nodeType === 1) {
        this.inline(node as Element);
      }
    }
  }

  private inline(el: Element): void {
    if (el.namespaceURI === DRAW) {
      this.drawing(el);
      return;
    }
    if (el.namespaceURI === OFFICE) {
      if (el.localName === 'annotation') this.counts.comments++;
      return;
    }
    if (el.namespaceURI !== TEXT) return;
    switch (el.localName) {
      case 'span': {
        this.state.chains.push(this.styles.chain(attr(el, TEXT, 'style-name'), 'text'));
        this.content(el);
        this.state.chains.pop();
        return;
      }
      case 's': {
        const count = Number.parseInt(attr(el, TEXT, 'c') ?? '', 10);
        this.add(' '.repeat(count > 0 ? Math.min(count, 1 << 16) : 1));
        return;
      }
      case 'tab':
        this.add('\t');
        return;
      case 'line-break':
        this.add('\n');
        return;
      case 'note': {
        this.counts.footnotes++;
        if (!formatOf(this.state.chains).hidden) this.builder?.addNote(noteText(el));
        return;
      }
      case 'tracked-changes':
        this.counts.trackedChanges = true;
        return;
      case 'change-start':
      case 'change-end':
      case 'change':
        this.changeMark(el);
        return;
      default:
        if (!skippedInline.has(el.localName)) this.content(el);
    }
  }

  private drawing(el: Element): void {
    const boxes = allElements(el, DRAW, 'text-box');
    if (boxes.length > 0) {
      this.counts.textBoxes += boxes.length;
      this.lifted.push(...boxes);
      return;
    }
    if (allElements(el, DRAW, 'image').length > 0 && allElements(el, DRAW, 'object').length === 0) {
      const width = lengthIn(attr(el, SVG, 'width'), 0);
      this.builder?.addPicture(!(width !== undefined && width <= smallPicture));
    }
  }
}

/** `pieceChars`: how long a piece of a long text is (its body is parsed in pieces). */
export function readOdt(parts: Record<string, string>, options: { pieceChars?: number } = {}): ReadManuscript {
  return finishSteps(readingOdt(parts, options.pieceChars));
}

/** The same reading, the page getting its turn between slices of the body's blocks. */
export function readOdtInSlices(parts: Record<string, string>, slices: SliceClock): Promise<ReadManuscript> {
  return finishStepsInSlices(readingOdt(parts), slices);
}

function* readingOdt(parts: Record<string, string>, pieceChars?: number): Steps<ReadManuscript> {
  const has = (path: string) => Object.prototype.hasOwnProperty.call(parts, path);
  if (has('mimetype')) {
    const type = parts.mimetype.trim();
    if (!type.startsWith('application/vnd.oasis.opendocument.text')) throw new Error(`Not an .odt text document (${type})`);
  }
  if (!has('content.xml')) throw new Error('Not an .odt: content.xml is missing');
  // A long text is parsed in pieces of its body, a step each; the styles before the body are in every piece.
  const contentText = parts['content.xml'];
  if (markupTags(contentText, maxMarkupTags) > maxMarkupTags) throw tooLargeToRead('The part "content.xml"');
  const contents: Document[] = [];
  const bodies: Element[] = [];
  for (const piece of xmlPieces(contentText, 'office:text', pieceChars) ?? [contentText]) {
    const doc = parseXmlPart(piece, 'content.xml');
    const body = firstChild(firstChild(doc.documentElement, OFFICE, 'body'), OFFICE, 'text');
    if (!body) throw new Error('Not an .odt: content.xml has no text body');
    contents.push(doc);
    bodies.push(body);
    yield;
  }
  const content = contents[0];
  const stylesDoc = has('styles.xml') ? parseXmlPart(parts['styles.xml'], 'styles.xml') : null;

  const styles = new OdtStyles();
  styles.add(stylesDoc);
  styles.add(content);
  const numbering = new OdtNumbering();
  numbering.add(stylesDoc);
  numbering.add(content);

  const deleted = new Set<string>();
  for (const region of bodies.flatMap((body) => allElements(body, TEXT, 'changed-region'))) {
    if (!firstChild(region, TEXT, 'deletion')) continue;
    const id = attr(region, TEXT, 'id') ?? attr(region, XML, 'id');
    if (id !== null) deleted.add(id);
  }
  const ended = new Set(bodies.flatMap((body) => allElements(body, TEXT, 'change-end')).map((e) => attr(e, TEXT, 'change-id') ?? attr(e, TEXT, 'id') ?? ''));

  const reader = new OdtBodyReader(styles, numbering, deleted, ended);
  yield* reader.reading(bodies);
  applySizeRatios(reader.paragraphs, reader.sizes, reader.tally, defaultSize);

  let meta = {};
  if (has('meta.xml')) {
    const doc = parseXmlPart(parts['meta.xml'], 'meta.xml');
    const first = (ns: string, local: string) => allElements(doc, ns, local)[0]?.textContent;
    meta = metaOf({ title: first(DC, 'title'), creator: first(META, 'initial-creator') ?? first(DC, 'creator') });
  }
  return { paragraphs: reader.paragraphs, meta, counts: reader.counts };
}
