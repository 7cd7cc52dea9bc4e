// What one run of the analysis keeps besides the units: statistics, language,
// decisions, notes, mode, removed matter, options and the metadata found.
import type { ReadMeta } from '../read/model';
import { analysisThresholds as T, type Confidence, type ImportOptions, type Language } from './options';
import type { AnalysisUnit } from './units';

export interface AnalysisStats {
  units: number;
  words: number;
  ornaments: number;
  dialogueLines: number;
  bodyUnits: number;
  bodyChars: number;
  gapBaseline: number;
  language: Language;
  languageScores: { fr: number; en: number };
  dashShare: number;
  guillemetShare: number;
  quoteShare: number;
  notes: number;
  notesInText: boolean;
}

export interface Decision {
  unit: AnalysisUnit | null;
  kind: string;
  rule: string;
  confidence: Confidence;
  applied: boolean;
  count?: number;
}

export interface Removal {
  kind: string;
  count: number;
  samples: string[];
}

export interface AnalysisMeta extends ReadMeta {
  authorGuess?: true;
  language: Language;
}

export function emptyStats(notesInText: boolean): AnalysisStats {
  return {
    units: 0, words: 0, ornaments: 0, dialogueLines: 0, bodyUnits: 0, bodyChars: 0, gapBaseline: 0,
    language: T.defaultLanguage, languageScores: { fr: 0, en: 0 }, dashShare: 0, guillemetShare: 0, quoteShare: 0,
    notes: 0, notesInText,
  };
}

export class AnalysisState {
  stats: AnalysisStats;
  language: Language = T.defaultLanguage;
  readonly decisions: Decision[] = [];
  mode: 'plain' | 'assist' = 'plain';
  titleSource: number | null = null;
  readonly removed: Removal[] = [];
  readonly meta: AnalysisMeta;
  /** The units of the current pass; a pass may replace the list. */
  units: AnalysisUnit[] = [];

  constructor(
    meta: ReadMeta,
    readonly options: ImportOptions,
    readonly notes: string[],
  ) {
    this.meta = { ...meta, language: T.defaultLanguage };
    this.stats = emptyStats(options.notesInText);
  }

  decide(unit: AnalysisUnit | null, kind: string, rule: string, confidence: Confidence, applied = true, count?: number): void {
    const decision: Decision = { unit, kind, rule, confidence, applied };
    if (count !== undefined) decision.count = count;
    this.decisions.push(decision);
  }

  /** Counts a removal of `kind`, keeping its text while fewer than three samples are kept. */
  recordRemoval(kind: string, sample?: string): void {
    let record = this.removed.find((r) => r.kind === kind);
    if (!record) {
      record = { kind, count: 0, samples: [] };
      this.removed.push(record);
    }
    record.count++;
    if (sample && record.samples.length < T.maxSamples) record.samples.push(sample);
  }

  /** Takes units out of the list, recording them under `kind` when given. */
  remove(units: Iterable<AnalysisUnit>, kind?: string): void {
    const gone = new Set(units);
    if (gone.size === 0) return;
    if (kind) for (const u of gone) this.recordRemoval(kind, u.text);
    this.units = this.units.filter((u) => !gone.has(u));
  }
}
