// What the structure views (plan, placement, goals, island) read of the open book.
import type { Editor } from '../editor';
import type { Goals } from './goals.svelte';
import type { RegionTypes } from './region-types.svelte';
import type { WritingSession } from './session.svelte';

export interface StructureBook {
  readonly id: string;
  readonly title: string;
  readonly editor: Editor | null;
  readonly regionTypes: RegionTypes | null;
  readonly goals: Goals;
  readonly session: WritingSession;
  /** The remembered caret (stable block id and offset), or null. */
  readonly caret: unknown;
  readCaret(): void;
  placeCaret(editor: Editor, caret: never): Promise<void>;
}
