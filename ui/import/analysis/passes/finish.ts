// Passes 29 and 30: underline offered as italic, and the author taken from the
// document's creator.
import { analysisThresholds as T } from '../options';
import type { AnalysisState } from '../state';
import { keyOf } from '../text-forms';
import { mergeRuns } from '../units';
import { placeholderCreators } from '../vocabulary';

export function suggestUnderlineAsItalic(state: AnalysisState): void {
  const units = state.units.filter((u) => u.kind === 'body' || u.kind === 'dialogue');
  let all = 0;
  let underlined = 0;
  let italic = 0;
  for (const u of units) {
    for (const r of u.runs) {
      all += r.text.length;
      if (r.underline) underlined += r.text.length;
      if (r.italic) italic += r.text.length;
    }
  }
  if (underlined < T.underlineMinChars || italic > T.italicAlmostAbsent * all) return;
  const on = state.options.underlineAsItalic;
  state.decide(null, 'underlineAsItalic', 'underline', 'possible', on, underlined);
  if (!on) return;
  for (const u of units) {
    u.runs = mergeRuns(u.runs.map((r) => {
      if (!r.underline) return r;
      const { underline: _, ...rest } = r;
      return { ...rest, italic: true as const };
    }));
  }
}

const placeholders = new Set(placeholderCreators.map(keyOf));

export function authorFromCreator(state: AnalysisState): void {
  const meta = state.meta;
  if (meta.author || !meta.creator || placeholders.has(keyOf(meta.creator))) return;
  meta.author = meta.creator;
  meta.authorGuess = true;
}
