// The writer's analysis options with their defaults, and every threshold and weight
// the passes use (the names are the ones the code bears).

export type Role = 'part' | 'chapter' | 'scene' | 'prologue' | 'interlude' | 'epilogue' | 'section';
export type ExtraKind = 'toc' | 'alsoBy' | 'copyright';
export type FrontKind = 'epigraph' | 'dedication';
export type Confidence = 'sure' | 'likely' | 'possible';
export type Language = 'fr' | 'en';

export const roles: readonly Role[] = ['part', 'chapter', 'scene', 'prologue', 'interlude', 'epilogue', 'section'];

export interface ImportOptions {
  blankLineBreaks: boolean;
  guillemetExchanges: boolean;
  underlineAsItalic: boolean;
  keep: ExtraKind[];
  drop: FrontKind[];
  notesInText: boolean;
  openingText: 'keep' | 'drop' | 'chapter';
  /** Read paragraph index to "body" or a role: the kind its first unit must have. */
  overrides?: Record<string, string>;
}

export const defaultImportOptions: Readonly<ImportOptions> = Object.freeze({
  blankLineBreaks: false,
  guillemetExchanges: false,
  underlineAsItalic: false,
  keep: [],
  drop: [],
  notesInText: true,
  openingText: 'keep',
});

/** Each key the caller lacks takes its default. */
export function resolveOptions(options: Partial<ImportOptions> = {}): ImportOptions {
  const out: ImportOptions = { ...defaultImportOptions, keep: [], drop: [] };
  for (const key of Object.keys(defaultImportOptions) as (keyof ImportOptions)[]) {
    if (options[key] !== undefined) (out as unknown as Record<string, unknown>)[key] = options[key];
  }
  if (options.overrides !== undefined) out.overrides = options.overrides;
  return out;
}

export const analysisThresholds = Object.freeze({
  maxLabelNumber: 999,
  maxBareNumber: 200,
  maxHeadingLength: 200,
  maxTitleLength: 60,
  headingSizeRatio: 1.15,
  wholeDocumentShare: 0.9,
  wholeDocumentMinChars: 100,
  guillemetWeight: 2,
  keywordWeight: 5,
  defaultLanguage: 'fr' as Language,
  foldSeparator: ' · ',
  titleSeparator: ' : ',
  maxSamples: 3,
  explicitHeadingsMin: 2,
  maxTitleWords: 10,
  shortRunMin: 3,
  setOffGap: 2,
  capsMinLetters: 3,
  proseLength: 200,
  maxAuthorWords: 4,
  maxAuthorLength: 40,
  maxDedicationLength: 80,
  maxDedicationWords: 15,
  maxAttributionLength: 60,
  maxBlockLines: 15,
  minTocLines: 3,
  seriesMin: 2,
  seriesTolerance: 1,
  signatureMinRecurrence: 3,
  consistencyShare: 0.8,
  consistencyMinLines: 3,
  sanityMinWords: 15000,
  sanityWordsPerChapter: 300,
  pageBreakMin: 2,
  pagePushGap: 6,
  blankLineRareWords: 1500,
  sizeBuckets: [1.05, 1.15, 1.35] as readonly number[],
  listMinItems: 3,
  dashStyleMin: 3,
  guillemetExchangeMin: 5,
  underlineMinChars: 10,
  italicAlmostAbsent: 0.005,
  openingMaxParagraphs: 3,
  openingMaxWords: 40,
});

export const scoreWeights = Object.freeze({
  keyword: 4,
  series: 2,
  signature: 2,
  setOff: 1,
  longBody: 1,
  shortRun: -2,
  sentenceEnd: -3,
  sure: 5,
  likely: 3,
});

/** The content role of a heading kind. */
export function placeRole(kind: Role): 'part' | 'chapter' | 'scene' {
  return kind === 'part' ? 'part' : kind === 'scene' ? 'scene' : 'chapter';
}
