// Passes 21 to 24: each heading's label, number and title; a title written on the
// line after a bare label; heading levels above the part folded into part titles;
// duplicate and skipped numbers.
import { analysisThresholds as T } from '../options';
import { hasSentenceEnd } from '../patterns';
import type { AnalysisState } from '../state';
import { keyOf } from '../text-forms';
import { firstLine, isExplicitHeading, isHeadingUnit, labelOf } from '../unit-tests';
import type { AnalysisUnit } from '../units';

function split(u: AnalysisUnit): void {
  const lines = u.lines && u.lines.length > 0 ? u.lines : [u.text];
  const first = lines[0];
  const rest = lines.slice(1).join(' ');
  const parse = labelOf(first);
  u.parsed = parse;
  u.label = first;
  u.number = parse?.number ?? null;
  if (!parse) {
    u.title = rest || first;
  } else {
    const title = [parse.title, rest].filter(Boolean).join(' ');
    u.title = keyOf(title) === keyOf(first) ? '' : title;
  }
  u.labelOnly = !!parse && u.title === '' && lines.length === 1;
}

export function splitLabels(state: AnalysisState): void {
  for (const u of state.units) if (isHeadingUnit(u) && u.kind !== 'section') split(u);
  for (const u of state.units) if (u.kind === 'folded') split(u);
}

export function joinTitleLines(state: AnalysisState): void {
  const units = state.units;
  const gone = new Set<AnalysisUnit>();
  for (let i = 0; i + 1 < units.length; i++) {
    const u = units[i];
    const next = units[i + 1];
    if (u.kind === 'body' || !u.labelOnly) continue;
    const sameLevel =
      u.heading !== undefined && !u.forced && isExplicitHeading(next) && next.heading === u.heading && labelOf(firstLine(next)) === null && (next.lines?.length ?? 1) === 1;
    const byLook =
      !sameLevel &&
      next.kind === 'body' &&
      next.heading === undefined &&
      !next.forced &&
      !next.ornament &&
      !next.pageBreakBefore &&
      next.text.length <= T.maxTitleLength &&
      !hasSentenceEnd(next.text) &&
      ((next.sizeRatio ?? 0) >= T.headingSizeRatio || (!!next.caps && !!u.caps) || (next.align === u.align && (u.align === 'center' || u.align === 'right')));
    if (!sameLevel && !byLook) continue;
    u.title = next.title || next.text;
    u.labelOnly = false;
    u.lines = [...(u.lines ?? [u.text]), next.text];
    u.original = `${u.original}\n${next.original}`;
    gone.add(next);
    state.decide(u, 'title', sameLevel ? 'nextLine' : 'nextLineLook', sameLevel ? 'sure' : 'likely');
    i++;
  }
  state.remove(gone);
}

export function foldLevels(state: AnalysisState): void {
  const stack: { level: number; text: string }[] = [];
  const gone = new Set<AnalysisUnit>();
  const drop = (entry: { text: string }) => state.recordRemoval('foldedHeading', entry.text);
  for (const u of state.units) {
    if (u.kind === 'folded') {
      const level = u.heading ?? 0;
      while (stack.length > 0 && stack[stack.length - 1].level >= level) drop(stack.pop()!);
      const lines = u.lines && u.lines.length > 0 ? u.lines : null;
      const first = lines ? lines[0] : u.text;
      const text = lines && lines.length > 1 && u.title ? `${first}${T.titleSeparator}${u.title}` : first;
      stack.push({ level, text });
      gone.add(u);
    } else if (u.kind === 'part' && stack.length > 0) {
      u.title = [...stack.map((e) => e.text), u.title || u.label].join(T.foldSeparator);
      state.decide(u, 'part', 'foldedLevel', 'sure');
      stack.length = 0;
    }
  }
  for (const entry of stack) drop(entry);
  state.remove(gone);
}

export function checkNumbering(state: AnalysisState): void {
  const last: { part?: number; chapter?: number } = {};
  let afterPart = false;
  const check = (u: AnalysisUnit, sequence: 'part' | 'chapter', restart: boolean) => {
    const n = u.number!;
    const previous = last[sequence];
    if (previous !== undefined) {
      if (n === previous) state.decide(u, 'numberingDuplicate', 'numbering', 'sure');
      else if (n !== previous + 1 && !(restart && n === 1)) state.decide(u, 'numberingGap', 'numbering', 'sure');
    }
    last[sequence] = n;
  };
  for (const u of state.units) {
    if (u.kind === 'part') {
      afterPart = true;
      if (u.number !== null) check(u, 'part', false);
    } else if (u.kind === 'chapter' && u.number !== null) {
      check(u, 'chapter', afterPart);
      afterPart = false;
    }
  }
}
