// The import review: the analysed manuscript shown as a preview book, the analysis
// decisions worth a look as points and question cards, the writer's answers, the
// aside and suggestion lists, and the pending import stored after every quiet
// 1.2 s. Every save goes through one chain, so two saves never run at once.

import type { Editor } from '../../editor/core/editor';
import type { Manifest, PendingImportMeta } from '../../lib/core';
import type { AnalysisResult, ContentItem, ResultDecision } from '../analysis/result';
import type { ImportOptions } from '../analysis/options';
import type { Removal } from '../analysis/state';
import type { ReadManuscript } from '../read/model';
import type { AuthorCuts } from '../../export/author-names';

/** How long the review waits after the last change before storing itself. */
export const pendingSaveDelayMs = 1200;

/** The version of the analysis whose content indexes the stored answers refer to. */
export const reviewAnalysisVersion = 1;

export type PointKind = 'opening' | 'place' | 'other' | 'chapter';

/** A region's place right after a build: its type, its parent and the region before it. */
export interface RegionPlace {
  type: string;
  parentId: string | null;
  prevId: string | null;
}

export interface RegionBaseline {
  places: Map<string, RegionPlace>;
  ids: Set<string>;
}

/** A doubtful decision with what the preview now says of it. */
export interface PointState {
  key: string;
  kind: PointKind | null;
  decision: ResultDecision;
  blockId: string | null;
  block: unknown | null;
  answered: boolean;
  open: boolean;
}

export interface ReviewPoint {
  id: string;
  key: string;
  index: number;
  label: string;
}

export interface PlanDoubts {
  marks: string[];
  ghosts: string[];
  opening: boolean;
}

export interface ReviewQuestion {
  key: string;
  kind: PointKind;
  blockId: string | null;
  as: string;
  original: string;
  rule: string;
  count: number;
  other: 'part' | 'chapter';
}

export interface AsideItem extends Removal {
  keepable: boolean;
  kept: boolean;
}

export type SuggestionId = 'blankLines' | 'guillemetExchanges' | 'underlineAsItalic';

export interface Suggestion {
  id: SuggestionId;
  option: 'blankLineBreaks' | 'guillemetExchanges' | 'underlineAsItalic';
  count: number;
  applied: boolean;
  sample: string;
}

export type ReviewCard = 'create' | 'leave';
export type ReviewDrawer = 'aside' | 'suggest';

/** The stored meta of a pending import, keys in this order. */
export interface ReviewSavedState extends PendingImportMeta {
  version: 1;
  analysis: number;
  id: string;
  title: string;
  fileName: string;
  formatKey: string;
  source: ImportSourceInfo | null;
  options: Partial<ImportOptions>;
  author: string;
  answered: string[];
  seen: [string, Removal][];
  baseline: [string, RegionPlace][];
  blockIds: [number, string][];
  edited: boolean;
  drawer: ReviewDrawer | null;
  words: number;
  points: number;
  createdAt: string;
  updatedAt: string;
}

export interface ImportSourceInfo {
  format: string;
  name: string;
}

/** What the review uses of the preview book it shows. */
export interface ReviewPreview {
  readonly engine: Editor | null;
  readonly blockIds: ReadonlyMap<number, string>;
  readonly edited: boolean;
  manifest(): Manifest;
  release(): void;
}

/** Makes the preview books: from the analysed content, or from a stored review. */
export interface PreviewFactory<App = ReviewApp, Book extends ReviewPreview = ReviewPreview> {
  from(app: App, titleOf: () => string, content: ContentItem[]): Book | Promise<Book>;
  fromSnapshot(app: App, titleOf: () => string, snapshot: Uint8Array, saved: ReviewSavedState): Book | Promise<Book>;
}

/** What the review uses of the library model. */
export interface ReviewLibrary {
  importPreview(preview: Pick<ReviewPreview, 'engine' | 'manifest'>, title: string): Promise<{ id: string }>;
  openBook(id: string): Promise<unknown>;
  loadPending(): Promise<void>;
}

export interface ReviewApp {
  readonly library: ReviewLibrary;
  readonly i18n?: { formatNumber(n: number): string };
}

/** What the review uses of the import it checks (the imports model). */
export interface ReviewedImport {
  readonly app: ReviewApp;
  readonly id: string;
  readonly fileName: string;
  readonly formatKey: string;
  title: string;
  readonly source: ImportSourceInfo | null;
  readonly read: ReadManuscript | null;
  readonly result: AnalysisResult | null;
  readonly options: Partial<ImportOptions>;
  /** Analyses the read manuscript again with these options (merged by the caller). */
  restructure(options: Partial<ImportOptions>): void;
  /** Ends the import; disposes this review. */
  cancel(): void;
  /** Ends the import and lists the stored review in the library. */
  leaveReview(): void | Promise<void>;
}

export interface ReviewCommands {
  savePendingImport(meta: PendingImportMeta, read: unknown, snapshot: Uint8Array): Promise<unknown>;
  dropPendingImport(id: string): Promise<unknown>;
}

export interface ReviewOptions {
  api?: ReviewCommands;
  /** The clock of the saved times. */
  now?: () => Date;
}

export class ImportReview {
  book = $state.raw<ReviewPreview | null>(null);
  card = $state<ReviewCard | null>(null);
  drawer = $state<ReviewDrawer | null>(null);
  confirming = $state<string | null>(null);
  author = $state('');
  cuts = $state.raw<AuthorCuts>({});
  creating = $state(false);
  seen = $state.raw<Map<string, Removal>>(new Map());
  answered = $state.raw<Set<string>>(new Set());
  /** The last ending's failure, in one sentence, for the views to show. */
  failure = $state('');

  readonly imports: ReviewedImport;

  constructor(imports: ReviewedImport, previews: PreviewFactory, options: ReviewOptions = {}) {
    this.imports = imports;
    void previews;
    void options;
  }

  get states(): PointState[] {
    throw new Error('not built yet');
  }
  get points(): ReviewPoint[] {
    throw new Error('not built yet');
  }
  get planDoubts(): PlanDoubts {
    throw new Error('not built yet');
  }
  get questions(): ReviewQuestion[] {
    throw new Error('not built yet');
  }
  get openingLeftAside(): boolean {
    throw new Error('not built yet');
  }
  get aside(): AsideItem[] {
    throw new Error('not built yet');
  }
  get suggestions(): Suggestion[] {
    throw new Error('not built yet');
  }
  get fileName(): string {
    throw new Error('not built yet');
  }
  get edited(): boolean {
    throw new Error('not built yet');
  }

  savedState(): ReviewSavedState {
    throw new Error('not built yet');
  }

  async start(): Promise<void> {}
  async resume(meta: PendingImportMeta, snapshot: Uint8Array): Promise<void> {
    void meta;
    void snapshot;
  }
  dispose(): void {}
  /** Stores a save that is waiting on the timer now; resolves when every save so far is done. */
  async flush(): Promise<void> {}

  async answer(key: string, options: Partial<ImportOptions>): Promise<void> {
    void key;
    void options;
  }
  async confirm(): Promise<void> {}
  cancelConfirm(): void {}
  keep(item: AsideItem): Promise<void> {
    void item;
    return Promise.resolve();
  }
  apply(suggestion: Suggestion): Promise<void> {
    void suggestion;
    return Promise.resolve();
  }
  toggleDrawer(name: ReviewDrawer): void {
    void name;
  }
  agree(key: string): void {
    void key;
  }
  async asText(key: string): Promise<boolean> {
    void key;
    return false;
  }
  async unwrap(blockId: string): Promise<boolean> {
    void blockId;
    return false;
  }
  /** The plan's "This is not a title": dissolves the place into text. */
  notATitle(regionId: string): Promise<boolean> {
    return this.unwrap(regionId);
  }
  async asOtherLevel(key: string): Promise<boolean> {
    void key;
    return false;
  }
  async lineAsChapter(key: string): Promise<boolean> {
    void key;
    return false;
  }
  async openingAsChapter(key: string): Promise<boolean> {
    void key;
    return false;
  }
  leaveOpeningAside(key: string): boolean {
    void key;
    return false;
  }
  rename(title: string): void {
    void title;
  }
  setAuthor(name: string): void {
    void name;
  }
  setCut(name: string, cut: number): void {
    void name;
    void cut;
  }
  async create(): Promise<void> {}
  askToLeave(): void {}
  closeCard(): void {}
  async confirmCard(): Promise<void> {}
  goTo(index: number, key: string): void {
    void index;
    void key;
  }
  save(): Promise<void> {
    return Promise.resolve();
  }
  async discard(): Promise<void> {}
  async createNow(): Promise<void> {}
  async later(): Promise<void> {}
  async abandon(): Promise<void> {}
}
