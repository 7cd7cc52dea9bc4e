// What the core speaks of content carried in by a paste or a drop: the data a clipboard
// or a drag offers, and where a drop puts it. The clipboard and drag features read and
// fill them; the core only holds them (`editor.dropTarget`, the host's `pasteSource`).
import type { EditorBlock } from './block';

/** What a clipboard or drag data object offers (a `DataTransfer`, or a plain object in tests). */
export interface DataLike {
  readonly types: readonly string[];
  getData(type: string): string;
  setData?(type: string, value: string): void;
  readonly files?: ArrayLike<File> | null;
  readonly items?: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }> | null;
}

/** Where a drop puts content: inside a text at an offset, or before or after a block without text. */
export interface DropTarget {
  block: EditorBlock;
  offset: number;
  side: 'inside' | 'before' | 'after';
  kind?: 'move' | 'content' | 'files';
}
