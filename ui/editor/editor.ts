// The editor as hosts make it: the core handed the block classes, through which it makes
// the block object of each node, and the features built over it (input, clipboard, drag
// and drop, links, command confirmations and the block moves).
import { EditorBlock } from './core/block';
import { isContainerClass } from './blocks/container';
import * as clipboard from './clipboard/clipboard';
import { CommandConfirmation } from './core/command-confirm';
import { Editor, type EditorOptions } from './core/editor';
import type { EditorParts } from './core/parts';
import * as drag from './dnd/drag';
import { handleLinkClick } from './dnd/links';
import { blockMoveCommands } from './dnd/move-blocks';
import * as input from './input/handlers';

const editorParts: EditorParts = {
  blocks: {
    make: (editor, id, type, parent) => EditorBlock.make(editor, id, type, parent),
    load: (editor, node, parent, id) => EditorBlock.load(editor, node, parent, id),
    isContainer: isContainerClass,
  },
  events: {
    beforeinput: input.handleBeforeinput,
    keydown: input.handleKeydown,
    mousedown: (editor: Editor) => input.rearmTab(editor),
    click: handleLinkClick,
    copy: clipboard.handleCopy,
    cut: clipboard.handleCut,
    paste: clipboard.handlePaste,
    compositionstart: input.handleCompositionStart,
    compositionupdate: () => {},
    compositionend: input.handleCompositionEnd,
    dragstart: drag.handleDragStart,
    dragenter: drag.handleDragOver,
    dragover: drag.handleDragOver,
    dragleave: drag.handleDragLeave,
    dragend: (editor: Editor) => drag.handleDragEnd(editor),
    drop: drag.handleDrop,
    focusout: (editor: Editor) => {
      input.rearmTab(editor);
      input.closeCompositionGroup(editor);
    },
  },
  confirmation: (editor, options) => new CommandConfirmation(editor, options),
  commands: blockMoveCommands,
};

/** An editor with the block classes and the features: the one hosts and tests make. */
export function makeEditor(options: EditorOptions = {}): Editor {
  return new Editor(options, editorParts);
}
