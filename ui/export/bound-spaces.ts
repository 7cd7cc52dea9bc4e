// The spaces a line must never break at, bound as the exported files bind them (the core's
// rules, by the book's language): the e-reader preview then breaks its lines, and draws
// their widths, as an e-reader would. French sets a narrow no-break space (U+202F) after «
// and ‹ and before », ›, ;, ! and ?, and a no-break word space before : and after the dash
// that opens a line of dialogue; English binds the space before a closing quotation mark
// with a no-break word space. The book keeps the plain spaces the writer typed.
import type { Run } from '../reading/export-model';

export type SpaceRules = 'french' | 'english' | 'none';

export const noBreakSpace = '\u00a0';
export const narrowNoBreakSpace = '\u202f';

/** French for a tag beginning with "fr"; English for "en", "en-…", a blank or a malformed tag; else none. */
export function spaceRules(language: string): SpaceRules {
  const tag = language.trim();
  if (/^fr/i.test(tag)) return 'french';
  const primary = tag.replaceAll('_', '-').split('-')[0];
  if (tag === '' || !/^[a-z]{2,8}$/i.test(primary)) return 'english';
  return primary.toLowerCase() === 'en' ? 'english' : 'none';
}

const letterOrDigit = /[\p{L}\p{N}]/u;

/** ” always closes; ’, ' and " close only when no letter or digit follows (’tis opens a word). */
function closesQuotation(mark: string, next: string | undefined): boolean {
  if (mark === '\u201d') return true;
  return "\u2019'\"".includes(mark) && !(next !== undefined && letterOrDigit.test(next));
}

/** The runs with their bound spaces made no-break spaces; the rules read the runs as one text. */
export function bindSpaces(runs: readonly Run[], rules: SpaceRules): Run[] {
  if (rules === 'none') return runs.map((r) => ({ ...r }));
  const points = [...runs.map((r) => r.text).join('')];
  // By the place of a space: the space it becomes.
  const bound = new Map<number, string>();
  for (let i = 0; i < points.length; ) {
    if (points[i] !== ' ') {
      i++;
      continue;
    }
    let end = i;
    while (end < points.length && points[end] === ' ') end++;
    const before = points[i - 1];
    const after = points[end];
    let bind: string | null = null;
    if (rules === 'french') {
      const openingDash = (before === '\u2014' || before === '\u2013') && (i === 1 || points[i - 2] === '\n');
      if ((before !== undefined && '\u00ab\u2039'.includes(before)) || (after !== undefined && '\u00bb\u203a;!?'.includes(after))) {
        bind = narrowNoBreakSpace;
      } else if (after === ':' || openingDash) {
        bind = noBreakSpace;
      }
    } else if (after !== undefined && closesQuotation(after, points[end + 1])) {
      bind = noBreakSpace;
    }
    for (let k = i; bind !== null && k < end; k++) bound.set(k, bind);
    i = end;
  }
  const out: Run[] = [];
  let at = 0;
  for (const run of runs) {
    const chars = [...run.text];
    out.push({ ...run, text: chars.map((c, k) => bound.get(at + k) ?? c).join('') });
    at += chars.length;
  }
  return out;
}
