// Block objects mirroring the nodes of the document's movable tree.
import type { LoroDoc, LoroMap, LoroText, LoroTree, LoroTreeNode, TreeID } from 'loro-crdt';
import type { BlockIndex } from './block-index';
import { Observable, ObservableMap } from '../reactive';
import { uidIn } from './uids';

/**
 * The editor as a block sees it: what the base block reads and calls of the editor that
 * made it, so that the base block names no class above it. The face of the core's parts
 * (`EditorFace`) holds it, and the block classes above the core hold their whole `Editor`.
 */
export interface BlockEditor {
  readonly doc: LoroDoc;
  readonly tree: LoroTree;
  readonly index: BlockIndex;
  readonly blocks: { get(id: string): EditorBlock | undefined; set(id: string, block: EditorBlock): unknown };
  readonly children: EditorBlock[];
  /** The mirror of the block tree, which counts each block object made under its type. */
  readonly mirror: { registerByType(block: EditorBlock): void };
  /** Where the block classes make their nodes (each stamped with its uid). */
  readonly edits: { createNode(parentId?: string, index?: number): LoroTreeNode };
  readonly registries: { readonly blockTypes: ReadonlyMap<string, BlockClass>; readonly components: ReadonlyMap<string, unknown> };
  readonly hooks: { entriesAt(name: AscendPoint): readonly { readonly handler: unknown; readonly owner: string }[] };
  readonly host: { readonly view?: { request(block: EditorBlock): void } };
  readonly selection: {
    readonly isCollapsed: boolean;
    readonly anchorBlock: EditorBlock | null;
    setBaseAndExtent(anchorNode: Node, anchorOffset: number, focusNode: Node, focusOffset: number): void;
  };
  readonly wordCounts: { of(id: string): number; textChanged(id: string): void };
  readonly placeholders: { enabled: boolean; show: 'focus' | 'empty'; text: Readonly<Record<string, string | ((block: EditorBlock) => unknown) | false>> };
  readonly composingBlock: EditorBlock | null;
  readonly countWords: (text: string, lang?: string) => number;
  readonly lang: string | undefined;
  readonly stableIds: boolean;
  /** Whether the views draw the blocks' debugging outlines. */
  readonly debugging: boolean;
  commit(options?: { origin?: string }): Promise<void>;
  afterRender(fn: () => void): void;
  warn(...args: unknown[]): void;
}

export interface TextSelection {
  from: number;
  to: number;
  isCollapsed: boolean;
}

export interface DOMPoint {
  node: Node;
  offset: number;
}

/**
 * What the editor core asks of a block's rich text. The rich-text behaviour
 * registers itself under the key `text` of a block's `behaviours`.
 */
export interface TextBehaviour {
  readonly container: LoroText;
  readonly length: number;
  readonly string: string;
  /** The block's own part of the page selection, or null. */
  readonly selection: TextSelection | null;
  insert(offset: number, text: string, attributes?: Record<string, unknown>): void;
  delete(from: number, to: number): void;
  /** Appends the runs of another text (for merges). */
  append(other: TextBehaviour): void;
  getDOMPoint(offset: number): DOMPoint | null;
  /** The text offset of a page point inside the block, or null. */
  offsetOf(node: Node, offset: number): number | null;
  /** Marks of the inserted text [from, from + n) continue only inside a mark. */
  settleMarks?(from: number, n: number): void;
  snapshotRendering?(): void;
  restoreRendering?(): void;
  /** Reads what drawing the text will need, so that a drawing to come does not read it. */
  prepare?(): void;
}

export type BlockClass = typeof EditorBlock;
export type Serializer = (block: EditorBlock, options?: unknown) => unknown;

export interface RequiredParent {
  type: string;
  props: (block: EditorBlock) => Record<string, unknown>;
}

export interface AdjacentSiblings {
  previous: EditorBlock | null;
  next: EditorBlock | null;
  previousNode: LoroTreeNode | null;
  nextNode: LoroTreeNode | null;
}

export interface AscendOptions {
  from?: EditorBlock;
  [key: string]: unknown;
}

/** The hook points a block reaches by `ascend`, asking its parent first. */
export type AscendPoint = 'onSplit' | 'onBeforeMerge';

/** What a parent answers at each point a child ascends to: a split in a list or a toggle makes their next item; no parent answers a merge. */
const PARENT_ANSWERS: Record<AscendPoint, (parent: EditorBlock, arg: unknown, options: AscendOptions) => unknown> = {
  onSplit: (parent, arg, options) => parent.splitChild(arg, options),
  onBeforeMerge: () => false,
};

/**
 * What `load` read of the node whose block it is building, handed to the constructor
 * (its id, the type it chose the class by, the data handle, the parent when the caller
 * knows it):
 * on a book of thousands of blocks each read of the CRDT costs more than its use.
 */
let loading: { node: LoroTreeNode | null; id: string; data: LoroMap | null; type: unknown; parent: EditorBlock | null | undefined } | null = null;

export class EditorBlock extends Observable {
  static htmlRules?: unknown;
  static fromHTML?: unknown;
  static htmlSiblings?: unknown;
  static markdownRules?: unknown;
  static fromMarkdown?: unknown;
  static toMarkdown?: unknown;
  static toHtml?: unknown;
  static placeholder?: string | ((block: EditorBlock) => unknown);
  /** Whether the words of the block's own text count (text blocks; not a region's title). */
  static countsText = false;

  readonly editor: BlockEditor;
  readonly id: string;
  readonly type: string;
  readonly serializers = new ObservableMap<string, Serializer>();
  readonly behaviours = new ObservableMap<string, unknown>();
  splitsOnEnter = true;
  transformsEnabled = true;
  marksEnabled = true;
  isolatesSelection = false;
  pastesAsPlainText = false;

  #selected = false;
  #isSelectionStart = false;
  #isSelectionEnd = false;
  #parent: ContainerLike | null = null;
  #node: LoroTreeNode | null = null;
  #data: LoroMap | null = null;
  #index = 0;
  #element: HTMLElement | null = null;

  constructor(editor: BlockEditor, node: LoroTreeNode | null) {
    super();
    this.editor = editor;
    // Loaded by `load` or `make`: what they read of the node is not read again.
    const loaded = loading && (loading.node === node || (node === null && loading.node === null)) ? loading : null;
    this.#node = node;
    this.id = loaded ? loaded.id : node!.id;
    if (loaded?.data) this.#data = loaded.data;
    const type = loaded ? loaded.type : this.data.get('type');
    this.type = typeof type === 'string' && type !== '' ? type : 'block';
    editor.blocks.set(this.id, this);
    editor.mirror.registerByType(this);
    if (loaded?.parent !== undefined) {
      this.#parent = (loaded.parent as unknown as ContainerLike) ?? null;
    } else {
      const parentId = this.node.parent()?.id;
      const parent = parentId ? editor.blocks.get(parentId) : undefined;
      this.#parent = (parent as unknown as ContainerLike) ?? null;
    }
  }

  /** Builds the block object of the class registered for the node's type. */
  static load(editor: BlockEditor, node: LoroTreeNode, parent?: EditorBlock | null, id: string = node.id): EditorBlock {
    const data = node.data;
    const type = data.get('type');
    const Class = (typeof type === 'string' && editor.registries.blockTypes.get(type)) || EditorBlock;
    loading = { node, id, data, type, parent };
    try {
      return new Class(editor, node);
    } finally {
      loading = null;
    }
  }

  /**
   * Builds the block of a mirrored node from what the editor's index knows of it (its
   * id, type and parent): nothing is read of the node until the block uses it.
   */
  static make(editor: BlockEditor, id: string, type: string, parent: EditorBlock | null): EditorBlock {
    const Class = editor.registries.blockTypes.get(type) || EditorBlock;
    loading = { node: null, id, data: null, type, parent };
    try {
      return new Class(editor, null);
    } finally {
      loading = null;
    }
  }

  /** Creates a tree node with this type and loads it; no commit. */
  static create(
    editor: BlockEditor,
    type: string,
    _props?: Record<string, unknown>,
    parentId?: string | null,
    index?: number,
  ): EditorBlock {
    const node = editor.edits.createNode(parentId ?? undefined, index);
    node.data.set('type', type);
    return this.load(editor, node);
  }

  /** The block's tree node, found when first used. */
  get node(): LoroTreeNode {
    return (this.#node ??= this.editor.tree.getNodeByID(this.id as TreeID)!);
  }
  set node(node: LoroTreeNode) {
    this.#node = node;
  }

  /**
   * The node's data map; one handle kept for the block's life (each read of `node.data`
   * makes a new one), taken by its container id so that the tree need not be read.
   */
  get data(): LoroMap {
    return (this.#data ??= this.#node ? this.#node.data : (this.editor.doc.getContainerById(`cid:${this.id}:Map` as never) as LoroMap | undefined) ?? this.node.data);
  }
  get isDeleted(): boolean {
    // The index follows every committed change; with changes pending, the tree answers.
    const editor = this.editor;
    if (editor.index?.has(this.id) && editor.doc.getPendingTxnLength() === 0) return false;
    try {
      return this.node.isDeleted();
    } catch {
      return true;
    }
  }

  get selected() {
    return this.#selected;
  }
  set selected(v: boolean) {
    if (v !== this.#selected) {
      this.#selected = v;
      this.notify('selected');
    }
  }
  get isSelectionStart() {
    return this.#isSelectionStart;
  }
  set isSelectionStart(v: boolean) {
    if (v !== this.#isSelectionStart) {
      this.#isSelectionStart = v;
      this.notify('isSelectionStart');
    }
  }
  get isSelectionEnd() {
    return this.#isSelectionEnd;
  }
  set isSelectionEnd(v: boolean) {
    if (v !== this.#isSelectionEnd) {
      this.#isSelectionEnd = v;
      this.notify('isSelectionEnd');
    }
  }
  get isIntermediate(): boolean {
    return this.selected && !this.isSelectionStart && !this.isSelectionEnd;
  }
  get parent(): ContainerLike | null {
    return this.#parent;
  }
  set parent(p: ContainerLike | null) {
    if (p !== this.#parent) {
      this.#parent = p;
      this.notify('parent');
    }
  }
  get index(): number {
    return this.#index;
  }
  set index(i: number) {
    if (i !== this.#index) {
      this.#index = i;
      this.notify('index');
    }
  }
  /**
   * The block's element. A block that waits off the page (far from the view) is drawn
   * first, so every caller finds the block on the page; `drawnElement` does not draw.
   */
  get element(): HTMLElement | null {
    if (!this.#element) this.editor.host.view?.request(this);
    return this.#element;
  }
  /** The element when the block is drawn, else null (nothing is drawn to answer). */
  get drawnElement(): HTMLElement | null {
    return this.#element;
  }
  set element(e: HTMLElement | null) {
    if (e !== this.#element) {
      this.#element = e;
      this.notify('element');
    }
  }

  get textBehaviour(): TextBehaviour | null {
    return (this.behaviours.get('text') as TextBehaviour | undefined) ?? null;
  }
  get selection(): TextSelection | null {
    return this.textBehaviour?.selection ?? null;
  }
  get positions(): number {
    const t = this.textBehaviour;
    return t ? t.length + 1 : 0;
  }
  /** The words of the block and of everything below it, as the editor keeps them. */
  get wordCount(): number {
    const editor = this.editor;
    if (!editor.index.has(this.id)) return this.#ownWords();
    // A change of this editor's not committed yet is counted already (the tree's events
    // tell of committed ones).
    if ((this.constructor as typeof EditorBlock).countsText && this.textBehaviour) editor.wordCounts.textChanged(this.id);
    return editor.wordCounts.of(this.id);
  }

  /** The words of the block's own text, for a block the editor does not mirror yet. */
  #ownWords(): number {
    const t = (this.constructor as typeof EditorBlock).countsText ? this.textBehaviour : null;
    let n = t ? this.editor.countWords(t.string, this.editor.lang) : 0;
    for (const child of (this as unknown as { children?: EditorBlock[] }).children ?? []) n += child.wordCount || 0;
    return n;
  }
  get previous(): EditorBlock | null {
    return this.parent ? (this.parent.children[this.index - 1] ?? null) : null;
  }
  get next(): EditorBlock | null {
    return this.parent ? (this.parent.children[this.index + 1] ?? null) : null;
  }
  get parents(): ContainerLike[] {
    const out: ContainerLike[] = [];
    for (let p = this.parent; p; p = p.parent) out.push(p);
    return out;
  }
  get component(): unknown {
    return this.editor.registries.components.get(this.type) ?? null;
  }
  get uid(): string | undefined {
    // Through the block's one data handle: `node.data` would make a new handle at each read.
    try {
      return uidIn(this.data);
    } catch {
      return undefined;
    }
  }
  get hidesChildren(): boolean {
    return false;
  }
  get requiredParent(): RequiredParent | null {
    return null;
  }
  get adoptsPastedTypes(): boolean {
    return false;
  }

  get placeholder(): string {
    const config = this.editor.placeholders;
    const text = this.textBehaviour;
    if (!config.enabled || !text || text.length > 0 || this.editor.composingBlock === this) return '';
    if (config.show === 'focus') {
      const sel = this.editor.selection;
      if (!sel.isCollapsed || sel.anchorBlock !== this) return '';
    }
    let entry: unknown;
    if (Object.prototype.hasOwnProperty.call(config.text, this.type)) entry = config.text[this.type];
    else entry = (this.constructor as typeof EditorBlock).placeholder;
    if (typeof entry === 'function') entry = entry(this);
    return typeof entry === 'string' ? entry : '';
  }

  retype(type: string, props: Record<string, unknown> = {}): void {
    this.data.set('type', type);
    for (const [k, v] of Object.entries(props)) this.data.set(k, v as never);
  }

  transformTo(type: string, props?: Record<string, unknown>): Promise<void> {
    this.retype(type, props);
    return this.commit();
  }

  destroy(): void {
    if (!this.isDeleted) this.editor.tree.delete(this.id as TreeID);
  }

  commit(): Promise<void> {
    return this.editor.commit();
  }

  /** Takes in another block's content (a text block appends its text); answers whether it did. */
  absorbs(_other: EditorBlock): boolean {
    this.editor.warn('Not implemented: check if block');
    return false;
  }

  mergeWith(other: EditorBlock): boolean {
    if (!this.absorbs(other)) return false;
    other.destroy();
    return true;
  }

  /** Merges two blocks; with `into` the other block is the one kept. */
  consume(other: EditorBlock, direction?: 'into' | string): EditorBlock {
    const keeper = direction === 'into' ? other : this;
    const absorbed = direction === 'into' ? this : other;
    const took = keeper.absorbs(absorbed);
    const kids = (absorbed as unknown as ContainerLike).children;
    if (kids?.length) {
      const keeperC = keeper as unknown as ContainerLike;
      if (took && typeof keeperC.adoptChildren === 'function') keeperC.adoptChildren([...kids]);
      else for (const child of [...kids].reverse()) child.node.moveAfter(keeper.node);
    }
    if (took) {
      if (!absorbed.isDeleted) absorbed.destroy();
    } else if (!absorbed.isDeleted) absorbed.node.moveAfter(keeper.node);
    return keeper;
  }

  #descend(p: (b: EditorBlock) => boolean, includeSelf: boolean): EditorBlock | null {
    if (includeSelf && p(this)) return this;
    const kids = (this as unknown as ContainerLike).children;
    if (!kids || this.hidesChildren) return null;
    for (const child of kids) {
      const hit = child.#descend(p, true);
      if (hit) return hit;
    }
    return null;
  }

  #siblings(): readonly EditorBlock[] {
    return this.parent ? this.parent.children : this.editor.children;
  }

  /** The block's place among its siblings, by its kept index (a search would make every sibling before it). */
  #placeIn(sibs: readonly EditorBlock[]): number {
    const i = this.index;
    return i >= 0 && i < sibs.length && sibs[i] === this ? i : sibs.indexOf(this);
  }

  findForward(p: (b: EditorBlock) => boolean): EditorBlock | null {
    const inner = this.#descend(p, false);
    if (inner) return inner;
    for (let b: EditorBlock | null = this; b; b = b.parent as EditorBlock | null) {
      const sibs = b.#siblings();
      for (let i = b.#placeIn(sibs) + 1; i < sibs.length; i++) {
        const hit = sibs[i].#descend(p, true);
        if (hit) return hit;
      }
    }
    return null;
  }

  findLastDescendant(p: (b: EditorBlock) => boolean): EditorBlock | null {
    const kids = (this as unknown as ContainerLike).children;
    if (!kids || this.hidesChildren) return null;
    for (let i = kids.length - 1; i >= 0; i--) {
      const deep = kids[i].findLastDescendant(p);
      if (deep) return deep;
      if (p(kids[i])) return kids[i];
    }
    return null;
  }

  findBackward(p: (b: EditorBlock) => boolean): EditorBlock | null {
    for (let b: EditorBlock | null = this; b; b = b.parent as EditorBlock | null) {
      const sibs = b.#siblings();
      for (let i = b.#placeIn(sibs) - 1; i >= 0; i--) {
        const deep = sibs[i].findLastDescendant(p);
        if (deep) return deep;
        if (p(sibs[i])) return sibs[i];
      }
      const parent = b.parent as EditorBlock | null;
      if (parent && p(parent)) return parent;
    }
    return null;
  }

  getAdjacentSiblings(): AdjacentSiblings {
    const none = { previous: null, next: null, previousNode: null, nextNode: null };
    const index = this.node.index();
    if (index === undefined) return none;
    const parent = this.node.parent();
    const nodes = parent ? (parent.children() ?? []) : this.editor.tree.roots();
    const previousNode = nodes[index - 1] ?? null;
    const nextNode = nodes[index + 1] ?? null;
    return {
      previousNode,
      nextNode,
      previous: previousNode ? (this.editor.blocks.get(previousNode.id) ?? null) : null,
      next: nextNode ? (this.editor.blocks.get(nextNode.id) ?? null) : null,
    };
  }

  resolveOffset(offset: number): { block: EditorBlock; offset: number } | null {
    return { block: this, offset };
  }

  /** Places the page selection in this block after the next render. */
  focus(
    range: { start?: number; offset?: number; end?: number; to?: number } = {},
    noApply = false,
  ): { start: DOMPoint | null; end: DOMPoint | null; options: { startOffset: number; endOffset: number } } {
    const startOffset = range.start ?? range.offset ?? this.selection?.from ?? 0;
    const endOffset = range.end ?? range.to ?? (range.offset !== undefined ? range.offset : (this.selection?.to ?? startOffset));
    const start = this.getDOMPoint(startOffset);
    const end = this.getDOMPoint(endOffset);
    if (!noApply) {
      this.editor.afterRender(() => {
        const s = this.getDOMPoint(startOffset);
        const e = this.getDOMPoint(endOffset);
        if (s && e) this.editor.selection.setBaseAndExtent(s.node, s.offset, e.node, e.offset);
      });
    }
    return { start, end, options: { startOffset, endOffset } };
  }

  /**
   * What this block answers when a child of its own splits (Enter in a list's item): the
   * block made, or false to leave it to the hooks.
   */
  splitChild(_arg: unknown, _options: AscendOptions): unknown {
    return false;
  }

  /**
   * Asks the parent first, then the hooks of `point` that this block's own type
   * registered, then the others; answers the first truthy answer, else false.
   */
  ascend(point: AscendPoint, arg?: unknown, options: AscendOptions = {}): unknown {
    const parent = this.parent;
    const fromParent = parent ? PARENT_ANSWERS[point](parent, arg, { ...options, from: this }) : false;
    if (fromParent) return fromParent;
    const entries = this.editor.hooks.entriesAt(point);
    const own = entries.filter((e) => e.owner === this.type);
    const others = entries.filter((e) => e.owner !== this.type);
    for (const { handler } of [...own, ...others]) {
      const answer = (handler as (editor: BlockEditor, block: EditorBlock, arg: unknown, options: AscendOptions) => unknown)(this.editor, this, arg, options);
      if (answer) return answer;
    }
    return false;
  }

  serialize(format: string, options?: unknown): unknown {
    const fn = this.serializers.get(format);
    if (!fn) {
      this.editor.warn(`No serializer found for format "${format}" on block type "${this.type}"`);
      return null;
    }
    const result = fn(this, options);
    if (format === 'json' && this.editor.stableIds && result && typeof result === 'object') {
      const uid = this.uid;
      if (uid) (result as Record<string, unknown>).uid = uid;
    }
    return result;
  }

  acceptPaste(_blocks: unknown[], _options: { offset?: number } = {}): unknown {
    return null;
  }
  dragRange(): EditorBlock[] {
    return [this];
  }
  beforeinput(_event: InputEvent): unknown {
    return undefined;
  }
  keydown(_event: KeyboardEvent): unknown {
    return undefined;
  }
  insert(_offset: number, _text: string): void {
    this.editor.warn('Not implemented: insert text');
  }
  delete(): void {
    this.editor.warn('Not implemented: delete block');
  }
  split(_offset: number): EditorBlock | null {
    this.editor.warn('Not implemented: split block');
    return null;
  }
  getDOMPoint(offset: number): DOMPoint | null {
    const t = this.textBehaviour;
    if (t) return t.getDOMPoint(offset);
    this.editor.warn('getDOMPoint not implemented for block');
    return null;
  }
  /** Called when the editor drops this object (its node was retyped); releases subscriptions. */
  dispose(): void {}

  clearSelection(): void {
    this.selected = false;
    this.isSelectionStart = false;
    this.isSelectionEnd = false;
  }
}

/** The part of `ContainerBlock` the core and other modules rely on. */
export interface ContainerLike extends EditorBlock {
  readonly children: EditorBlock[];
  adoptChildren(blocks: EditorBlock[], index?: number): void;
  updateChildren(changedIds?: Set<string> | null): void;
  /** The children's count is taken again at the next read. */
  forgetWordCount(): void;
}
