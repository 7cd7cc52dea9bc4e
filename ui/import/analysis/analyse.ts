// The structure analysis: a read manuscript becomes the content of a new book, with
// the parts, chapters, scenes, front matter, dialogue and scene breaks it holds, the
// metadata it shows and the decisions the review asks about. Deterministic, and it
// never changes the read manuscript it is given.
import type { ReadManuscript } from '../read/model';
import { resolveOptions, type ImportOptions } from './options';
import { assembleResult, type AnalysisResult } from './result';
import { findBlankLineBreaks, markSceneBreaks } from './passes/breaks';
import { checkConsistency, checkStructure, findKeywordLines, findNumberedSeries, findSignatureLines, suggestPageBreaks } from './passes/chapters';
import { findDialogue, findGuillemetExchanges } from './passes/dialogue';
import {
  applyOverrides,
  checkHeadings,
  chooseMode,
  dropEndMarker,
  dropWholeDocumentMarks,
  findBookTitle,
  findExtras,
  findSections,
  labelFromList,
  measureDocument,
  placeNotes,
  rolesFromKeywords,
  rolesFromLevels,
} from './passes/early';
import { authorFromCreator, suggestUnderlineAsItalic } from './passes/finish';
import { findFrontMatter } from './passes/front';
import { checkNumbering, foldLevels, joinTitleLines, splitLabels } from './passes/headings';
import { AnalysisState } from './state';
import { buildUnits, markNotes } from './units';

export type AnalysisPass = (state: AnalysisState) => void;

export const analysisPasses: readonly [string, AnalysisPass][] = [
  ['placeNotes', placeNotes],
  ['applyOverrides', applyOverrides],
  ['dropWholeDocumentMarks', dropWholeDocumentMarks],
  ['dropEndMarker', dropEndMarker],
  ['measureDocument', measureDocument],
  ['findExtras', findExtras],
  ['labelFromList', labelFromList],
  ['checkHeadings', checkHeadings],
  ['findBookTitle', findBookTitle],
  ['chooseMode', chooseMode],
  ['findSections', findSections],
  ['rolesFromLevels', rolesFromLevels],
  ['rolesFromKeywords', rolesFromKeywords],
  ['findKeywordLines', findKeywordLines],
  ['findNumberedSeries', findNumberedSeries],
  ['findSignatureLines', findSignatureLines],
  ['checkConsistency', checkConsistency],
  ['checkStructure', checkStructure],
  ['suggestPageBreaks', suggestPageBreaks],
  ['findFrontMatter', findFrontMatter],
  ['splitLabels', splitLabels],
  ['joinTitleLines', joinTitleLines],
  ['foldLevels', foldLevels],
  ['checkNumbering', checkNumbering],
  ['markSceneBreaks', markSceneBreaks],
  ['findBlankLineBreaks', findBlankLineBreaks],
  ['findDialogue', findDialogue],
  ['findGuillemetExchanges', findGuillemetExchanges],
  ['suggestUnderlineAsItalic', suggestUnderlineAsItalic],
  ['authorFromCreator', authorFromCreator],
];

export function analyseStructure(read: ReadManuscript, options: Partial<ImportOptions> = {}): AnalysisResult {
  const notes: string[] = [];
  const state = new AnalysisState({ ...read.meta }, resolveOptions(options), notes);
  state.units = buildUnits(markNotes(read, notes));
  for (const [, pass] of analysisPasses) pass(state);
  return assembleResult(state);
}
