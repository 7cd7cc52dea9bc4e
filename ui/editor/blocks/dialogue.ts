// A dialogue line: a paragraph drawn with a leading dash.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension, type Extension } from '../core/extension';
import { TextBlock, splitInto, type SplitOptions } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { h, textBlockView, type BlockView } from '../render/view';
import { dialogueMarkdownRules } from '../formats/markdown-rules';
import { isBackspaceAtStart, retypeBlock, runShortcut, spaceAfter, transformAnchor } from './transform';
import { dialogueForms } from '../clipboard/forms';

export class DialogueBlock extends TextBlock {
  static dash = '–';
  static markdownMarker = '--';
  static override placeholder = 'Dialogue...';
  static override markdownRules = dialogueMarkdownRules;
  static override toMarkdown = dialogueForms.toMarkdown;
  static override toHtml = dialogueForms.toHtml;

  get dash(): string {
    return (this.constructor as typeof DialogueBlock).dash;
  }
  protected override toMarkdownText(): string {
    return this.text.length ? `-- ${this.text.toMarkdown()}` : '';
  }
  protected override toHtmlText(): string {
    return `<p>${deltaToHtml(this.text.delta)}</p>`;
  }
}

/** A dash as a quoted CSS string (line breaks become spaces). */
export function cssString(text: string): string {
  return '"' + text.replace(/[\r\n]+/g, ' ').replace(/["\\]/g, (c) => '\\' + c) + '"';
}

export function dialogueView(block: EditorBlock): BlockView {
  const el = h('div', { 'data-block-type': 'dialogue', class: 'kelto-dialogue' });
  el.style.setProperty('--kt-dialogue-dash-configured', cssString((block as DialogueBlock).dash ?? DialogueBlock.dash));
  return textBlockView(block, el);
}

function splitDialogue(editor: Editor, block: EditorBlock, options: SplitOptions): EditorBlock | null {
  if ((block.textBehaviour?.length ?? 0) === 0) {
    const kept = retypeBlock(block, 'paragraph');
    if (kept) editor.caret.place(kept, 0);
    return kept ?? block;
  }
  return splitInto(editor, block, 'dialogue', {}, options);
}

export interface DialogueExtensionOptions {
  /** The dash drawn before the line (default "–"). */
  dash?: string;
  /**
   * Whether two hyphens and a space typed at the start of a paragraph make a
   * dialogue line (default true). Off, the em-dash rule acts there as anywhere else.
   */
  typedMarker?: boolean;
}

export function dialogueExtension(options: DialogueExtensionOptions = {}): Extension {
  const dash = typeof options.dash === 'string' && options.dash !== '' ? options.dash : DialogueBlock.dash;
  const typedMarker = options.typedMarker !== false;
  const Class = dash === DialogueBlock.dash ? DialogueBlock : class extends DialogueBlock {
    static override dash = dash;
  };
  return defineExtension('dialogue', {
    block: Class,
    component: dialogueView,
    hooks: {
      onSplit(editor: Editor, block: EditorBlock, _event: unknown, o: SplitOptions = {}) {
        return block.type === 'dialogue' ? splitDialogue(editor, block, o) : false;
      },
      onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
        if (!block?.textBehaviour) return undefined;
        if (block.type === 'dialogue' && isBackspaceAtStart(event, block)) {
          void transformAnchor(editor, 'paragraph');
          return BREAK;
        }
        if (typedMarker && block.type === 'paragraph' && spaceAfter(event, block, /^--$/)) {
          runShortcut(editor, block, 2, (b) => retypeBlock(b, 'dialogue'));
          return BREAK;
        }
        return undefined;
      },
    },
  });
}
