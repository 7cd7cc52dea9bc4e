// The divider: a rule between blocks, taking no input.
import type { EditorBlock } from '../core/block';
import { EditorBlock as BaseBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { h, trackBlockState, type BlockView } from '../render/view';
import { caretOf, retypeBlock, runShortcut, spaceAfter } from './transform';
import type { LoroTreeNode } from 'loro-crdt';
import { dividerMarkdownRules } from '../formats/markdown-rules';
import { dividerHtmlRules } from '../formats/html-rules';
import { dividerForms } from '../clipboard/forms';

export class DividerBlock extends BaseBlock {
  static override markdownRules = dividerMarkdownRules;
  static override htmlRules = dividerHtmlRules;
  static override toMarkdown = dividerForms.toMarkdown;
  static override toHtml = dividerForms.toHtml;
  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.serializers.set('markdown', () => '---');
    this.serializers.set('html', () => '<hr>');
    this.serializers.set('json', (b) => ({ id: b.id, type: b.type }));
    this.serializers.set('application/x-kelto+json', () => ({ type: 'divider', partial: false, props: {} }));
  }
  override get positions(): number {
    return 1;
  }
  override beforeinput(): boolean {
    return true;
  }
  override absorbs(): boolean {
    return false;
  }
}

export function dividerView(block: EditorBlock): BlockView {
  const el = h('hr', { 'data-block-id': block.id, 'data-block-type': 'divider', 'data-kelto-inert': '', contenteditable: 'false', class: 'kelto-divider' });
  block.element = el;
  const untrack = trackBlockState(block, el, { placeholder: null });
  return {
    root: el,
    destroy() {
      untrack();
      if (block.element === el) block.element = null;
    },
  };
}

function outermostList(block: EditorBlock): EditorBlock | null {
  let list: EditorBlock | null = null;
  for (const p of block.parents) if (p.type === 'list') list = p;
  return list;
}

/** Makes the anchor block a divider, or puts one after it; an empty paragraph follows with the caret. */
export function insertDivider(editor: Editor, anchor: EditorBlock | null = editor.selection.anchorBlock): EditorBlock | null {
  if (!anchor || !editor.registries.blockTypes.has('divider')) return null;
  const isContainer = Array.isArray((anchor as EditorBlock & { children?: unknown }).children);
  let divider: EditorBlock;
  if (anchor.textBehaviour && anchor.textBehaviour.length === 0 && anchor.type !== 'list-item' && !isContainer) {
    retypeBlock(anchor, 'divider');
    divider = anchor;
  } else {
    const after = outermostList(anchor) ?? anchor;
    divider = editor.edits.insertPending('divider', {}, after.node.parent()?.id ?? null, (after.node.index() ?? 0) + 1);
  }
  const p = editor.edits.insertPending('paragraph', {}, divider.node.parent()?.id ?? null, (divider.node.index() ?? 0) + 1);
  editor.caret.place(p, 0);
  return p;
}

export const dividerExtension = defineExtension('divider', {
  block: DividerBlock,
  component: dividerView,
  slashCommands: [{ id: 'divider', title: 'Divider', icon: '—', aliases: ['divider', 'hr', 'separator', 'rule'], group: 'blocks', order: 40, action: 'divider:insert' }],
  actions: {
    'divider:insert': (editor: Editor) => {
      const made = insertDivider(editor);
      if (made) void editor.commit();
      return made;
    },
  },
  hooks: {
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      const text = block?.textBehaviour;
      if (!text) return undefined;
      const at = caretOf(block);
      // Sibling lookups build node objects; only the two edge keys need them.
      const back = event.inputType === 'deleteContentBackward' && at === 0;
      const forward = event.inputType === 'deleteContentForward' && at === text.length;
      const { previous, next } = back || forward ? block.getAdjacentSiblings() : { previous: null, next: null };
      if (back && previous?.type === 'divider') {
        previous.destroy();
        void editor.commit();
        editor.caret.place(block, 0);
        return BREAK;
      }
      if (forward && next?.type === 'divider') {
        next.destroy();
        void editor.commit();
        editor.caret.place(block, at);
        return BREAK;
      }
      if (block.transformsEnabled && at === 3 && text.string === '---' && spaceAfter(event, block, /^---$/)) {
        runShortcut(editor, block, 3, (b) => insertDivider(editor, editor.blocks.get(b.id) ?? b));
        return BREAK;
      }
      return undefined;
    },
  },
});
