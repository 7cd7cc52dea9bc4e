// The editor as hosts make it: the core handed the block classes, through which it makes
// the block object of each node, and the features built over it (input, clipboard, drag
// and drop, links, command confirmations and the block moves).
import { EditorBlock } from './blocks/block';
import { isContainerClass } from './blocks/container';
import * as clipboard from './clipboard/clipboard';
import { createPasteBlock, insertFragment, insertPasteBlock } from './clipboard/insert';
import { CommandConfirmation } from './commands/confirm';
import { Editor as EditorCore, type EditorOptions } from './core/editor';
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
  features: {
    keydown: input.handleKeydown,
    beforeinput: input.handleBeforeinput,
    compositionStart: input.handleCompositionStart,
    compositionEnd: input.handleCompositionEnd,
    closeCompositionGroup: input.closeCompositionGroup,
    rangeInput: input.rangeInput,
    dispatchEventToSelection: input.dispatchEventToSelection,
    rearmTab: input.rearmTab,
    toggleStoredMark: input.toggleStoredMark,
    linkClick: handleLinkClick,
    copy: clipboard.handleCopy,
    cut: clipboard.handleCut,
    paste: clipboard.handlePaste,
    pasteData: clipboard.pasteData,
    insertFragment,
    insertPasteBlock,
    createPasteBlock,
    dragStart: drag.handleDragStart,
    dragOver: drag.handleDragOver,
    dragLeave: drag.handleDragLeave,
    dragEnd: drag.handleDragEnd,
    drop: drag.handleDrop,
    dropAt: drag.dropAt,
    dropTargetAt: drag.dropTargetAt,
  },
  confirmation: (editor, options) => new CommandConfirmation(editor, options),
  commands: blockMoveCommands,
};

export class Editor extends EditorCore {
  constructor(options: EditorOptions = {}) {
    super(options, editorParts);
  }
}
