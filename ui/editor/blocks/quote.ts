// The quote block.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { TextBlock } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { h, textBlockView, type BlockView } from '../render/view';
import { quoteMarkdownRules } from '../formats/markdown-rules';
import { quoteHtmlRules } from '../formats/html-rules';
import { isBackspaceAtStart, retypeBlock, runShortcut, spaceAfter, transformAnchor } from './transform';
import { quoteForms } from '../clipboard/forms';

export class BlockquoteBlock extends TextBlock {
  static override placeholder = 'Quote...';
  static override markdownRules = quoteMarkdownRules;
  static override htmlRules = quoteHtmlRules;
  static override toMarkdown = quoteForms.toMarkdown;
  static override toHtml = quoteForms.toHtml;
  protected override toMarkdownText(): string {
    return this.text.length ? `> ${this.text.toMarkdown()}` : '';
  }
  protected override toHtmlText(): string {
    return `<blockquote>${deltaToHtml(this.text.delta)}</blockquote>`;
  }
}

export function quoteView(block: EditorBlock): BlockView {
  return textBlockView(block, h('blockquote', { class: 'kelto-blockquote' }));
}

export const blockquoteExtension = defineExtension('blockquote', {
  block: BlockquoteBlock,
  component: quoteView,
  slashCommands: [{ id: 'blockquote', title: 'Quote', icon: '"', aliases: ['quote', 'blockquote'], group: 'blocks', order: 20, action: 'blockquote' }],
  actions: { blockquote: (editor: Editor) => transformAnchor(editor, 'blockquote') },
  hooks: {
    onSplit(editor: Editor, block: EditorBlock) {
      if (block.type !== 'blockquote' || (block.textBehaviour?.length ?? 0) > 0) return false;
      const kept = retypeBlock(block, 'paragraph');
      if (kept) editor.caret.place(kept, 0);
      return kept ?? block;
    },
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      if (!block?.textBehaviour) return undefined;
      if (block.type === 'blockquote') {
        if (isBackspaceAtStart(event, block)) {
          void transformAnchor(editor, 'paragraph');
          return BREAK;
        }
        return undefined;
      }
      if (block.transformsEnabled && spaceAfter(event, block, /^>$/)) {
        runShortcut(editor, block, 1, (b) => retypeBlock(b, 'blockquote'));
        return BREAK;
      }
      return undefined;
    },
  },
});
