// A container block with a rich text line of its own (a toggle's summary, a list item's
// text): the line takes the caret, input, splitting and joining; the children follow it.
import type { LoroTreeNode } from 'loro-crdt';
import type { DOMPoint, EditorBlock } from '../core/block';
import { ContainerBlock } from './container';
import type { Editor } from '../core/editor';
import { RichTextBehaviour } from '../rich/text-behaviour';
import { createTextNode } from '../rich/text-block';

export class TextContainerBlock extends ContainerBlock {
  static override countsText = true;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.behaviours.set('text', new RichTextBehaviour(this));
  }

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    return this.load(editor, createTextNode(editor, type, props, parentId, index));
  }

  get text(): RichTextBehaviour {
    return this.behaviours.get('text') as RichTextBehaviour;
  }
  override getDOMPoint(offset: number): DOMPoint | null {
    return this.text.getDOMPoint(offset);
  }
  override absorbs(other: EditorBlock): boolean {
    return this.text.absorbs(other);
  }
  override beforeinput(event: InputEvent): unknown {
    const sel = this.editor.selection;
    if (sel.anchorBlock === this && sel.focusBlock === this) return this.text.handleBeforeInput(event, this.selection);
    return super.beforeinput(event);
  }
  override split(range: number | { from?: number; to?: number } = {}): EditorBlock | null {
    return this.text.split(typeof range === 'number' ? { from: range, to: this.text.length } : range);
  }
}
