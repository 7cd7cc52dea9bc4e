// A small analysed import and a fake imports model around it, with a recording library
// and pending store, for the review's tests: the real preview book and editor, fake core.
import type { ImportOptions } from '../../analysis/options';
import type { AnalysisResult, ContentItem, ResultDecision } from '../../analysis/result';
import type { Removal } from '../../analysis/state';
import type { ReadManuscript } from '../../read/model';
import { ImportReview, type ReviewCommands, type ReviewedImport } from '../import-review.svelte';
import type { PendingImportMeta } from '../../../lib/core';

export const content: ContentItem[] = [
  { type: 'paragraph', runs: [{ text: 'Ce livre est pour toi.' }] },
  { type: 'heading', role: 'chapter', placeType: 'chapter', label: '', title: 'Un' },
  { type: 'paragraph', runs: [{ text: 'Il pleuvait sur la ville.' }] },
  { type: 'paragraph', runs: [{ text: 'La gare' }] },
  { type: 'paragraph', runs: [{ text: 'Le train partit.' }] },
  { type: 'heading', role: 'chapter', placeType: 'chapter', label: '', title: 'Trois' },
  { type: 'paragraph', runs: [{ text: 'Le soir tomba.' }] },
  { type: 'heading', role: 'part', placeType: 'part', label: '', title: 'Le retour' },
  { type: 'paragraph', runs: [{ text: '« Tu viens ? — Oui. »' }] },
];

const decision = (index: number, kind: string, rest: Partial<ResultDecision> = {}): ResultDecision => ({
  index,
  source: index,
  kind,
  rule: 'headingLevel',
  confidence: 'sure',
  original: '',
  applied: true,
  ...rest,
});

export const decisions: ResultDecision[] = [
  decision(0, 'openingText', { rule: 'preamble', confidence: 'possible', count: 1 }),
  decision(1, 'chapter', { confidence: 'likely', original: 'UN\n   ' }),
  decision(3, 'chapter', { rule: 'pageBreak', confidence: 'possible', applied: false, original: 'La gare' }),
  decision(5, 'chapter', { original: 'Trois' }),
  decision(7, 'part', { confidence: 'possible', original: 'Le retour' }),
  decision(8, 'guillemetExchanges', { rule: 'exchange', applied: false, count: 3 }),
  decision(8, 'sceneBreak', { rule: 'blankLine', confidence: 'possible', applied: false, original: 'Après le blanc' }),
  decision(2, 'toc', { rule: 'extra', confidence: 'possible' }),
];

export const removed: Removal[] = [
  { kind: 'toc', count: 4, samples: ['Un .... 3'] },
  { kind: 'dedication', count: 1, samples: ['À ma mère'] },
];

export function analysed(over: Partial<AnalysisResult> = {}): AnalysisResult {
  return {
    content,
    decisions,
    meta: { language: 'fr', author: '  Jeanne Roux ' },
    removed,
    stats: { notes: 2 } as AnalysisResult['stats'],
    ...over,
  };
}

export const read: ReadManuscript = {
  paragraphs: [
    { runs: [{ text: 'Ce livre est pour toi.' }] },
    { runs: [{ text: '  « Tu viens ? — Oui. »' }] },
    { runs: [{ text: '   ' , underline: true }, { text: 'souligné ici', underline: true }] },
  ],
  meta: {},
  counts: { footnotes: 0, comments: 0, trackedChanges: false, textBoxes: 0, tables: 0, tocRemoved: true },
};

export interface Deferred {
  promise: Promise<void>;
  resolve(): void;
  reject(error: Error): void;
}

export function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** The pending store: every save and drop in order; `hold` makes the next save wait on a deferred. */
export class FakeStore implements ReviewCommands {
  log: string[] = [];
  saved: PendingImportMeta[] = [];
  snapshots: Uint8Array[] = [];
  holds: Deferred[] = [];
  failDrop: Error | null = null;

  hold(): Deferred {
    const d = deferred();
    this.holds.push(d);
    return d;
  }

  async savePendingImport(meta: PendingImportMeta, _read: unknown, snapshot: Uint8Array): Promise<null> {
    const held = this.holds.shift();
    this.log.push(`save ${String(meta.title)} start`);
    if (held) await held.promise.catch((e: Error) => {
      this.log.push(`save ${String(meta.title)} failed`);
      throw e;
    });
    this.saved.push(meta);
    this.snapshots.push(snapshot);
    this.log.push(`save ${String(meta.title)} done`);
    return null;
  }

  async dropPendingImport(id: string): Promise<null> {
    this.log.push(`drop ${id}`);
    if (this.failDrop) throw this.failDrop;
    return null;
  }
}

export class FakeLibrary {
  log: string[] = [];
  created = 0;
  failCreate: Error | null = null;
  failOpen: Error | null = null;

  async importPreview(_preview: unknown, title: string): Promise<{ id: string }> {
    this.log.push(`create ${title}`);
    if (this.failCreate) throw this.failCreate;
    this.created++;
    return { id: `book-${this.created}` };
  }
  async openBook(id: string): Promise<unknown> {
    this.log.push(`open ${id}`);
    if (this.failOpen) throw this.failOpen;
    return null;
  }
  async loadPending(): Promise<void> {
    this.log.push('list');
  }
}

/** The imports model as the review sees it; `restructure` runs `analyse` with the options. */
export class FakeImports implements ReviewedImport {
  readonly app;
  id = 'imp-1';
  fileName = 'Le Grand Hiver.docx';
  formatKey = 'docx';
  title = 'Le Grand Hiver';
  source = { format: 'docx', name: 'Le Grand Hiver.docx' };
  read: ReadManuscript | null = read;
  result: AnalysisResult | null;
  options: Partial<ImportOptions> = {};
  stats = { words: 42 };
  log: string[] = [];
  reviewing: ImportReview | null = null;

  constructor(
    readonly library = new FakeLibrary(),
    readonly analyse: (options: Partial<ImportOptions>) => AnalysisResult = () => analysed(),
  ) {
    this.app = { identity: { id: () => 'install' } as never, settings: { author: '' }, library };
    this.result = analyse({});
  }

  restructure(options: Partial<ImportOptions>): void {
    this.log.push(`restructure ${JSON.stringify(options)}`);
    this.options = options;
    this.result = this.analyse(options);
  }
  cancel(): void {
    this.log.push('cancel');
    const review = this.reviewing;
    this.reviewing = null;
    review?.dispose();
  }
  async leaveReview(): Promise<void> {
    this.log.push('leave');
    this.cancel();
  }
}

/** A started review over the fixture. */
export async function startedReview(options: { imports?: FakeImports; store?: FakeStore } = {}) {
  const imports = options.imports ?? new FakeImports();
  const store = options.store ?? new FakeStore();
  const review = new ImportReview(imports, undefined, { api: store, now: () => new Date('2026-03-01T10:00:00.000Z') });
  imports.reviewing = review;
  await review.start();
  return { review, imports, store, library: imports.library };
}
