// Lists: a `list` container of `list-item` blocks (bulleted, numbered or
// to-do), nested through sub-lists held by the items.
import { type LoroTreeNode, type TreeID } from 'loro-crdt';
import type { EditorBlock, RequiredParent } from '../core/block';
import { ContainerBlock } from '../blocks/container';
import { TextContainerBlock } from '../blocks/text-container';
import type { Editor } from '../core/editor';
import { Observable } from '../reactive';
import { RichTextBehaviour } from '../rich/text-behaviour';
import { moveUid, swapUids, type SplitOptions } from '../rich/text-block';
import { deltaToHtml } from '../text/html';
import { watchData } from '../blocks/transform';
import { listMarkdown } from './markdown';
import { listHtmlRules, listMarkdownRules } from './read';
import { pasteIntoItem } from './paste';
import type { ClipboardBlock } from '../text/clipboard';
import { listForms, listItemForms } from '../clipboard/forms';

export type ListType = 'bullet' | 'ordered' | 'todo';
export const LIST_TYPES: ListType[] = ['bullet', 'ordered', 'todo'];

export function listTypeOf(value: unknown): ListType {
  return value === 'ordered' || value === 'todo' ? value : 'bullet';
}
export function storedStart(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value !== 1 ? value : null;
}

/** The `list` behaviour: type and start read from the node data. */
export class ListBehaviour extends Observable {
  #block: EditorBlock;
  listType: ListType;
  start: number | null;
  constructor(block: EditorBlock & { readonly editor: Editor }) {
    super();
    this.#block = block;
    this.listType = listTypeOf(block.node.data.get('listType'));
    this.start = this.#start();
    watchData(block, ['listType', 'start'], () => {
      const t = listTypeOf(block.node.data.get('listType'));
      const s = this.#start();
      if (t !== this.listType || s !== this.start) {
        this.listType = t;
        this.start = s;
        this.notify('listType');
      }
    });
  }
  #start(): number | null {
    return listTypeOf(this.#block.node.data.get('listType')) === 'ordered' ? storedStart(this.#block.node.data.get('start')) : null;
  }
}

export class ListBlock extends ContainerBlock {
  static override markdownRules = listMarkdownRules;
  static override htmlRules = listHtmlRules;
  static override toMarkdown = listForms.toMarkdown;
  static override toHtml = listForms.toHtml;
  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    const behaviour = new ListBehaviour(this);
    this.behaviours.set('list', behaviour);
    behaviour.watch(() => this.notify('listType'));
    this.serializers.set('markdown', () => listMarkdown(this));
    this.serializers.set('html', () => this.#html());
    this.serializers.set('json', (b) => ({
      id: b.id,
      type: b.type,
      props: this.clipboardProps,
      children: this.children.map((c) => c.serialize('json')).filter(Boolean),
    }));
    this.serializers.set('application/x-kelto+json', () => ({
      type: 'list',
      partial: false,
      props: this.clipboardProps,
      children: this.children.map((c) => c.serialize('application/x-kelto+json')).filter(Boolean),
    }));
  }

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    const node = editor.edits.createNode(parentId ?? undefined, index);
    node.data.set('type', type);
    const listType = listTypeOf(props.listType);
    node.data.set('listType', listType);
    const start = listType === 'ordered' ? storedStart(props.start) : null;
    if (start !== null) node.data.set('start', start);
    return this.load(editor, node);
  }

  get list(): ListBehaviour {
    return this.behaviours.get('list') as ListBehaviour;
  }
  get listType(): ListType {
    return this.list.listType;
  }
  get start(): number | null {
    return this.list.start;
  }
  get effectiveStart(): number {
    return this.start ?? 1;
  }
  get root(): boolean {
    return this.parent === null;
  }
  get items(): ListItemBlock[] {
    return this.children.filter((c): c is ListItemBlock => c instanceof ListItemBlock);
  }
  override get clipboardProps(): Record<string, unknown> {
    return this.start !== null ? { listType: this.listType, start: this.start } : { listType: this.listType };
  }
  override clipboardPropsFrom(n: number): Record<string, unknown> {
    if (this.listType !== 'ordered') return this.clipboardProps;
    const start = this.effectiveStart + n;
    return start === 1 ? { listType: 'ordered' } : { listType: 'ordered', start };
  }
  siblingsBefore(): EditorBlock[] {
    const out: EditorBlock[] = [];
    for (let b = this.getAdjacentSiblings().previous; b; b = b.getAdjacentSiblings().previous) out.push(b);
    return out;
  }
  toPasteBlock(): unknown {
    return this.serialize('application/x-kelto+json');
  }

  /** Takes in another list's items; lists of different types stay apart. */
  override absorbs(other: EditorBlock): boolean {
    if (!(other instanceof ListBlock)) {
      this.editor.warn('Cannot merge: target block is not a list.');
      return false;
    }
    if (other.listType !== this.listType) {
      this.editor.warn('Cannot merge lists of different types.');
      return false;
    }
    for (const n of other.node.children() ?? []) this.editor.tree.move(n.id as TreeID, this.id as TreeID);
    return true;
  }

  /** Enter in one of the items. */
  override splitChild(_event: unknown, options: SplitOptions & { from?: EditorBlock }): EditorBlock | false {
    const item = options.from;
    if (!(item instanceof ListItemBlock)) return false;
    if (item.text.length === 0) return leaveList(this.editor, item) ?? item;
    const offset = Math.max(0, Math.min(options.offset ?? item.text.length, item.text.length));
    const delta = item.text.slice(offset, item.text.length);
    const next = this.editor.edits.insertPending('list-item', this.listType === 'todo' ? { checked: false } : {}, this.id, (item.node.index() ?? 0) + 1) as ListItemBlock;
    const hadText = item.text.length > 0;
    item.text.delete(offset, item.text.length);
    next.text.applyDelta(delta);
    for (const sub of item.sublists) this.editor.tree.move(sub.id as TreeID, next.id as TreeID);
    if (this.editor.stableIds && offset === 0 && hadText) swapUids(this.editor, item, next);
    this.editor.caret.place(next, 0);
    return next;
  }

  #html(): string {
    const tag = this.listType === 'ordered' ? 'ol' : 'ul';
    const cls = this.listType === 'todo' ? ' class="contains-task-list"' : '';
    const start = this.start !== null ? ` start="${this.start}"` : '';
    return `<${tag}${cls}${start}>${this.children.map((c) => c.serialize('html') ?? '').join('')}</${tag}>`;
  }
}

export class ListItemBlock extends TextContainerBlock {
  static override toMarkdown = listItemForms.toMarkdown;
  static override toHtml = listItemForms.toHtml;
  #checked: boolean | undefined;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#checked = this.#readChecked();
    watchData(this, ['checked'], () => {
      const c = this.#readChecked();
      if (c !== this.#checked) {
        this.#checked = c;
        this.notify('checked');
      }
    });
    this.serializers.set('markdown', () => listMarkdown(this));
    this.serializers.set('html', () => this.#html());
    this.serializers.set('json', (b) => {
      const kids = this.children.map((c) => c.serialize('json')).filter(Boolean);
      return { id: b.id, type: b.type, content: this.text.toJSON(), ...(this.isTodo ? { props: { checked: this.checked } } : {}), ...(kids.length ? { children: kids } : {}) };
    });
    this.serializers.set('application/x-kelto+json', () => ({
      ...this.text.toClipboardBlock(0, this.text.length, false, this.clipboardProps),
      children: this.sublists.map((c) => c.serialize('application/x-kelto+json')).filter(Boolean),
    }));
  }

  #readChecked(): boolean | undefined {
    const v = this.node.data.get('checked');
    return typeof v === 'boolean' ? v : undefined;
  }

  get list(): ListBlock | null {
    return this.parent instanceof ListBlock ? this.parent : null;
  }
  get isTodo(): boolean {
    return this.list?.listType === 'todo';
  }
  get checked(): boolean {
    return this.#checked === true;
  }
  get sublists(): ListBlock[] {
    return this.children.filter((c): c is ListBlock => c instanceof ListBlock);
  }
  get sublist(): ListBlock | null {
    return this.sublists[0] ?? null;
  }
  override get positions(): number {
    return this.text.positions + super.positions;
  }
  override get clipboardProps(): Record<string, unknown> {
    return this.isTodo ? { checked: this.checked } : {};
  }
  override get requiredParent(): RequiredParent {
    return { type: 'list', props: (b) => ({ listType: (b as ListItemBlock).list?.listType ?? 'bullet' }) };
  }

  setChecked(value: boolean): Promise<void> {
    this.node.data.set('checked', value === true);
    return this.commit();
  }
  toggleChecked(): Promise<void> | null {
    if (this.editor.readonly) return null;
    return this.setChecked(!this.checked);
  }

  /** The last sub-list when it has `listType`, else a new one at the end. */
  getOrCreateSublist(listType: ListType = this.list?.listType ?? 'bullet'): ListBlock {
    const last = this.sublists[this.sublists.length - 1];
    const lastNode = (this.node.children() ?? []).at(-1);
    if (last && last.listType === listType && lastNode?.id === last.id) return last;
    return this.editor.edits.insertPending('list', { listType }, this.id) as ListBlock;
  }

  override resolveOffset(offset: number): { block: EditorBlock; offset: number } | null {
    if (offset < this.text.positions) return { block: this, offset: Math.min(offset, this.text.length) };
    return super.resolveOffset(offset - this.text.positions) ?? { block: this, offset: this.text.length };
  }
  override keydown(event: KeyboardEvent): boolean {
    if (event.key !== 'Tab') return false;
    if (event.ctrlKey || event.altKey || event.metaKey || this.editor.tabWayOut) return false;
    event.preventDefault();
    const record = this.editor.selection.captureRecord();
    const moved = event.shiftKey ? outdentItems(this.editor, [this]) : indentItems(this.editor, [this]);
    if (moved) void this.editor.commit().then(() => record && this.editor.selection.restoreRecord(record));
    return true;
  }

  override acceptPaste(blocks: unknown[], options: { offset?: number } = {}): unknown {
    return pasteIntoItem(this.editor, this, blocks as ClipboardBlock[], options.offset);
  }

  /** Retyped to another block type: out of every list, then out of its own. */
  retypeTo(type: string, props: Record<string, unknown> = {}): EditorBlock | null {
    if (type === 'list-item') return this;
    while (this.node.parent()?.parent()?.data.get('type') === 'list-item') {
      if (!outdentItems(this.editor, [this])) break;
    }
    return leaveList(this.editor, this, type, props, false);
  }

  #html(): string {
    const box = this.isTodo ? `<input type="checkbox" disabled${this.checked ? ' checked' : ''}> ` : '';
    const kids = this.children.map((c) => c.serialize('html') ?? '').join('');
    return `<li>${box}${deltaToHtml(this.text.delta)}${kids}</li>`;
  }
}

// ---- structure operations (no commit) --------------------------------------------

function nodeOf(editor: Editor, id: string): LoroTreeNode | undefined {
  return editor.tree.getNodeByID(id as TreeID);
}
function typeOfNode(node: LoroTreeNode | undefined | null): string | undefined {
  const t = node?.data.get('type');
  return typeof t === 'string' ? t : undefined;
}

function outerNested(items: ListItemBlock[]): ListItemBlock[] {
  const set = new Set(items.map((i) => i.id));
  return items.filter((i) => {
    for (let n = i.node.parent(); n; n = n.parent()) if (set.has(n.id)) return false;
    return true;
  });
}

/** Indents each item under its previous sibling item; answers whether one moved. */
export function indentItems(editor: Editor, items: ListItemBlock[]): boolean {
  let moved = false;
  for (const item of outerNested(items)) {
    const node = item.node;
    const listNode = node.parent();
    const index = node.index() ?? 0;
    if (!listNode || index === 0) continue;
    const prevNode = (listNode.children() ?? [])[index - 1];
    if (!prevNode || typeOfNode(prevNode) !== 'list-item') continue;
    const listType = listTypeOf(listNode.data.get('listType'));
    const kids = prevNode.children() ?? [];
    const last = kids[kids.length - 1];
    let target: string;
    if (last && typeOfNode(last) === 'list' && listTypeOf(last.data.get('listType')) === listType) target = last.id;
    else target = editor.edits.insertPending('list', { listType }, prevNode.id).id;
    editor.tree.move(item.id as TreeID, target as TreeID);
    moved = true;
  }
  return moved;
}

/** Outdents each item into the list around its list; answers whether one moved. */
export function outdentItems(editor: Editor, items: ListItemBlock[]): boolean {
  let moved = false;
  for (const item of outerNested(items)) {
    const node = item.node;
    const listNode = node.parent();
    const parentItem = listNode?.parent();
    const outerList = parentItem?.parent();
    if (!listNode || !parentItem || typeOfNode(parentItem) !== 'list-item' || !outerList) continue;
    const listType = listTypeOf(listNode.data.get('listType'));
    const siblings = listNode.children() ?? [];
    const following = siblings.slice((node.index() ?? 0) + 1);
    if (following.length) {
      const kids = node.children() ?? [];
      const last = kids[kids.length - 1];
      let target: string;
      if (last && typeOfNode(last) === 'list' && listTypeOf(last.data.get('listType')) === listType) target = last.id;
      else target = editor.edits.insertPending('list', { listType }, node.id).id;
      for (const f of following) editor.tree.move(f.id as TreeID, target as TreeID);
    }
    const parentKids = parentItem.children() ?? [];
    const afterList = parentKids.slice((listNode.index() ?? 0) + 1);
    for (const b of afterList) editor.tree.move(b.id as TreeID, node.id as TreeID);
    node.moveAfter(parentItem);
    if ((listNode.children() ?? []).length === 0) editor.tree.delete(listNode.id);
    moved = true;
  }
  return moved;
}

/**
 * Leaves the list: a nested item is outdented; a top-level item becomes a
 * block of `type` after its list, its sub-lists after it, the items that
 * followed it in a new list whose start continues the numbering as it stood,
 * so each item keeps the number it had (the block that left keeps its place).
 */
export function leaveList(editor: Editor, item: ListItemBlock, type = 'paragraph', props: Record<string, unknown> = {}, placeCaret = true): EditorBlock | null {
  const node = item.node;
  const listNode = node.parent();
  if (!listNode) return null;
  const parentItem = listNode.parent();
  if (parentItem && typeOfNode(parentItem) === 'list-item') {
    const record = editor.selection.captureRecord();
    if (outdentItems(editor, [item]) && placeCaret) editor.caret.place(item, 0);
    void record;
    return item;
  }
  const listType = listTypeOf(listNode.data.get('listType'));
  const index = node.index() ?? 0;
  const following = (listNode.children() ?? []).slice(index + 1);
  const subs = (node.children() ?? []).filter((k) => typeOfNode(k) === 'list');
  const others = (node.children() ?? []).filter((k) => typeOfNode(k) !== 'list');
  node.moveAfter(listNode);
  let last: LoroTreeNode = node;
  for (const k of [...subs, ...others]) {
    k.moveAfter(last);
    last = k;
  }
  if (following.length) {
    const oldStart = listType === 'ordered' ? (storedStart(listNode.data.get('start')) ?? 1) : 1;
    const start = oldStart + index + 1;
    const rest = editor.edits.insertPending('list', listType === 'ordered' && start !== 1 ? { listType, start } : { listType }, node.parent()?.id ?? null, (last.index() ?? 0) + 1);
    for (const f of following) editor.tree.move(f.id as TreeID, rest.id as TreeID);
  }
  if ((listNode.children() ?? []).length === 0) editor.tree.delete(listNode.id);
  node.data.delete('checked');
  item.retype(type, props);
  if (placeCaret) editor.caret.place(item, 0);
  return item;
}

/** Replaces a block by a list of `listType` holding one item with its text. */
export function wrapInList(editor: Editor, block: EditorBlock, listType: ListType, options: { start?: number | null; checked?: boolean } = {}): ListItemBlock | null {
  const text = block.textBehaviour as RichTextBehaviour | null;
  const parentId = block.node.parent()?.id ?? null;
  const index = block.node.index() ?? 0;
  const props: Record<string, unknown> = { listType };
  if (listType === 'ordered' && options.start !== undefined && options.start !== null) props.start = options.start;
  const list = editor.edits.insertPending('list', props, parentId, index);
  const item = editor.edits.insertPending('list-item', listType === 'todo' ? { checked: options.checked === true } : {}, list.id) as ListItemBlock;
  if (text) item.text.applyDelta(text.delta);
  moveUid(editor, block, item);
  block.destroy();
  editor.caret.place(item, 0);
  return item;
}

/** `list:convert` on one block. */
export function convertBlock(editor: Editor, block: EditorBlock, listType: string): EditorBlock | null {
  if (!LIST_TYPES.includes(listType as ListType)) return null;
  const type = listType as ListType;
  if (!(block instanceof ListItemBlock)) return wrapInList(editor, block, type);
  const list = block.list;
  if (!list || list.listType === type) return null;
  const offset = block.selection?.from ?? 0;
  const listNode = list.node;
  const setChecked = () => {
    if (type === 'todo') block.node.data.set('checked', false);
    else block.node.data.delete('checked');
  };
  if ((listNode.children() ?? []).length === 1) {
    listNode.data.set('listType', type);
    if (type !== 'ordered') listNode.data.delete('start');
    setChecked();
    editor.caret.place(block, offset);
    return block;
  }
  const old = list.listType;
  const index = block.node.index() ?? 0;
  const after = (listNode.children() ?? []).slice(index + 1);
  const parentId = listNode.parent()?.id ?? null;
  const at = (listNode.index() ?? 0) + 1;
  const mine = editor.edits.insertPending('list', { listType: type }, parentId, at);
  editor.tree.move(block.id as TreeID, mine.id as TreeID);
  if (after.length) {
    const start = (list.start ?? 1) + index + 1;
    const rest = editor.edits.insertPending('list', old === 'ordered' && start !== 1 ? { listType: old, start } : { listType: old }, parentId, at + 1);
    for (const n of after) editor.tree.move(n.id as TreeID, rest.id as TreeID);
  }
  if ((listNode.children() ?? []).length === 0) editor.tree.delete(listNode.id);
  setChecked();
  editor.caret.place(block, offset);
  return block;
}

export { nodeOf, typeOfNode };
