// Hand-written read manuscripts for the analysis tests.
import { emptyCounts, type ReadManuscript, type ReadParagraph, type ReadRun } from '../read/model';
import { outlineOf } from '../testing/corpus';
import { analyseStructure } from './analyse';
import type { ImportOptions } from './options';
import type { AnalysisResult } from './result';

export type P = string | (Partial<ReadParagraph> & { text?: string });

/** A paragraph from a text, or from a text with paragraph fields ("" for a blank). */
export function para(p: P): ReadParagraph {
  if (typeof p === 'string') return { runs: p ? [{ text: p }] : [] };
  const { text, ...rest } = p;
  const runs: ReadRun[] = rest.runs ?? (text ? [{ text }] : []);
  return { ...rest, runs };
}

export function manuscript(paragraphs: P[], meta: ReadManuscript['meta'] = {}): ReadManuscript {
  return { paragraphs: paragraphs.map(para), meta, counts: emptyCounts() };
}

export function analyse(paragraphs: P[], options: Partial<ImportOptions> = {}, meta: ReadManuscript['meta'] = {}): AnalysisResult {
  return analyseStructure(manuscript(paragraphs, meta), options);
}

export const outline = (result: AnalysisResult) => outlineOf(result);

/** The decisions as "kind/rule/confidence" (and "!" when not applied). */
export const decisions = (result: AnalysisResult) =>
  result.decisions.map((d) => `${d.index}:${d.kind}/${d.rule}/${d.confidence}${d.applied ? '' : '!'}${d.count !== undefined ? `#${d.count}` : ''}`);

const FR = 'le vent soufflait sur la lande et la maison se taisait dans la nuit tandis que les enfants dormaient'.split(' ');
const EN = 'the wind was blowing over the moor and the house was silent in the night while the children slept'.split(' ');

/** A French (or English) prose paragraph of `words` words ending with a full stop. */
export function prose(words: number, lang: 'fr' | 'en' = 'fr'): string {
  const list = lang === 'fr' ? FR : EN;
  const out = Array.from({ length: words }, (_, i) => list[i % list.length]).join(' ');
  return out[0].toUpperCase() + out.slice(1) + '.';
}
