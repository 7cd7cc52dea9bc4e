// The editor as the core's own parts see it: what they read and call of the editor
// they belong to. `Editor` implements it, so the compiler holds the two together, and
// nothing below the class names the class.
import type { BlockEditor, EditorBlock } from './block';
import type { BlockMap } from './block-map';
import type { EditorHost } from './host';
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
  readonly selection: BlockEditor['selection'] & { scheduleRepair(): void };
  /** The uids of the nodes: what a saved index keeps of their exceptions. */
  readonly uids: { exceptionSteps(): Generator<void, [string, string][], void> };
  /** The editor dropped the object of `block` (its node went, or it was retyped). */
  forgetByType(block: EditorBlock): void;
  /** Does what the opening of a long document left for later, while `more` allows. */
  finishLater(more?: () => boolean): boolean;
}
