// Pass 20: what stands before the first heading — the title page (title, author,
// genre and contact lines), epigraphs with their attribution, dedications, and a long
// opening text.
import { analysisThresholds as T, type FrontKind } from '../options';
import {
  byLineName,
  isContactLine,
  isGenreLine,
  isNameShaped,
  isSubtitleStyle,
  isWordCountLine,
  startsLikeDedication,
} from '../patterns';
import type { AnalysisState } from '../state';
import { keyOf, wordCount } from '../text-forms';
import { allMarked, isAttribution, isHeadingUnit, isPlainBody, isTitleLike } from '../unit-tests';
import { newUnit, type AnalysisUnit } from '../units';

function authorShaped(name: string): boolean {
  return name.length <= T.maxAuthorLength && wordCount(name) <= T.maxAuthorWords && isNameShaped(name) && /^\p{Lu}/u.test(name);
}

/** The name of a by-line when it is shaped like an author's name. */
function byLineAuthor(u: AnalysisUnit): string | null {
  const name = byLineName(u.text);
  return name !== null && authorShaped(name) ? name : null;
}

/** A line of the title page that gives the author's name as it stands. */
function isAuthorLine(u: AnalysisUnit): boolean {
  return (
    isPlainBody(u) &&
    !isGenreLine(u.text) &&
    !isWordCountLine(u.text) &&
    !isContactLine(u.text) &&
    !startsLikeDedication(u.text) &&
    isTitleLike(u) &&
    authorShaped(u.text)
  );
}

function findTitlePage(state: AnalysisState, front: AnalysisUnit[]): void {
  const candidates = front.filter(isPlainBody);
  const meta = state.meta;
  let title: AnalysisUnit | undefined;
  if (meta.title) title = candidates.find((u) => keyOf(u.text) === keyOf(meta.title!));
  if (!title) {
    let best = -1;
    for (const u of candidates) {
      const ratio = u.sizeRatio ?? 1;
      if (ratio >= T.headingSizeRatio && ratio > best) {
        best = ratio;
        title = u;
      }
    }
  }
  const firstByLine = candidates.find((u) => byLineAuthor(u) !== null);
  if (!title && firstByLine) {
    const before = front[front.indexOf(firstByLine) - 1];
    if (before && isTitleLike(before)) title = before;
  }
  // A manuscript without sizes (a plain text) cannot tell its title by its look: its first
  // line is the title when the line after it reads as the author's name.
  if (!title && !firstByLine && !state.units.some((u) => u.sizeRatio !== undefined)) {
    const [first, second] = front;
    if (first && isPlainBody(first) && isTitleLike(first) && second && isAuthorLine(second)) title = first;
  }
  const marked = new Set<AnalysisUnit>();
  if (title) {
    if (!meta.title) meta.title = title.text;
    marked.add(title);
  }

  let authorUnit: AnalysisUnit | undefined;
  if (firstByLine) {
    authorUnit = firstByLine;
    meta.author = byLineAuthor(firstByLine)!;
  } else {
    let next: AnalysisUnit | undefined;
    if (title) next = front[front.indexOf(title) + 1];
    else if (state.titleSource !== null) next = front.find((u) => u.source > state.titleSource!);
    if (next && isAuthorLine(next)) {
      authorUnit = next;
      meta.author = next.text;
    }
  }

  const name = meta.author || meta.creator;
  for (const u of candidates) {
    if (u === authorUnit || isGenreLine(u.text) || isWordCountLine(u.text) || isContactLine(u.text) || isSubtitleStyle(u.styleName)) {
      marked.add(u);
      continue;
    }
    if (!name) continue;
    const byName = byLineName(u.text);
    if (keyOf(u.text) === keyOf(name) || (byName !== null && keyOf(byName) === keyOf(name))) {
      marked.add(u);
      if (!meta.author) meta.author = name;
    }
  }
  state.remove(front.filter((u) => marked.has(u)), 'titlePage');
}

function treat(state: AnalysisState, kind: FrontKind, units: AnalysisUnit[]): void {
  if (state.options.drop.includes(kind)) {
    state.remove(units, kind);
    return;
  }
  for (const u of units) u.forced = 'body';
  state.decide(units[0], kind, 'frontMatter', 'likely');
}

function isDedicationLike(u: AnalysisUnit): boolean {
  return (
    isPlainBody(u) &&
    !u.ornament &&
    !!u.text &&
    u.text.length <= T.maxDedicationLength &&
    wordCount(u.text) <= T.maxDedicationWords &&
    (allMarked(u, 'italic') || u.align === 'center')
  );
}

function findEpigraphs(state: AnalysisState): void {
  const first = state.units.findIndex(isHeadingUnit);
  const front = state.units.slice(0, Math.max(first, 0));
  const paired = new Set<AnalysisUnit>();
  const pairs: AnalysisUnit[][] = [];
  front.forEach((u, i) => {
    const next = front[i + 1];
    if (!paired.has(u) && isPlainBody(u) && next && !paired.has(next) && isAttribution(next, u)) {
      paired.add(u);
      paired.add(next);
      pairs.push([u, next]);
    }
  });
  const setAside = new Set<AnalysisUnit>();
  let run: AnalysisUnit[] = [];
  const close = () => {
    if (run.length >= 3) run.forEach((u) => setAside.add(u));
    run = [];
  };
  for (const u of front) {
    if (isDedicationLike(u)) run.push(u);
    else close();
  }
  close();
  // Only paired units leave the list before the dedications are looked for.
  const dedications = front.filter((u) => !paired.has(u) && isDedicationLike(u) && !setAside.has(u));
  for (const pair of pairs) treat(state, 'epigraph', pair);
  for (const u of dedications) treat(state, 'dedication', [u]);
}

function findOpeningText(state: AnalysisState): void {
  const units = state.units;
  const first = units.findIndex(isHeadingUnit);
  if (first <= 0) return;
  const opening = units.slice(0, first).filter((u) => isPlainBody(u) && !u.ornament && u.text);
  const words = opening.reduce((n, u) => n + wordCount(u.text), 0);
  if (opening.length <= T.openingMaxParagraphs && words <= T.openingMaxWords) return;
  const option = state.options.openingText;
  state.decide(null, 'openingText', 'frontMatter', 'possible', option !== 'keep', opening.length);
  if (option === 'drop') {
    state.remove(opening, 'openingText');
  } else if (option === 'chapter') {
    const head = opening[0];
    const chapter = newUnit(head.source, [], {
      original: '',
      gapBefore: head.gapBefore,
      pageBreakBefore: head.pageBreakBefore,
      kind: 'chapter',
      forced: 'chapter',
      rule: 'openingText',
      confidence: 'possible',
    });
    head.gapBefore = 0;
    head.pageBreakBefore = false;
    units.splice(units.indexOf(head), 0, chapter);
  }
}

export function findFrontMatter(state: AnalysisState): void {
  const first = state.units.findIndex(isHeadingUnit);
  if (first <= 0) return;
  const front = state.units.slice(0, first);
  if (!front.some((u) => u.text.length > T.proseLength)) findTitlePage(state, front);
  if (state.units.findIndex(isHeadingUnit) > 0) findEpigraphs(state);
  findOpeningText(state);
}
