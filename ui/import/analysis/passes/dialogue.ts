// Passes 27 and 28: dialogue lines opened by a dash, and exchanges in guillemets.
import { analysisThresholds as T } from '../options';
import { dialogueOpening, hasStrongEnd, isDialogueStyle, isSingleDash, longDashes, quotedSpeechStart, speechStart } from '../patterns';
import type { AnalysisState } from '../state';
import { isAttribution, isDashLine, isPlainBody } from '../unit-tests';
import { mergeRuns, textOf, type AnalysisUnit, type UnitRun } from '../units';

/** The runs without their first `count` characters. */
function cutStart(runs: UnitRun[], count: number): UnitRun[] {
  let left = count;
  const out: UnitRun[] = [];
  for (const run of runs) {
    if (left >= run.text.length) {
      left -= run.text.length;
      continue;
    }
    out.push({ ...run, text: run.text.slice(left) });
    left = 0;
  }
  return mergeRuns(out);
}

/** The runs without their last `count` characters. */
function cutEnd(runs: UnitRun[], count: number): UnitRun[] {
  let left = count;
  const out: UnitRun[] = [];
  for (let i = runs.length - 1; i >= 0; i--) {
    const run = runs[i];
    if (left >= run.text.length) {
      left -= run.text.length;
      continue;
    }
    out.unshift({ ...run, text: run.text.slice(0, run.text.length - left) });
    left = 0;
  }
  return mergeRuns(out);
}

function makeDialogue(state: AnalysisState, u: AnalysisUnit, runs: UnitRun[]): void {
  u.runs = runs;
  u.text = textOf(runs);
  u.kind = 'dialogue';
  state.stats.dialogueLines++;
}

export function findDialogue(state: AnalysisState): void {
  const units = state.units;
  const dashStyle = units.filter((u) => isPlainBody(u) && /^(?:--|[—–―−-])\s+\S/.test(u.text)).length >= T.dashStyleMin;
  const listItems = new Set<AnalysisUnit>();
  const isListLine = (u: AnalysisUnit) =>
    isDashLine(u) && u.text.length <= T.maxTitleLength && !hasStrongEnd(u.text) && !isDialogueStyle(u.styleName) && !(dashStyle && longDashes.includes(u.text[0]));
  let run: AnalysisUnit[] = [];
  const close = () => {
    if (run.length >= T.listMinItems) run.forEach((u) => listItems.add(u));
    run = [];
  };
  for (const u of units) {
    if (isListLine(u)) run.push(u);
    else close();
  }
  close();

  units.forEach((u, i) => {
    if (!isPlainBody(u) || u.ornament || listItems.has(u) || !u.text) return;
    if (u.listText !== undefined && isSingleDash(u.listText.trim())) {
      makeDialogue(state, u, u.runs);
      return;
    }
    const opening = dialogueOpening.exec(u.text);
    if (!opening) {
      if (isDialogueStyle(u.styleName)) makeDialogue(state, u, u.runs);
      return;
    }
    const after = u.text.slice(opening[0].length);
    if (!after || isAttribution(u, units[i - 1])) return;
    const endsWithSpace = opening[0].length > opening[1].length;
    const longDash = longDashes.includes(opening[1]);
    if (endsWithSpace || (speechStart.test(after) && (longDash || dashStyle))) makeDialogue(state, u, cutStart(u.runs, opening[0].length));
  });

  // Speech in quotation marks stays a paragraph (its marks are the writer's, where a dialogue
  // line draws a dash), but it is dialogue all the same, and counted as such.
  for (const u of units) if (isPlainBody(u) && !u.ornament && quotedSpeechStart.test(u.text)) state.stats.dialogueLines++;
}

export function findGuillemetExchanges(state: AnalysisState): void {
  const units = state.units;
  const count = (text: string, ch: string) => [...text].filter((c) => c === ch).length;
  const exchanges: [AnalysisUnit, AnalysisUnit][] = [];
  for (let i = 0; i < units.length; i++) {
    const u = units[i];
    if (!isPlainBody(u) || !u.text.startsWith('«') || count(u.text, '«') <= count(u.text, '»')) continue;
    let j = i + 1;
    while (j < units.length && units[j].kind === 'dialogue') j++;
    const last = units[j - 1];
    if (j > i + 1 && last.text.endsWith('»')) {
      exchanges.push([u, last]);
      i = j - 1;
    }
  }
  const on = state.options.guillemetExchanges;
  if (exchanges.length >= T.guillemetExchangeMin) state.decide(null, 'guillemetExchanges', 'exchange', 'possible', on, exchanges.length);
  if (!on) return;
  for (const [open, close] of exchanges) {
    const lead = /^«\s*/.exec(open.text)![0].length;
    makeDialogue(state, open, cutStart(open.runs, lead));
    const trail = /\s*»$/.exec(close.text)![0].length;
    close.runs = cutEnd(close.runs, trail);
    close.text = textOf(close.runs);
  }
}
