// Tests on units that several passes share, and the score of a heading found by
// keyword, series or signature.
import { analysisThresholds as T, roles, scoreWeights, type Confidence, type Role } from './options';
import { parseLabel, type LabelParse } from './labels';
import {
  dashWithContent,
  hasSentenceEnd,
  isDialogueStyle,
  isOrnamentText,
  isQuotedLine,
  isSceneBreakStyle,
  isSingleDash,
  startsWithDash,
} from './patterns';
import { wordCount, writtenInCaps } from './text-forms';
import type { AnalysisUnit } from './units';

export const isBody = (u: AnalysisUnit | undefined): u is AnalysisUnit => !!u && u.kind === 'body' && u.heading === undefined;
export const isPlainBody = (u: AnalysisUnit | undefined): boolean => isBody(u) && !u.forced;
export const isExplicitHeading = (u: AnalysisUnit | undefined): boolean => !!u && u.heading !== undefined && !u.forced;
export const isHeadingUnit = (u: AnalysisUnit | undefined): u is AnalysisUnit & { kind: Role } => !!u && (roles as string[]).includes(u.kind);

export function firstLine(u: AnalysisUnit): string {
  return u.lines && u.lines.length > 0 ? u.lines[0] : u.text;
}

export function allMarked(u: AnalysisUnit, mark: 'italic' | 'bold'): boolean {
  return u.runs.length > 0 && u.runs.every((r) => r[mark]);
}

/** Labels are parsed again and again by the passes: keep each text's parse. */
const parses = new Map<string, LabelParse | null>();
export function labelOf(text: string): LabelParse | null {
  let parse = parses.get(text);
  if (parse === undefined) {
    parse = parseLabel(text);
    if (parses.size > 50_000) parses.clear();
    parses.set(text, parse);
  }
  return parse ? { ...parse, langs: [...parse.langs] } : null;
}

export const isEmptyTitledLabel = (text: string) => {
  const parse = labelOf(text);
  return !!parse && parse.title === '';
};

export function isTitleLike(u: AnalysisUnit): boolean {
  if (!isPlainBody(u) || u.ornament || !u.text || u.text.length > T.maxTitleLength || wordCount(u.text) > T.maxTitleWords) return false;
  const parse = labelOf(u.text);
  if (parse) return parse.title === '' || !hasSentenceEnd(u.text);
  return !hasSentenceEnd(u.text) && !startsWithDash(u.text);
}

/** Every unit in a run of three or more consecutive title-like lines. */
export function shortRuns(units: AnalysisUnit[]): Set<AnalysisUnit> {
  const out = new Set<AnalysisUnit>();
  let run: AnalysisUnit[] = [];
  const close = () => {
    if (run.length >= T.shortRunMin) run.forEach((u) => out.add(u));
    run = [];
  };
  for (const u of units) {
    if (isTitleLike(u)) run.push(u);
    else close();
  }
  close();
  return out;
}

export function setOffSigns(u: AnalysisUnit, gapBaseline: number): string[] {
  const signs: string[] = [];
  if (u.align === 'center') signs.push('centered');
  if (allMarked(u, 'bold')) signs.push('bold');
  if ((u.sizeRatio ?? 1) >= T.headingSizeRatio) signs.push('larger');
  if (u.caps || writtenInCaps(u.text)) signs.push('caps');
  if (u.pageBreakBefore) signs.push('pageBreak');
  if (u.gapBefore >= T.setOffGap && u.gapBefore > gapBaseline) signs.push('blankBefore');
  return signs;
}

export function lookOf(u: AnalysisUnit): string {
  const align = u.align === 'center' || u.align === 'right' ? u.align : 'left';
  const ratio = u.sizeRatio ?? 1;
  const steps = T.sizeBuckets.filter((step) => ratio >= step).length;
  return [align, allMarked(u, 'bold') ? 1 : 0, u.caps || writtenInCaps(u.text) ? 1 : 0, steps, u.pageBreakBefore ? 1 : 0].join('|');
}

export const plainLook = 'left|0|0|0|0';

/** The most frequent look of the units, the first seen on a tie. */
export function mostFrequentLook(units: AnalysisUnit[]): { look: string; count: number } | null {
  const counts = new Map<string, number>();
  for (const u of units) {
    const look = lookOf(u);
    counts.set(look, (counts.get(look) ?? 0) + 1);
  }
  let best: { look: string; count: number } | null = null;
  for (const [look, count] of counts) if (!best || count > best.count) best = { look, count };
  return best;
}

/** A dash line naming the author of the quotation above it. */
export function isAttribution(line: AnalysisUnit, before: AnalysisUnit | undefined): boolean {
  if (!dashWithContent.test(line.text) || line.text.length > T.maxAttributionLength) return false;
  if (line.align === 'right') return true;
  if (hasSentenceEnd(line.text) || !before || before.kind !== 'body') return false;
  return allMarked(before, 'italic') || isQuotedLine(before.text);
}

export function isOrnamentLine(u: AnalysisUnit): boolean {
  return isPlainBody(u) && (!!u.ornament || isSceneBreakStyle(u.styleName) || isOrnamentText(u.text));
}

export function isDashLine(u: AnalysisUnit | undefined): boolean {
  if (!u || !isPlainBody(u) || !u.text) return false;
  return dashWithContent.test(u.text) || (u.listText !== undefined && isSingleDash(u.listText.trim())) || isDialogueStyle(u.styleName);
}

export function confidenceOf(score: number): Confidence {
  return score >= scoreWeights.sure ? 'sure' : score >= scoreWeights.likely ? 'likely' : 'possible';
}

export function headingScore(u: AnalysisUnit, next: AnalysisUnit | undefined, base: number, inShortRun: boolean, gapBaseline: number): Confidence {
  let score = base + setOffSigns(u, gapBaseline).length * scoreWeights.setOff;
  if (base !== scoreWeights.keyword && isBody(next) && next.text.length > T.proseLength) score += scoreWeights.longBody;
  if (inShortRun) score += scoreWeights.shortRun;
  if (hasSentenceEnd(u.text) && !isEmptyTitledLabel(u.text)) score += scoreWeights.sentenceEnd;
  return confidenceOf(score);
}
