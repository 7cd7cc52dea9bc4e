// What the core is handed at construction by the layer that knows the block classes and
// the features. The core makes a block object for each node of the tree through
// `blocks`, and the view's events reach input, clipboard, drag and drop and links through
// `features`: it never imports them, so none of them can reach its start-up order.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../blocks/block';
import type { DataLike } from '../clipboard/clipboard';
import type { DropTarget, Fragment } from '../clipboard/insert';
import type { CommandConfirmation } from '../commands/confirm';
import type { DragSource } from '../dnd/drag';
import type { ClipboardBlock } from '../text/clipboard';
import type { CommandDefinition, ConfirmClock, ConfirmMessages } from './command-types';
import type { Editor } from './editor';

/** How block objects are made for the nodes of the tree. */
export interface BlockFactory {
  /** The block of a mirrored node from what the index knows (id, type, parent): nothing read of the node yet. */
  make(editor: Editor, id: string, type: string, parent: EditorBlock | null): EditorBlock;
  /** The block of a tree node, read from the node. */
  load(editor: Editor, node: LoroTreeNode, parent: EditorBlock | null, id: string): EditorBlock;
  /** Whether blocks of a registered class (or of no class) hold child blocks. */
  isContainer(Class: unknown): boolean;
}

export interface ConfirmOptions {
  holdMs?: number;
  inviteMs?: number;
  messages?: ConfirmMessages;
  clock?: Partial<ConfirmClock>;
}

/** The handlers the editor's event and editing entry points hand over to. */
export interface EditorFeatures {
  keydown(editor: Editor, event: KeyboardEvent): void;
  beforeinput(editor: Editor, event: InputEvent): void;
  compositionStart(editor: Editor, event: CompositionEvent): void;
  compositionEnd(editor: Editor, event: CompositionEvent): void;
  closeCompositionGroup(editor: Editor): void;
  rangeInput(editor: Editor, event: InputEvent): unknown;
  dispatchEventToSelection(editor: Editor, method: 'keydown' | 'beforeinput', event: Event, hookName: string): boolean;
  rearmTab(editor: Editor): void;
  toggleStoredMark(editor: Editor, mark: string): void;
  linkClick(editor: Editor, event: MouseEvent): void;
  copy(editor: Editor, event: ClipboardEvent): void;
  cut(editor: Editor, event: ClipboardEvent): void;
  paste(editor: Editor, event: ClipboardEvent): void;
  pasteData(editor: Editor, data: DataLike, target?: DropTarget | null): Promise<boolean>;
  insertFragment(editor: Editor, fragment: Fragment, options: { at?: DropTarget | null }): Promise<boolean>;
  insertPasteBlock(editor: Editor, block: ClipboardBlock, after: EditorBlock): EditorBlock | null;
  createPasteBlock(editor: Editor, block: ClipboardBlock, parentId: string | null): EditorBlock | null;
  dragStart(editor: Editor, event: DragEvent): void;
  dragOver(editor: Editor, event: DragEvent): void;
  dragLeave(editor: Editor, event: DragEvent): void;
  dragEnd(editor: Editor): void;
  drop(editor: Editor, event: DragEvent): void;
  dropAt(editor: Editor, data: DataLike, target: DropTarget, options: { source?: DragSource }): Promise<boolean>;
  dropTargetAt(editor: Editor, x: number, y: number): DropTarget | null;
}

export interface EditorParts {
  blocks: BlockFactory;
  features: EditorFeatures;
  /** The hold / invite / choose confirmation of commands (`editor.commandConfirm`). */
  confirmation(editor: Editor, options: ConfirmOptions): CommandConfirmation;
  /** Commands registered as the core's own after undo and redo, in this order. */
  commands: Record<string, CommandDefinition>;
}
