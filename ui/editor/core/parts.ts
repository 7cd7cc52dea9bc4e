// What the core is handed at construction by the layer that knows the block classes and
// the features. The core makes a block object for each node of the tree through
// `blocks`, and routes each of the view's events by its type to input, clipboard, drag
// and drop and links through `events`: it never imports them, so none of them can reach
// its start-up order.
import type { BlockFactory } from './block-factory';
import type { CommandConfirmation } from './command-confirm';
import type { CommandDefinition, ConfirmClock, ConfirmMessages } from './command-types';
import type { Editor } from './editor';

export type { BlockFactory };

export interface ConfirmOptions {
  holdMs?: number;
  inviteMs?: number;
  messages?: ConfirmMessages;
  clock?: Partial<ConfirmClock>;
}

/** What each event of the view does, by its type: `Editor.handle` routes an event here. */
export interface EditorEvents {
  beforeinput(editor: Editor, event: InputEvent): void;
  keydown(editor: Editor, event: KeyboardEvent): void;
  mousedown(editor: Editor, event: MouseEvent): void;
  click(editor: Editor, event: MouseEvent): void;
  copy(editor: Editor, event: ClipboardEvent): void;
  cut(editor: Editor, event: ClipboardEvent): void;
  paste(editor: Editor, event: ClipboardEvent): void;
  compositionstart(editor: Editor, event: CompositionEvent): void;
  compositionupdate(editor: Editor, event: CompositionEvent): void;
  compositionend(editor: Editor, event: CompositionEvent): void;
  dragstart(editor: Editor, event: DragEvent): void;
  dragenter(editor: Editor, event: DragEvent): void;
  dragover(editor: Editor, event: DragEvent): void;
  dragleave(editor: Editor, event: DragEvent): void;
  dragend(editor: Editor, event: DragEvent): void;
  drop(editor: Editor, event: DragEvent): void;
  focusout(editor: Editor, event: FocusEvent): void;
}

export interface EditorParts {
  blocks: BlockFactory;
  events: EditorEvents;
  /** The hold / invite / choose confirmation of commands (`editor.commandConfirm`). */
  confirmation(editor: Editor, options: ConfirmOptions): CommandConfirmation;
  /** Commands registered as the core's own after undo and redo, in this order. */
  commands: Record<string, CommandDefinition>;
}
