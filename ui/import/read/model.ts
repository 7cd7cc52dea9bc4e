// The read manuscript: the one shape every reader returns and the structure analysis
// takes. It is stored as JSON inside unfinished imports, so it holds only JSON values
// and leaves a field out rather than storing null or false.

export type Align = 'left' | 'center' | 'right' | 'justify';

export type ParagraphFlag = 'table' | 'textBox' | 'trackedChanges' | 'math' | 'symbol' | 'bullet';

/** Formatted text; never empty, never holding a soft hyphen. */
export interface ReadTextRun {
  text: string;
  italic?: true;
  bold?: true;
  underline?: true;
  note?: undefined;
}

/** A footnote or endnote, whole, where its reference mark stood. */
export interface ReadNoteRun {
  text: '';
  note: string;
}

export type ReadRun = ReadTextRun | ReadNoteRun;

export interface ReadParagraph {
  runs: ReadRun[];
  align?: Align;
  heading?: number;
  styleName?: string;
  caps?: true;
  pageBreakBefore?: true;
  listText?: string;
  ornament?: true;
  flags?: ParagraphFlag[];
  sizeRatio?: number;
}

export interface ReadCounts {
  footnotes: number;
  comments: number;
  trackedChanges: boolean;
  textBoxes: number;
  tables: number;
  tocRemoved: boolean;
}

export interface ReadMeta {
  title?: string;
  creator?: string;
  author?: string;
}

export interface ReadManuscript {
  paragraphs: ReadParagraph[];
  meta: ReadMeta;
  counts: ReadCounts;
  /** Pasted content only: the kind of program that wrote it. */
  source?: string;
}

export function emptyCounts(): ReadCounts {
  return { footnotes: 0, comments: 0, trackedChanges: false, textBoxes: 0, tables: 0, tocRemoved: false };
}

export function isNoteRun(run: ReadRun): run is ReadNoteRun {
  return typeof run.note === 'string';
}

/** The meta keys that have a value once trimmed. */
export function metaOf(values: Record<string, string | null | undefined>): ReadMeta {
  const meta: Record<string, string> = {};
  for (const [key, value] of Object.entries(values)) {
    const trimmed = value?.trim();
    if (trimmed) meta[key] = trimmed;
  }
  return meta as ReadMeta;
}
