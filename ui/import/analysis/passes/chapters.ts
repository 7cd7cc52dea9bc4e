// Passes 14 to 19: chapters in a manuscript without heading styles (keyword lines,
// numbered series, lines with the chapters' look), then checks of that result, and
// page breaks suggested as chapter starts.
import { analysisThresholds as T, scoreWeights as W } from '../options';
import { hasClosingEnd } from '../patterns';
import type { AnalysisState } from '../state';
import {
  firstLine,
  headingScore,
  isEmptyTitledLabel,
  isHeadingUnit,
  isOrnamentLine,
  isPlainBody,
  isTitleLike,
  labelOf,
  lookOf,
  mostFrequentLook,
  plainLook,
  setOffSigns,
  shortRuns,
} from '../unit-tests';
import type { AnalysisUnit } from '../units';

const foundRules = new Set(['keywordLine', 'series', 'signature']);

/**
 * The first keyword line of a text that opens with a few short lines (a title page: title,
 * author) and is followed by prose: it closes that page, it is no item of a list.
 */
function closesOpeningLines(units: AnalysisUnit[], i: number): boolean {
  const next = units[i + 1];
  if (next && isTitleLike(next)) return false;
  for (let k = 0; k < i; k++) if (!isTitleLike(units[k]) || labelOf(units[k].text)?.role) return false;
  return true;
}

export function findKeywordLines(state: AnalysisState): void {
  if (state.mode !== 'plain') return;
  const units = state.units;
  const runs = shortRuns(units);
  units.forEach((u, i) => {
    if (!isTitleLike(u)) return;
    const parse = labelOf(u.text);
    if (!parse?.role) return;
    const inRun = runs.has(u) && !closesOpeningLines(units, i);
    const confidence = headingScore(u, units[i + 1], W.keyword, inRun, state.stats.gapBaseline);
    if (confidence === 'possible') {
      state.decide(u, parse.role, 'keywordLine', 'possible', false);
      return;
    }
    u.kind = parse.role;
    u.rule = 'keywordLine';
    u.confidence = confidence;
    u.lines = [u.text];
  });
}

export function findNumberedSeries(state: AnalysisState): void {
  if (state.mode !== 'plain') return;
  const units = state.units;
  const gapBaseline = state.stats.gapBaseline;
  const candidates = new Set<AnalysisUnit>();
  const numbers = new Map<AnalysisUnit, number>();
  for (const u of units) {
    if (!isTitleLike(u)) continue;
    const parse = labelOf(u.text);
    if (!parse || parse.role !== null || parse.number === null) continue;
    if (parse.title === '' || setOffSigns(u, gapBaseline).length > 0) {
      candidates.add(u);
      numbers.set(u, parse.number);
    }
  }
  const runs = shortRuns(units);
  const entries: { unit: AnalysisUnit; number: number; afterPart: boolean }[] = [];
  let afterPart = false;
  units.forEach((u, i) => {
    if (u.kind === 'part') afterPart = true;
    if (!candidates.has(u)) return;
    const before = units[i - 1];
    const after = units[i + 1];
    if ((before && candidates.has(before)) || (after && candidates.has(after))) return;
    if (before && isPlainBody(before) && !isOrnamentLine(before) && !hasClosingEnd(before.text) && !isTitleLike(before)) return;
    entries.push({ unit: u, number: numbers.get(u)!, afterPart });
    afterPart = false;
  });
  if (entries.length < T.seriesMin) return;
  let previous = 0;
  let faults = 0;
  for (const entry of entries) {
    const n = entry.number;
    if (n !== previous + 1 && !(n === 1 && entry.afterPart)) {
      if (previous > 0 && (n === previous || n === previous + 2)) faults++;
      else return;
      if (faults > T.seriesTolerance) return;
    }
    previous = n;
  }
  for (const { unit } of entries) {
    const i = units.indexOf(unit);
    const confidence = headingScore(unit, units[i + 1], W.series, runs.has(unit), gapBaseline);
    unit.kind = 'chapter';
    unit.rule = 'series';
    unit.confidence = confidence === 'possible' ? 'likely' : confidence;
    unit.lines = [unit.text];
  }
}

export function findSignatureLines(state: AnalysisState): void {
  const units = state.units;
  const sure = units.filter((u) => u.kind === 'chapter' && u.confidence === 'sure');
  if (sure.length === 0) return;
  const winner = mostFrequentLook(sure);
  if (!winner || winner.look === plainLook) return;
  const runs = shortRuns(units);
  const start = units.indexOf(sure[0]);
  const candidates: AnalysisUnit[] = [];
  for (let i = start + 1; i < units.length; i++) {
    const u = units[i];
    if (!isTitleLike(u) || runs.has(u) || isOrnamentLine(u) || labelOf(u.text) !== null || lookOf(u) !== winner.look) continue;
    const before = units[i - 1];
    const labelAbove = isHeadingUnit(before) && (before.lines?.length ?? 1) === 1 && isEmptyTitledLabel(firstLine(before));
    if (!labelAbove) candidates.push(u);
  }
  if (candidates.length < T.signatureMinRecurrence) return;
  for (const u of candidates) {
    if (state.mode === 'assist') {
      state.decide(u, 'chapter', 'signature', 'possible', false);
    } else {
      u.kind = 'chapter';
      u.rule = 'signature';
      u.confidence = 'likely';
      u.lines = [u.text];
    }
  }
}

export function checkConsistency(state: AnalysisState): void {
  if (state.mode !== 'plain') return;
  const found = state.units.filter((u) => u.kind === 'chapter' && foundRules.has(u.rule ?? ''));
  if (found.length < T.consistencyMinLines) return;
  const winner = mostFrequentLook(found);
  if (!winner || winner.count / found.length < T.consistencyShare) return;
  for (const u of found) if (u.confidence === 'sure' && lookOf(u) !== winner.look) u.confidence = 'likely';
}

export function checkStructure(state: AnalysisState): void {
  if (state.mode !== 'plain') return;
  const found = state.units.filter((u) => isHeadingUnit(u) && foundRules.has(u.rule ?? ''));
  const chapters = state.units.filter((u) => ['chapter', 'prologue', 'interlude', 'epilogue'].includes(u.kind)).length;
  const words = state.stats.words;
  const tooFew = chapters < 2 && words > T.sanityMinWords;
  const tooMany = chapters >= 1 && words < T.sanityWordsPerChapter * chapters;
  if (!tooFew && !(tooMany && found.length > 0)) return;
  for (const u of found) {
    u.kind = 'body';
    delete u.rule;
    delete u.confidence;
    delete u.lines;
    u.label = '';
    u.title = '';
    u.number = null;
    u.parsed = null;
    u.labelOnly = false;
  }
  state.decide(null, 'noStructure', tooFew ? 'tooFewChapters' : 'tooManyChapters', 'possible', false, found.length);
}

export function suggestPageBreaks(state: AnalysisState): void {
  const units = state.units;
  if (units.some(isHeadingUnit)) return;
  const breaks = units.filter((u, i) => i > 0 && isPlainBody(u) && u.pageBreakBefore);
  if (breaks.length < T.pageBreakMin || breaks.length * T.sanityWordsPerChapter > state.stats.words) return;
  for (const u of breaks) state.decide(u, 'chapter', 'pageBreak', 'possible', false);
}
