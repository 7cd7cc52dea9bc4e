// The editor as the core's own parts see it: what they read and call of the editor
// they belong to. `Editor` implements it, so the compiler holds the two together, and a
// part that names the face is not named back by the class it reaches.
import type { BlockEditor, EditorBlock, TextSelection } from './block';
import type { BlockMap } from './block-map';
import type { EditorCaret } from './caret';
import type { EditorMirror } from './editor-mirror';
import type { EditorHost } from './host';
import type { SelectionRecord } from './selection-records';
import type { WordCounts } from './word-counts';

export interface EditorFace extends BlockEditor {
  /** Every block object made so far, by id (`peek` answers only made ones). */
  readonly blocks: BlockMap;
  readonly host: EditorHost;
  /** The words of every block, kept between changes. */
  readonly wordCounts: WordCounts;
  readonly registries: BlockEditor['registries'] & {
    readonly defaultBlockType: string | null;
    readonly markNames: ReadonlySet<string>;
    readonly indexDetails: ReadonlyMap<string, (id: string) => string | undefined>;
  };
  /** The page selection as the parts keep it: its records, their placing and repair. */
  readonly selection: BlockEditor['selection'] & {
    readonly start: (TextSelection & { block: EditorBlock }) | undefined;
    /** Counts the selections placed, so that a wait can tell whether another came meanwhile. */
    readonly placements: number;
    scheduleRepair(): void;
    captureRecord(): SelectionRecord | null;
    caretRecord(block: EditorBlock, offset: number): SelectionRecord;
    restoreRecord(record: SelectionRecord, options?: { scroll?: boolean }): void;
    reapplyRecord(record: SelectionRecord): void;
  };
  /** The undo history as the selection sees it: a settled selection is kept with the step. */
  readonly history: { capture(kind: 'user' | 'settle'): void; seal(): void };
  /** Whether a composition (an input method's) is under way. */
  readonly composing: boolean;
  /** The block tree as the editor mirrors it (its structure's changes counted). */
  readonly mirror: EditorMirror;
  /** The uids of the nodes: what a saved index keeps of their exceptions. */
  readonly uids: { exceptionSteps(): Generator<void, [string, string][], void> };
  readonly lastVisibleBlock: EditorBlock | null;
  /** Where the caret goes (after the last text, for the selection). */
  readonly caret: EditorCaret;
  clearStoredMarks(): void;
  /** Does what the opening of a long document left for later, while `more` allows. */
  finishLater(more?: () => boolean): boolean;
}
