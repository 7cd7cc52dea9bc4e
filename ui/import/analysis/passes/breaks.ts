// Passes 25 and 26: scene breaks from ornament lines and from blank-line gaps.
import { analysisThresholds as T } from '../options';
import { isSingleShortDash } from '../patterns';
import type { AnalysisState } from '../state';
import { isBody, isDashLine, isHeadingUnit, isOrnamentLine, isPlainBody, isTitleLike, shortRuns } from '../unit-tests';
import { newUnit, type AnalysisUnit } from '../units';

export function markSceneBreaks(state: AnalysisState): void {
  const units = state.units;
  units.forEach((u, i) => {
    if (!isOrnamentLine(u)) return;
    if (isSingleShortDash(u.text.trim()) && u.align !== 'center' && isDashLine(units[i - 1]) && isDashLine(units[i + 1])) return;
    u.kind = 'sceneBreak';
    u.runs = [];
    u.text = '';
    state.stats.ornaments++;
  });
  // Removing, one at a time, a break at either end, next to a heading or after
  // another break settles on this, reached in one walk: a run of breaks goes whole
  // at either end of the text or beside a heading, and keeps only its first otherwise.
  const gone = new Set<AnalysisUnit>();
  for (let i = 0; i < units.length; ) {
    if (units[i].kind !== 'sceneBreak') {
      i++;
      continue;
    }
    let j = i;
    while (j < units.length && units[j].kind === 'sceneBreak') j++;
    const before = units[i - 1];
    const after = units[j];
    const whole = i === 0 || j === units.length || isHeadingUnit(before) || isHeadingUnit(after);
    for (let k = whole ? i : i + 1; k < j; k++) gone.add(units[k]);
    i = j;
  }
  state.remove(gone);
  for (const u of state.units) if (u.kind === 'sceneBreak') state.decide(u, 'sceneBreak', 'ornament', 'sure');
}

export function findBlankLineBreaks(state: AnalysisState): void {
  const units = state.units;
  const baseline = state.stats.gapBaseline;
  const runs = shortRuns(units);
  const gaps: AnalysisUnit[] = [];
  const pushes: AnalysisUnit[] = [];
  units.forEach((u, i) => {
    const before = units[i - 1];
    if (i === 0 || !isPlainBody(u) || !isBody(before) || before.forced || u.gapBefore <= baseline) return;
    if (u.gapBefore >= T.pagePushGap && isTitleLike(u) && !runs.has(u)) pushes.push(u);
    else gaps.push(u);
  });
  const rare = baseline === 0 && gaps.length * T.blankLineRareWords <= state.stats.words;
  for (const u of pushes) state.decide(u, 'chapter', 'pagePush', 'possible', false);
  const confidence = rare ? 'likely' : 'possible';
  if (!state.options.blankLineBreaks) {
    for (const u of gaps) state.decide(u, 'sceneBreak', 'blankLine', confidence, false);
    return;
  }
  const at = new Set(gaps);
  const out: AnalysisUnit[] = [];
  for (const u of units) {
    if (at.has(u)) {
      const sceneBreak = newUnit(u.source, [], { original: '', kind: 'sceneBreak' });
      out.push(sceneBreak);
      state.decide(sceneBreak, 'sceneBreak', 'blankLine', confidence, true);
    }
    out.push(u);
  }
  state.units = out;
}
