// Base of the simple text blocks: one rich text under the node's `text`.
import { LoroText, type LoroTreeNode } from 'loro-crdt';
import { EditorBlock, type DOMPoint } from '../core/block';
import type { Editor } from '../core/editor';
import type { TextRun } from '../text/delta';
import type { ClipboardBlock } from '../text/clipboard';
import { deltaToHtml } from '../text/html';
import { RichTextBehaviour, markFreshText, type TextRange } from './text-behaviour';

const RESERVED = new Set(['text', 'uid', 'type']);

/** Writes `props` into a new node's data (not its text, uid or type). */
/** A new tree node of `type` with its props and an empty rich text: what every text-bearing block starts from. */
export function createTextNode(
  editor: Editor,
  type: string,
  props: Record<string, unknown>,
  parentId?: string | null,
  index?: number,
): LoroTreeNode {
  const node = editor.edits.createNode(parentId ?? undefined, index);
  node.data.set('type', type);
  writeProps(node, props);
  node.data.setContainer('text', new LoroText());
  markFreshText(node.id);
  return node;
}

export function writeProps(node: LoroTreeNode, props: Record<string, unknown> = {}): void {
  for (const [k, v] of Object.entries(props)) {
    if (RESERVED.has(k) || v === undefined) continue;
    node.data.set(k, v as never);
  }
}

export class TextBlock extends EditorBlock {
  /** The whole editor: a block class of the framework reaches more of it than the base block does. */
  declare readonly editor: Editor;

  static override countsText = true;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.behaviours.set('text', new RichTextBehaviour(this));
    this.serializers.set('markdown', () => this.toMarkdownText());
    this.serializers.set('html', () => this.toHtmlText());
    this.serializers.set('json', (b) => ({ id: b.id, type: b.type, ...(this.jsonProps() ? { props: this.jsonProps() } : {}), content: this.text.toJSON() }));
    this.serializers.set('application/x-kelto+json', (_b, options) => {
      const o = (options ?? {}) as { from?: number; to?: number; partial?: ClipboardBlock['partial'] };
      return this.text.toClipboardBlock(o.from ?? 0, o.to ?? this.text.length, o.partial ?? false, this.clipboardProps);
    });
  }

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    return this.load(editor, createTextNode(editor, type, props, parentId, index));
  }

  get text(): RichTextBehaviour {
    return this.behaviours.get('text') as RichTextBehaviour;
  }
  get delta(): TextRun[] {
    return this.text.delta;
  }
  /** Properties carried by JSON and clipboard copies. */
  get clipboardProps(): Record<string, unknown> {
    return {};
  }
  protected jsonProps(): Record<string, unknown> | null {
    const p = this.clipboardProps;
    return Object.keys(p).length ? p : null;
  }
  protected toMarkdownText(): string {
    return this.text.toMarkdown();
  }
  protected toHtmlText(): string {
    return `<p>${deltaToHtml(this.text.delta)}</p>`;
  }

  override beforeinput(event: InputEvent): boolean {
    return this.text.handleBeforeInput(event, this.selection);
  }
  override getDOMPoint(offset: number): DOMPoint | null {
    return this.text.getDOMPoint(offset);
  }
  override absorbs(other: EditorBlock): boolean {
    return this.text.absorbs(other);
  }
  override insert(offset: number, text: string): void {
    this.text.insert(offset, text);
  }
  override delete(range?: TextRange | number, to?: number): void {
    this.text.delete(range ?? {}, to);
  }
  applyDelta(delta: unknown): void {
    this.text.applyDelta(delta);
  }
  /** A number splits there (Enter); a range gives the text that moves. */
  override split(range: number | TextRange = {}): EditorBlock | null {
    return this.text.split(typeof range === 'number' ? { from: range, to: this.text.length } : range);
  }
}

export interface SplitOptions {
  offset?: number;
  delta?: TextRun[];
  from?: EditorBlock;
}

/**
 * The common split: the text from `offset` on leaves `block` for a new block
 * of `type` placed after it; the uid follows the text; the caret goes there.
 */
export function splitInto(editor: Editor, block: EditorBlock, type: string, props: Record<string, unknown>, options: SplitOptions, place?: { parentId: string | null; index: number }): EditorBlock | null {
  const text = block.textBehaviour as RichTextBehaviour | null;
  if (!text || !editor.registries.blockTypes.has(type)) return null;
  const offset = Math.max(0, Math.min(options.offset ?? text.length, text.length));
  const delta = options.delta ?? text.slice(offset, text.length);
  const moved = delta.reduce((n, r) => n + r.insert.length, 0);
  const parentId = place ? place.parentId : (block.node.parent()?.id ?? null);
  const index = place ? place.index : (block.node.index() ?? 0) + 1;
  const next = editor.edits.insertPending(type, props, parentId, index);
  const hadText = text.length > 0;
  text.delete(offset, offset + moved);
  (next.textBehaviour as RichTextBehaviour).applyDelta(delta);
  if (editor.stableIds && offset === 0 && hadText && moved > 0) swapUids(editor, block, next);
  editor.caret.place(next, 0);
  return next;
}

export function swapUids(editor: Editor, a: EditorBlock, b: EditorBlock): void {
  const ua = a.uid;
  const ub = b.uid;
  if (!ua || !ub) return;
  editor.uids.write(a.node, ub);
  editor.uids.write(b.node, ua);
}

/** Moves `from`'s uid onto `to` (a block replacing another). */
export function moveUid(editor: Editor, from: EditorBlock, to: EditorBlock): void {
  const u = from.uid;
  if (!editor.stableIds || !u) return;
  editor.uids.write(from.node, 'u:' + from.id);
  editor.uids.write(to.node, u);
}
