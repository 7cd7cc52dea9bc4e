// What the core is handed at construction by the layer that knows the block classes and
// the features. The core makes a block object for each node of the tree through
// `blocks`, and routes each of the view's events by its type to input, clipboard, drag
// and drop and links through `events`: it never imports them, so none of them can reach
// its start-up order.
import type { BlockFactory } from './block-factory';
import type { CommandConfirmation } from './command-confirm';
import type { ConfirmClock } from './command-types';
import type { CommandDefinition, ConfirmMessages, ExtensionEditor } from './contract';


export interface ConfirmOptions {
  holdMs?: number;
  inviteMs?: number;
  messages?: ConfirmMessages;
  clock?: Partial<ConfirmClock>;
}

/** What each event of the view does, by its type: `Editor.handle` routes an event here. */
export interface EditorEvents {
  beforeinput(editor: ExtensionEditor, event: InputEvent): void;
  keydown(editor: ExtensionEditor, event: KeyboardEvent): void;
  mousedown(editor: ExtensionEditor, event: MouseEvent): void;
  click(editor: ExtensionEditor, event: MouseEvent): void;
  copy(editor: ExtensionEditor, event: ClipboardEvent): void;
  cut(editor: ExtensionEditor, event: ClipboardEvent): void;
  paste(editor: ExtensionEditor, event: ClipboardEvent): void;
  compositionstart(editor: ExtensionEditor, event: CompositionEvent): void;
  compositionupdate(editor: ExtensionEditor, event: CompositionEvent): void;
  compositionend(editor: ExtensionEditor, event: CompositionEvent): void;
  dragstart(editor: ExtensionEditor, event: DragEvent): void;
  dragenter(editor: ExtensionEditor, event: DragEvent): void;
  dragover(editor: ExtensionEditor, event: DragEvent): void;
  dragleave(editor: ExtensionEditor, event: DragEvent): void;
  dragend(editor: ExtensionEditor, event: DragEvent): void;
  drop(editor: ExtensionEditor, event: DragEvent): void;
  focusout(editor: ExtensionEditor, event: FocusEvent): void;
}

export interface EditorParts {
  blocks: BlockFactory;
  events: EditorEvents;
  /** The hold / invite / choose confirmation of commands (`editor.commandConfirm`). */
  confirmation(editor: ExtensionEditor, options: ConfirmOptions): CommandConfirmation;
  /** Commands registered as the core's own after undo and redo, in this order. */
  commands: Record<string, CommandDefinition>;
}
