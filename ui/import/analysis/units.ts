// Analysis units: one per non-empty line of a read paragraph (one per heading), with
// cleaned runs, the blank lines and page breaks before it, and the look the read
// paragraph gave it. Every pass reads and changes these records.
import { isNoteRun, type Align, type ParagraphFlag, type ReadManuscript, type ReadParagraph } from '../read/model';
import type { Confidence, Role } from './options';
import type { LabelParse } from './labels';
import { parseLabel } from './labels';

export interface UnitRun {
  text: string;
  italic?: true;
  bold?: true;
  underline?: true;
}

export type UnitKind = 'body' | 'dialogue' | 'sceneBreak' | 'folded' | Role;

export interface AnalysisUnit {
  source: number;
  original: string;
  runs: UnitRun[];
  text: string;
  gapBefore: number;
  pageBreakBefore: boolean;
  kind: UnitKind;
  label: string;
  title: string;
  number: number | null;
  parsed: LabelParse | null;
  labelOnly: boolean;
  heading?: number;
  lines?: string[];
  listText?: string;
  styleName?: string;
  align?: Align;
  sizeRatio?: number;
  caps?: true;
  flags?: ParagraphFlag[];
  ornament?: true;
  rule?: string;
  confidence?: Confidence;
  forced?: 'body' | Role;
}

export const noteOpen = '\uE000';
export const noteClose = '\uE001';

/** Note runs become markers holding the note's number; the texts go to `notes`. */
export function markNotes(read: ReadManuscript, notes: string[]): ReadParagraph[] {
  return read.paragraphs.map((p) => ({
    ...p,
    runs: p.runs.map((run) => {
      if (!isNoteRun(run)) return { ...run };
      notes.push(run.note);
      return { text: `${noteOpen}${notes.length - 1}${noteClose}` };
    }),
  }));
}

const invisible = /[\u200B\uFEFF\u00AD\uFFFC]/g;
/** What the cleaning of a run's text changes: without any, the text stays as it is. */
const toClean = /[\u200B\uFEFF\u00AD\uFFFC\t]| {2}/;

function sameMarks(a: UnitRun, b: UnitRun): boolean {
  return !!a.italic === !!b.italic && !!a.bold === !!b.bold && !!a.underline === !!b.underline;
}

export function textOf(runs: UnitRun[]): string {
  return runs.map((r) => r.text).join('');
}

/** Adjacent runs with the same marks joined; empty runs dropped. */
export function mergeRuns(runs: UnitRun[]): UnitRun[] {
  const out: UnitRun[] = [];
  for (const run of runs) {
    if (!run.text) continue;
    const last = out[out.length - 1];
    if (last && sameMarks(last, run)) last.text += run.text;
    else out.push({ ...run });
  }
  return out;
}

/** The runs of one line, cleaned: invisible characters out, spaces single, ends trimmed. */
export function cleanRuns(runs: UnitRun[]): UnitRun[] {
  const kept: UnitRun[] = [];
  for (const run of runs) {
    let text = toClean.test(run.text) ? run.text.replace(invisible, '').replace(/\t/g, ' ').replace(/ {2,}/g, ' ') : run.text;
    const previous = kept[kept.length - 1];
    if (previous && previous.text.endsWith(' ')) text = text.replace(/^ +/, '');
    if (text) kept.push({ ...run, text });
  }
  while (kept.length > 0) {
    kept[0].text = kept[0].text.replace(/^[ \u00A0]+/, '');
    if (kept[0].text) break;
    kept.shift();
  }
  while (kept.length > 0) {
    const last = kept[kept.length - 1];
    last.text = last.text.replace(/[ \u00A0]+$/, '');
    if (last.text) break;
    kept.pop();
  }
  return mergeRuns(kept);
}

interface Line {
  runs: UnitRun[];
  pageBreak: boolean;
}

/** The lines of a paragraph: LF starts a line, a form feed starts one after a page break. */
function linesOf(p: ReadParagraph): Line[] {
  const lines: Line[] = [{ runs: [], pageBreak: false }];
  for (const run of p.runs) {
    const text = run.text.replace(/\r\n?/g, '\n');
    let piece = '';
    const push = () => {
      if (piece) lines[lines.length - 1].runs.push({ ...(run as UnitRun), text: piece });
      piece = '';
    };
    // Most runs hold no line break: the whole run is the piece.
    if (!text.includes('\n') && !text.includes('\f')) {
      piece = text;
      push();
      continue;
    }
    for (const ch of text) {
      if (ch === '\n' || ch === '\f') {
        push();
        lines.push({ runs: [], pageBreak: ch === '\f' });
      } else {
        piece += ch;
      }
    }
    push();
  }
  for (const line of lines) {
    line.runs = cleanRuns(line.runs.map(({ text, italic, bold, underline }) => {
      const r: UnitRun = { text };
      if (italic) r.italic = true;
      if (bold) r.bold = true;
      if (underline) r.underline = true;
      return r;
    }));
  }
  return lines;
}

export function newUnit(source: number, runs: UnitRun[], fields: Partial<AnalysisUnit> = {}): AnalysisUnit {
  const text = textOf(runs);
  return { source, original: text, runs, text, gapBefore: 0, pageBreakBefore: false, kind: 'body', label: '', title: '', number: null, parsed: null, labelOnly: false, ...fields };
}

export function buildUnits(paragraphs: ReadParagraph[]): AnalysisUnit[] {
  const units: AnalysisUnit[] = [];
  let blank = 0;
  let pending = false;
  const make = (i: number, p: ReadParagraph, runs: UnitRun[], fields: Partial<AnalysisUnit>) => {
    const unit = newUnit(i, runs, { gapBefore: blank, pageBreakBefore: pending, ...fields });
    if (p.styleName !== undefined) unit.styleName = p.styleName;
    if (p.align !== undefined) unit.align = p.align;
    if (p.sizeRatio !== undefined) unit.sizeRatio = p.sizeRatio;
    if (p.caps) unit.caps = true;
    if (p.flags) unit.flags = [...p.flags];
    units.push(unit);
    blank = 0;
    pending = false;
    return unit;
  };
  paragraphs.forEach((p, i) => {
    if (p.pageBreakBefore) pending = true;
    const lines = linesOf(p);
    const full = lines.filter((l) => l.runs.length > 0);
    if (full.length === 0) {
      const labelled = p.heading !== undefined && p.listText !== undefined && parseLabel(p.listText) !== null;
      if (!p.ornament && !labelled) {
        if (!p.pageBreakBefore) blank += lines.length;
        if (lines.some((l) => l.pageBreak)) pending = true;
        return;
      }
    }
    if (p.heading !== undefined) {
      if (lines.some((l) => l.pageBreak)) pending = true;
      const runs: UnitRun[] = [];
      full.forEach((line, n) => {
        if (n > 0) runs.push({ text: ' ' });
        runs.push(...line.runs);
      });
      const texts = full.map((l) => textOf(l.runs));
      const fields: Partial<AnalysisUnit> = { heading: p.heading, original: texts.join('\n'), lines: texts.length > 1 ? [texts[0], texts.slice(1).join(' ')] : texts };
      if (p.listText !== undefined) fields.listText = p.listText;
      make(i, p, mergeRuns(runs), fields);
      return;
    }
    if (full.length === 0) {
      make(i, p, [], { ornament: true, ...(p.listText !== undefined ? { listText: p.listText } : {}) });
      return;
    }
    let first = true;
    for (const line of lines) {
      if (line.pageBreak) pending = true;
      if (line.runs.length === 0) {
        blank++;
        continue;
      }
      const fields: Partial<AnalysisUnit> = {};
      if (first && p.listText !== undefined) fields.listText = p.listText;
      if (p.ornament && full.length === 1) fields.ornament = true;
      make(i, p, line.runs, fields);
      first = false;
    }
  });
  return units;
}
