// Passes 1 to 13: notes, the writer's overrides, marks set on nearly all the text,
// a closing mark, language and statistics, extra matter (contents, also-by lists,
// copyright lines), list labels of headings, headings that are prose, the book title,
// the mode, front and back matter sections and the roles of explicit headings.
import { analysisThresholds as T, roles, type ExtraKind, type Language, type Role } from '../options';
import {
  hasLeaderSuffix,
  hasSentenceEnd,
  isAlsoByTitle,
  isContentsLine,
  isContentsTitle,
  isCopyrightLine,
  isEndMarker,
  isSectionHeading,
  isTitleStyle,
  startsWithDash,
  startsWithGuillemet,
  startsWithQuote,
  withoutPageNumber,
} from '../patterns';
import type { AnalysisState } from '../state';
import { wordCount } from '../text-forms';
import {
  firstLine,
  isBody,
  isEmptyTitledLabel,
  isExplicitHeading,
  isPlainBody,
  isTitleLike,
  labelOf,
  setOffSigns,
  shortRuns,
} from '../unit-tests';
import { mergeRuns, noteClose, noteOpen, textOf, type AnalysisUnit, type UnitRun } from '../units';
import { englishStopWords, frenchStopWords, noteMarks } from '../vocabulary';

// ---- 1. notes

const letter = /\p{L}/u;
/** Whether each code point above ASCII met so far is a letter: a manuscript uses few of them. */
const letterCodes = new Map<number, boolean>();
const longestStopWord = Math.max(...[...frenchStopWords, ...englishStopWords].map((w) => w.length));

function isLetterCode(code: number): boolean {
  if (code < 128) return ((code | 32) >= 97 && (code | 32) <= 122);
  let known = letterCodes.get(code);
  if (known === undefined) letterCodes.set(code, (known = letter.test(String.fromCodePoint(code))));
  return known;
}

/**
 * Adds the stop words of a lower-cased text to the scores: its runs of letters, as
 * `/\p{L}+/gu` would find them, looked up only when short enough to be one. A regular
 * expression over every word of a long manuscript was the dearest step of the analysis.
 */
function scoreStopWords(text: string, scores: { fr: number; en: number }): void {
  let start = -1;
  for (let i = 0; i <= text.length; ) {
    const code = i < text.length ? text.codePointAt(i)! : -1;
    const width = code > 0xffff ? 2 : 1;
    if (code >= 0 && isLetterCode(code)) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      if (i - start <= longestStopWord) {
        const word = text.slice(start, i);
        if (frenchStopWords.has(word)) scores.fr++;
        if (englishStopWords.has(word)) scores.en++;
      }
      start = -1;
    }
    i += width;
  }
}

/** The language scores of pass 5 over the units as they stand. */
export function languageScores(units: AnalysisUnit[]): { fr: number; en: number } {
  const scores = { fr: 0, en: 0 };
  for (const u of units) {
    if (isBody(u)) {
      scoreStopWords(u.text.toLowerCase(), scores);
      for (const mark of ['«', '»']) for (let at = u.text.indexOf(mark); at >= 0; at = u.text.indexOf(mark, at + 1)) scores.fr += T.guillemetWeight;
    }
    if (u.text.length <= T.maxTitleLength) {
      const parse = labelOf(firstLine(u));
      if (parse && parse.role) for (const lang of parse.langs) scores[lang] += T.keywordWeight;
    }
  }
  return scores;
}

const markerPattern = new RegExp(`${noteOpen}(\\d+)${noteClose}`, 'g');

export function placeNotes(state: AnalysisState): void {
  if (state.notes.length === 0) return;
  const scores = languageScores(state.units);
  const lang: Language = scores.en > scores.fr ? 'en' : 'fr';
  const { open, close } = noteMarks[lang];
  const seen = new Set<number>();
  const render = (n: number): string => {
    if (state.options.notesInText) return `${open}${state.notes[n] ?? ''}${close}`;
    if (!seen.has(n)) {
      seen.add(n);
      state.recordRemoval('notes', state.notes[n]);
    }
    return '';
  };
  const gone: AnalysisUnit[] = [];
  for (const u of state.units) {
    if (!u.text.includes(noteOpen) && !u.original.includes(noteOpen)) continue;
    const runs: UnitRun[] = [];
    let produced = '';
    for (const run of u.runs) {
      let at = 0;
      for (const m of run.text.matchAll(markerPattern)) {
        const before = run.text.slice(at, m.index);
        if (before) {
          runs.push({ ...run, text: before });
          produced += before;
        }
        let note = render(Number(m[1]));
        if (/\s$/.test(produced)) note = note.replace(/^\s+/, '');
        if (note) runs.push({ text: note });
        produced += note;
        at = (m.index ?? 0) + m[0].length;
      }
      const rest = run.text.slice(at);
      if (rest) {
        runs.push({ ...run, text: rest });
        produced += rest;
      }
    }
    u.runs = mergeRuns(runs);
    u.text = textOf(u.runs);
    const plain = (text: string) => text.replace(markerPattern, (_, n: string) => render(Number(n)));
    u.original = plain(u.original);
    if (u.lines) u.lines = u.lines.map(plain);
    if (!/\S/.test(u.text) && !u.ornament) gone.push(u);
  }
  state.remove(gone);
}

// ---- 2. overrides

export function applyOverrides(state: AnalysisState): void {
  const overrides = state.options.overrides;
  if (!overrides) return;
  const firsts = new Map<number, AnalysisUnit>();
  for (const u of state.units) if (!firsts.has(u.source)) firsts.set(u.source, u);
  for (const [key, value] of Object.entries(overrides)) {
    const u = firsts.get(Number(key));
    if (!u || !/^\d+$/.test(key)) continue;
    if (value === 'body') {
      u.forced = 'body';
      delete u.heading;
      delete u.lines;
      state.decide(u, 'body', 'override', 'sure');
    } else if ((roles as string[]).includes(value)) {
      u.forced = value as Role;
      u.kind = value as Role;
      delete u.heading;
      if (!u.lines) u.lines = [u.text];
      u.rule = 'override';
      u.confidence = 'sure';
    }
  }
}

// ---- 3. whole-document marks

export function dropWholeDocumentMarks(state: AnalysisState): void {
  const body = state.units.filter(isBody);
  const total = body.reduce((n, u) => n + u.text.length, 0);
  if (total < T.wholeDocumentMinChars) return;
  for (const mark of ['italic', 'bold', 'underline'] as const) {
    const marked = body.reduce((n, u) => n + u.runs.reduce((m, r) => m + (r[mark] ? r.text.length : 0), 0), 0);
    if (marked <= T.wholeDocumentShare * total) continue;
    for (const u of state.units) {
      if (!u.runs.some((r) => r[mark])) continue;
      u.runs = mergeRuns(u.runs.map((r) => {
        const copy = { ...r };
        delete copy[mark];
        return copy;
      }));
      state.recordRemoval(`whole-${mark}`);
    }
  }
}

// ---- 4. end marker

export function dropEndMarker(state: AnalysisState): void {
  const last = state.units[state.units.length - 1];
  if (last && !last.forced && isEndMarker(last.text)) state.remove([last], 'endMarker');
}

// ---- 5. language and statistics

export function measureDocument(state: AnalysisState): void {
  const units = state.units;
  const scores = languageScores(units);
  const language: Language = scores.en > scores.fr ? 'en' : 'fr';
  state.language = language;
  state.meta.language = language;
  const body = units.filter(isBody);
  const share = (test: (text: string) => boolean) => (body.length ? body.filter((u) => test(u.text)).length / body.length : 0);
  const gaps = new Map<number, number>();
  units.forEach((u, i) => {
    if (i > 0 && isBody(u) && isBody(units[i - 1])) gaps.set(u.gapBefore, (gaps.get(u.gapBefore) ?? 0) + 1);
  });
  let gapBaseline = 0;
  let most = 0;
  for (const [gap, count] of gaps) {
    if (count > most || (count === most && gap < gapBaseline)) {
      gapBaseline = gap;
      most = count;
    }
  }
  state.stats = {
    units: units.length,
    words: body.reduce((n, u) => n + wordCount(u.text), 0),
    ornaments: 0,
    dialogueLines: 0,
    bodyUnits: body.length,
    bodyChars: body.reduce((n, u) => n + u.text.length, 0),
    gapBaseline,
    language,
    languageScores: scores,
    dashShare: share(startsWithDash),
    guillemetShare: share(startsWithGuillemet),
    quoteShare: share(startsWithQuote),
    notes: state.notes.length,
    notesInText: state.options.notesInText,
  };
}

// ---- 6. extra matter

interface Block {
  kind: ExtraKind;
  units: AnalysisUnit[];
}

function parsesAsLabel(text: string): boolean {
  return labelOf(text) !== null || labelOf(withoutPageNumber(text)) !== null;
}

function isContentsEntry(u: AnalysisUnit): boolean {
  return isPlainBody(u) && u.text.length <= 120 && (parsesAsLabel(u.text) || isContentsLine(u.text));
}

function isAlsoByEntry(u: AnalysisUnit): boolean {
  return isPlainBody(u) && u.text.length <= T.maxTitleLength && !/[.!?…]$/.test(u.text);
}

function isPageNumbered(u: AnalysisUnit): boolean {
  return hasLeaderSuffix(u.text) || (labelOf(u.text) === null && labelOf(withoutPageNumber(u.text)) !== null);
}

function entryKey(text: string): string {
  const parse = labelOf(text) ?? labelOf(withoutPageNumber(text));
  if (parse && parse.number !== null) return `${parse.role}:${parse.number}`;
  return withoutPageNumber(text).trim().toLowerCase();
}

/** Drops the last entries that have no page number while some entry has one. */
function trailingTrim(entries: AnalysisUnit[]): AnalysisUnit[] {
  const out = [...entries];
  while (out.some(isPageNumbered) && out.length > 0 && !isPageNumbered(out[out.length - 1])) out.pop();
  return out;
}

/** The entries up to the first whose key repeats an earlier one. */
function beforeRepeat(entries: AnalysisUnit[]): AnalysisUnit[] {
  const seen = new Set<string>();
  for (let i = 0; i < entries.length; i++) {
    const key = entryKey(entries[i].text);
    if (seen.has(key)) return entries.slice(0, i);
    seen.add(key);
  }
  return entries;
}

export function findExtras(state: AnalysisState): void {
  const units = state.units;
  const blocks: Block[] = [];
  // 1. Blocks under a contents or also-by title.
  for (let i = 0; i < units.length; i++) {
    const u = units[i];
    if (u.forced || !(isExplicitHeading(u) || isPlainBody(u))) continue;
    const line = firstLine(u);
    if (isContentsTitle(line)) {
      let j = i + 1;
      while (j < units.length && isContentsEntry(units[j])) j++;
      // The real chapters after a table of contents repeat its keys: it ends before them.
      const entries = trailingTrim(beforeRepeat(units.slice(i + 1, j)));
      blocks.push({ kind: 'toc', units: [u, ...entries] });
      i += entries.length;
    } else if (isAlsoByTitle(line)) {
      let j = i + 1;
      while (j < units.length && j - i - 1 < T.maxBlockLines && isAlsoByEntry(units[j])) j++;
      blocks.push({ kind: 'alsoBy', units: units.slice(i, j) });
      i = j - 1;
    }
  }
  // 2. Contents without a title: a run of chapter lines whose chapters follow later.
  // Keyed once, and only when a run of entries is long enough to ask: most manuscripts have none.
  let keyed: Map<string, number> | null = null;
  const lastAt = (key: string): number | undefined => {
    if (!keyed) {
      keyed = new Map();
      units.forEach((u, i) => keyed!.set(entryKey(u.text), i));
    }
    return keyed.get(key);
  };
  const isLabelEntry = (u: AnalysisUnit) => isPlainBody(u) && u.text.length <= 120 && !!(labelOf(u.text)?.role || labelOf(withoutPageNumber(u.text))?.role);
  for (let i = 0; i < units.length; ) {
    if (!isLabelEntry(units[i])) {
      i++;
      continue;
    }
    let j = i;
    while (j < units.length && isLabelEntry(units[j])) j++;
    const entries = beforeRepeat(trailingTrim(units.slice(i, j)));
    if (entries.length >= T.minTocLines) {
      const end = units.indexOf(entries[entries.length - 1], i);
      const later = (u: AnalysisUnit) => (lastAt(entryKey(u.text)) ?? -1) > end;
      if (entries.some(isPageNumbered) || (later(entries[0]) && later(entries[1]))) blocks.push({ kind: 'toc', units: entries });
    }
    i = j;
  }
  // 3. Copyright lines, each a block of its own.
  for (const u of units) {
    if (isPlainBody(u) && u.text.length <= T.proseLength && !startsWithDash(u.text) && !startsWithGuillemet(u.text) && isCopyrightLine(u.text)) {
      blocks.push({ kind: 'copyright', units: [u] });
    }
  }
  // 4. and 5. A unit belongs to the first block that takes it.
  const taken = new Set<AnalysisUnit>();
  for (const block of blocks) {
    const own = block.units.filter((u) => !taken.has(u));
    if (own.length === 0) continue;
    own.forEach((u) => taken.add(u));
    if (state.options.keep.includes(block.kind)) {
      for (const u of own) if (!isExplicitHeading(u)) u.forced = 'body';
      state.decide(own[0], block.kind, 'extra', 'likely', false);
    } else {
      state.remove(own, block.kind);
    }
  }
}

// ---- 7. list labels of headings

export function labelFromList(state: AnalysisState): void {
  for (const u of state.units) {
    if (!isExplicitHeading(u) || u.listText === undefined) continue;
    if (!isEmptyTitledLabel(u.listText) || labelOf(firstLine(u)) !== null) continue;
    const label = u.listText.trim();
    const former = u.lines ?? [];
    u.lines = former.length > 0 ? [label, former.join(' ')] : [label];
    u.original = [label, u.original].filter(Boolean).join('\n');
    state.decide(u, 'label', 'listNumbering', 'sure');
  }
}

// ---- 8. headings that are prose

export function checkHeadings(state: AnalysisState): void {
  for (const u of state.units) {
    if (!isExplicitHeading(u)) continue;
    const lines = u.lines ?? [u.text];
    const last = lines[lines.length - 1] ?? '';
    let rule: string | null = null;
    if (lines.join(' ').length > T.maxHeadingLength) rule = 'headingTooLong';
    else if (hasSentenceEnd(last) && !(lines.length === 1 && isEmptyTitledLabel(lines[0]))) rule = 'headingSentence';
    if (!rule) continue;
    delete u.heading;
    delete u.lines;
    state.decide(u, 'body', rule, 'likely');
  }
}

// ---- 9. book title

export function findBookTitle(state: AnalysisState): void {
  const units = state.units;
  const take = (u: AnalysisUnit) => {
    if (!state.meta.title) state.meta.title = u.lines ? u.lines.join(' ') : u.text;
    state.titleSource = u.source;
    state.remove([u], 'bookTitle');
  };
  const firstHeading = units.findIndex(isExplicitHeading);
  const styled = units.findIndex((u) => !u.forced && isTitleStyle(u.styleName));
  if (styled >= 0 && (firstHeading < 0 || styled <= firstHeading)) {
    take(units[styled]);
    return;
  }
  const headings = units.filter(isExplicitHeading);
  const levels = new Set(headings.map((u) => u.heading!));
  if (levels.size < 2) return;
  const top = Math.min(...levels);
  const atTop = headings.filter((u) => u.heading === top);
  if (atTop.length === 1 && atTop[0] === units[0] && !labelOf(firstLine(atTop[0]))?.role) take(atTop[0]);
}

// ---- 10. mode

export function chooseMode(state: AnalysisState): void {
  state.mode = state.units.filter(isExplicitHeading).length >= T.explicitHeadingsMin ? 'assist' : 'plain';
}

// ---- 11. sections

export function findSections(state: AnalysisState): void {
  const runs = shortRuns(state.units);
  for (const u of state.units) {
    if (u.forced) continue;
    const explicit = isExplicitHeading(u);
    if (!explicit && !(isTitleLike(u) && !runs.has(u))) continue;
    if (!isSectionHeading(firstLine(u))) continue;
    const signs = setOffSigns(u, state.stats.gapBaseline).length;
    u.kind = 'section';
    delete u.heading;
    u.rule = 'section';
    u.confidence = explicit || signs > 0 ? 'sure' : 'likely';
    if (!u.lines) u.lines = [u.text];
    u.label = u.lines[0] ?? '';
    u.title = u.lines.slice(1).join(' ');
    u.labelOnly = false;
  }
}

// ---- 12. roles of heading levels

export function rolesFromLevels(state: AnalysisState): void {
  const units = state.units;
  const headings = units.filter(isExplicitHeading);
  const levels = [...new Set(headings.map((u) => u.heading!))].sort((a, b) => a - b);
  if (levels.length === 0) return;
  const withBody = new Set<number>();
  units.forEach((u, i) => {
    if (isExplicitHeading(u) && isBody(units[i + 1])) withBody.add(u.heading!);
  });
  const kinds = new Map<number, AnalysisUnit['kind']>();
  if (levels.length === 1) {
    kinds.set(levels[0], 'chapter');
  } else if (levels.length === 2) {
    kinds.set(levels[0], 'part');
    kinds.set(levels[1], 'chapter');
  } else {
    const deepestWithBody = [...levels].reverse().find((l) => withBody.has(l));
    const anchor = levels.indexOf(deepestWithBody ?? levels[levels.length - 1]);
    const start = anchor >= 2 ? anchor - 2 : 0;
    const window = ['part', 'chapter', 'scene'] as const;
    levels.forEach((level, i) => {
      if (i < start) kinds.set(level, 'folded');
      else if (i < start + 3) kinds.set(level, window[i - start]);
      else kinds.set(level, 'scene');
    });
  }
  for (const u of headings) {
    u.kind = kinds.get(u.heading!)!;
    u.rule = 'headingLevel';
    u.confidence = 'sure';
  }
}

// ---- 13. roles of keyword headings

export function rolesFromKeywords(state: AnalysisState): void {
  for (const u of state.units) {
    if (!isExplicitHeading(u)) continue;
    const parse = labelOf(firstLine(u));
    if (!parse?.role) continue;
    u.kind = parse.role;
    u.rule = 'keyword';
    u.confidence = 'sure';
  }
}

