// The analysis result: the content in reading order, the decisions by content
// index, the metadata, what was removed and the statistics.
import { placeRole, type Confidence, type Role } from './options';
import type { AnalysisMeta, AnalysisState, AnalysisStats, Removal } from './state';
import { isHeadingUnit } from './unit-tests';
import { mergeRuns, type AnalysisUnit } from './units';

export interface ContentRun {
  text: string;
  italic?: true;
  bold?: true;
}

export type ContentItem =
  | { type: 'paragraph'; runs: ContentRun[] }
  | { type: 'dialogue'; runs: ContentRun[] }
  | { type: 'sceneBreak' }
  | { type: 'heading'; role: 'part' | 'chapter' | 'scene'; placeType: Role; label: string; title: string };

export interface ResultDecision {
  index: number;
  source: number;
  kind: string;
  rule: string;
  confidence: Confidence;
  original: string;
  applied: boolean;
  count?: number;
}

export interface AnalysisResult {
  content: ContentItem[];
  decisions: ResultDecision[];
  meta: AnalysisMeta;
  removed: Removal[];
  stats: AnalysisStats;
}

function contentRuns(u: AnalysisUnit): ContentRun[] {
  return mergeRuns(u.runs.map(({ text, italic, bold }) => ({ text, ...(italic ? { italic } : {}), ...(bold ? { bold } : {}) }))) as ContentRun[];
}

export function assembleResult(state: AnalysisState): AnalysisResult {
  const content: ContentItem[] = [];
  const indexOf = new Map<AnalysisUnit, number>();
  const headings: AnalysisUnit[] = [];
  for (const u of state.units) {
    if (u.kind === 'body' || u.kind === 'dialogue') {
      const runs = contentRuns(u);
      if (runs.length === 0) continue;
      indexOf.set(u, content.length);
      content.push({ type: u.kind === 'body' ? 'paragraph' : 'dialogue', runs });
    } else if (u.kind === 'sceneBreak') {
      indexOf.set(u, content.length);
      content.push({ type: 'sceneBreak' });
    } else if (isHeadingUnit(u)) {
      indexOf.set(u, content.length);
      headings.push(u);
      content.push({ type: 'heading', role: placeRole(u.kind), placeType: u.kind, label: u.label, title: u.title });
    }
  }
  const decisions: ResultDecision[] = [];
  const record = (unit: AnalysisUnit | null, kind: string, rule: string, confidence: Confidence, applied: boolean, count?: number) => {
    if (unit === null && content.length === 0) return;
    const index = unit === null ? 0 : indexOf.get(unit);
    if (index === undefined) return;
    const out: ResultDecision = { index, source: unit?.source ?? 0, kind, rule, confidence, original: unit?.original ?? '', applied };
    if (count !== undefined) out.count = count;
    decisions.push(out);
  };
  for (const u of headings) record(u, u.kind, u.rule ?? 'headingLevel', u.confidence ?? 'sure', true);
  for (const d of state.decisions) record(d.unit, d.kind, d.rule, d.confidence, d.applied, d.count);
  // A stable sort: records of one index keep their order.
  decisions.sort((a, b) => a.index - b.index);

  const known: Partial<AnalysisMeta> = {};
  if (state.meta.title) known.title = state.meta.title;
  if (state.meta.creator) known.creator = state.meta.creator;
  if (state.meta.author) known.author = state.meta.author;
  if (state.meta.authorGuess) known.authorGuess = true;
  const meta: AnalysisMeta = { ...known, language: state.meta.language };
  return { content, decisions, meta, removed: state.removed, stats: state.stats };
}
