// The editor's core: one CRDT document, the mirror of its block tree, the block
// registry and extensions, undo, selection, commands and the event bus.
// Every change of the document goes through `commit`. The block classes and the
// features over the core (input, clipboard, drag, links) are handed to it at
// construction (`EditorParts`): `ui/editor/editor.ts` makes the editor hosts use.
import { LoroDoc, LoroMap, LoroTree, LoroTreeNode, UndoManager, type TreeID, type LoroEventBatch, type VersionVector } from 'loro-crdt';
import type { EditorBlock, BlockClass } from '../blocks/block';
import type { ContainerBlock } from '../blocks/container';
import { normalizePlaceholders, type PlaceholderConfig, type PlaceholderOption } from './placeholder';
import { UidIndex, UID_PREFIX, compareNodeIds, repairTreeUids, resolveUids, soundUidIndex, uidIn, uidOf } from './uids';
import type { CommandConfirmation } from '../commands/confirm';
import { CommandRegistry } from './command-registry';
import type { ClipboardBlock } from '../text/clipboard';
import type { CrdtTextStyle, Extension, HookHandler, InputRule, PasteFileHandler, PasteInterpreter, EditorSerializer } from '../extension';
import { Pulse, type PulseEvent } from '../pulse';
import { Observable, ObservableMap, ObservableSet } from '../reactive';
import { EditorSelection } from './selection';
import type { SelectionRecord } from './selection-records';
import { segmenterWordCount } from '../text/words';
import { commitChanges, commitSilently, followDocument } from './commit';
import { BlockIndex, TOP, dataOf, nodeOfData, typeIn } from './block-index';
import { WordCounts } from './word-counts';
import { idsOf, lazyBlocks, madeIn, resolveAcross, sameIds, type ListMove } from './lazy-list';
import { savedIndexFits, type SavedIndex } from './saved-index';
import { treeChangesSince, type TreeChanges } from './history';
import { microtaskScheduler, type Scheduler } from './schedule';
import { UndoSteps } from './undo-steps';
import { installCore, installExtensions } from './install';
import { builtInSerializers } from './serializers';
import { importFragment, importJSON, importMarkdown, type Fragment } from './imports';
import type { DataLike, PastedData } from '../clipboard/clipboard';
import type { DropTarget, Fragment as ClipboardFragment } from '../clipboard/insert';
import type { DragSource } from '../dnd/drag';
import type { BlockFactory, ConfirmOptions, EditorFeatures, EditorParts } from './parts';
import { normalizeTab, type TabMode } from './tab';

/** Whether blocks of a class count the words of their own text (a region's title does not). */
function countsText(Class: unknown): boolean {
  return typeof Class === 'function' && (Class as { countsText?: unknown }).countsText === true;
}

/**
 * The editor's made block objects by id. `get` makes the block of a node the editor
 * mirrors when it does not exist yet (every caller finds every block), `peek` does not;
 * `has` answers for made and mirrored nodes alike.
 */
export class BlockMap extends ObservableMap<string, EditorBlock> {
  readonly #make: (id: string) => EditorBlock | undefined;
  readonly #mirrored: (id: string) => boolean;
  constructor(make: (id: string) => EditorBlock | undefined, mirrored: (id: string) => boolean) {
    super();
    this.#make = make;
    this.#mirrored = mirrored;
  }
  override get(id: string): EditorBlock | undefined {
    return super.get(id) ?? this.#make(id);
  }
  peek(id: string): EditorBlock | undefined {
    return super.get(id);
  }
  override has(id: string): boolean {
    return super.has(id) || this.#mirrored(id);
  }
}

export const BREAK: unique symbol = Symbol('kelto.BREAK');
export const CONTINUE: unique symbol = Symbol('kelto.CONTINUE');

export const DEFAULT_TAB_HINT = 'Press Escape then Tab to leave the editor';
const LANG_TAG = /^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{2,8})*$/;
/** The nodes an opening reads at once (in steps of sixteen): a longer document's rest waits. */
const OPENING_READS = 32;
/** The origin of the commits that repair uids. */
const UID_ORIGIN = 'kelto:silent:uids';

export interface EditorOptions {
  snapshot?: Uint8Array;
  /**
   * A document to edit, taken over as it is instead of importing `snapshot` into a new
   * one (it saves decoding a document the caller has just read); nothing else writes to it.
   */
  doc?: LoroDoc;
  extensions?: Extension[];
  files?: unknown;
  placeholders?: PlaceholderOption;
  spellcheck?: boolean;
  lang?: string;
  countWords?: (text: string, lang?: string) => number;
  readonly?: boolean;
  stableIds?: boolean;
  /**
   * With `stableIds`: the uid index of the document opened, from a caller that has just
   * checked that every live node holds a uid of its own (`soundUidIndex`). The
   * whole-document repair is then skipped, and the index is used as it is.
   */
  verifiedUids?: UidIndex;
  /**
   * What an earlier editor knew of this document's tree at the version the index names:
   * the editor takes its structure, types, words and uids from it instead of reading
   * every node, and follows what changed after that version from `since` (the events of
   * those changes, in order) or, without it, from the document's history (`version`: the
   * index's version as the document's version vector then, when the caller took it).
   * The editor takes the index's maps over: it is the caller's no more.
   */
  saved?: { index: SavedIndex; since?: readonly LoroEventBatch[]; version?: VersionVector };
  tabDefault?: TabMode;
  tab?: TabMode;
  tabHint?: string | false;
  commandConfirm?: ConfirmOptions;
  keymap?: Record<string, unknown>;
  platform?: 'mac' | 'other';
  /** How "after the next render" is scheduled; views that draw in frames pass theirs. */
  scheduler?: Scheduler;
  /** Opens a link outside the page (a click with the command key held, or in a read-only editor). */
  openLink?: (href: string) => void;
}

export interface EditorSystem {
  start?(): void;
  stop?(): void;
}

export class Editor extends Observable {
  static readonly BREAK = BREAK;
  static readonly CONTINUE = CONTINUE;
  readonly BREAK = BREAK;
  readonly CONTINUE = CONTINUE;

  readonly doc: LoroDoc;
  readonly tree: LoroTree;
  readonly content: LoroMap;
  readonly registry = new ObservableMap<string, BlockClass>();
  defaultBlockType: string | null = null;
  readonly components = new ObservableMap<string, unknown>();
  /**
   * Every block object made so far, by id. Blocks are made when first asked for: `get`
   * makes the block of a node the editor mirrors; `peek` answers only made ones.
   */
  readonly blocks: BlockMap;
  /** The block tree as ids, kept in step with the tree: the structure without a block object each. */
  readonly index: BlockIndex;
  /** The words of every block, kept between changes. */
  readonly wordCounts: WordCounts;
  /**
   * Values of a node's data that the saved index keeps beside its type, by data key, for
   * the part that reads them to take at the next opening (`savedDetail`) instead of
   * reading every node: each answers a node's current value, undefined when not read.
   */
  readonly indexDetails = new Map<string, (id: string) => string | undefined>();
  /** Those values as the saved index the editor opened with held them, less every node whose data changed since. */
  #savedDetails: Map<string, Map<string, string>> | null = null;
  /** Counts the changes of the tree's structure the editor followed (a cache of what depends on it compares it). */
  structureVersion = 0;
  readonly blocksByType = new ObservableMap<string, ObservableSet<EditorBlock>>();
  readonly systems = new ObservableMap<string, EditorSystem>();
  readonly hooks = new Map<string, HookHandler[]>();
  readonly hookOwners = new Map<HookHandler, string>();
  readonly inputRules: InputRule[] = [];
  readonly slashCommands: unknown[] = [];
  readonly serializers = new Map<string, EditorSerializer>();
  readonly pasteInterpreters: PasteInterpreter[] = [];
  readonly pasteFileHandlers: PasteFileHandler[] = [];
  /** Mark names whose text styles the extensions configured. */
  readonly markNames = new Set<string>();
  readonly selection: EditorSelection;
  readonly undoManager: UndoManager;
  readonly extensions: Extension[];
  readonly fileConfig: unknown;
  readonly commands: CommandRegistry;
  readonly commandConfirm: CommandConfirmation;
  readonly pulse = new Pulse();
  #countWords: (text: string, lang?: string) => number = segmenterWordCount;
  /** The word counter of every block; setting another counts the document again. */
  get countWords(): (text: string, lang?: string) => number {
    return this.#countWords;
  }
  set countWords(fn: (text: string, lang?: string) => number) {
    this.#countWords = fn;
    (this.wordCounts as WordCounts | undefined)?.reset();
  }
  readonly stableIds: boolean;
  /** Whether the tree came from a saved index (`saved` given, and fitting the document), not from reading it. */
  readonly fromSavedIndex: boolean;
  tabWayOut = false;
  composing = false;
  tabDefault: TabMode = 'focus';
  scheduler: Scheduler;
  /** Text styles configured on the document (mark name to style). */
  textStyles: Record<string, CrdtTextStyle> = {};
  /** Set by a host whose web view leaves the modifier keys out of drag events: the keys held at the drop. */
  dragModifiers?: () => { alt: boolean; ctrl: boolean } | null;
  /** Opens a link outside the page; links open nothing without it. */
  openLink?: (href: string) => void;
  /** Set by the view: keeps the caret visible at the next frame. */
  revealCaret?: () => void;
  /** Set by the view: renders pending changes at once. */
  flushView?: () => void;
  /** Set by the view: draws a made block that waits off the page, so that it has an element. */
  requestView?: (block: EditorBlock) => void;
  /** Set by the view: calls `fn` whenever it drew more of the document (what decorates blocks on the page does it again). */
  onDrawn?: (fn: () => void) => () => void;
  /** Set by the view: draws at once what waits off the page within the view (after a jump). */
  fillView?: (anchor?: Element | null) => void;
  /** Set by the view: makes up at once for heights that changed above the view since its last frame (before the view is read). */
  keepPlace?: () => void;
  /**
   * The block a view drawing the document for the first time shows (the caret an opening
   * puts back): it draws the part of the document holding it, and the rest as it nears.
   */
  firstView: string | null = null;
  /** Set by the asset system: the asset table of exported blocks. */
  assetTable?: (blocks: unknown[]) => Record<string, unknown> | undefined;
  /** Set by the asset system: adopts the file references of incoming blocks, with the table of their bytes. */
  adoptFileReferences?: (blocks: ClipboardBlock[], table?: Record<string, unknown> | null) => ClipboardBlock[];
  /** Set by the asset system: remote media of pasted content, fetched when the editor is configured to. */
  requestRemote?: (blocks: ClipboardBlock[]) => ClipboardBlock[];
  /** Set by the asset system: resolves when no upload or read is running. */
  whenAssetsIdle?: () => Promise<void>;
  /**
   * Set by a host whose web view hands the page a cleaned or empty paste: the paste's
   * forms as the desktop's clipboard holds them, from the ones the event gave.
   */
  pasteSource?: (given: PastedData) => Promise<DataLike>;

  #placeholders: PlaceholderConfig = normalizePlaceholders(true);
  #spellcheck = true;
  #lang: string | undefined;
  #readonly = false;
  #tab: TabMode = 'focus';
  #tabHint: string | false = DEFAULT_TAB_HINT;
  #storedMarks: Record<string, boolean> | null = null;
  #debugging = false;
  #children: EditorBlock[] = [];
  #composingBlock: EditorBlock | null = null;
  #uidIndex: UidIndex | null = null;
  readonly #texts = new Map<string, () => void>();
  readonly #data = new Map<string, Set<(keys: string[]) => void>>();
  /** The check of every uid an opening left for later: the nodes to read, how far, the uids seen. */
  #uidCheck: { ids: string[] | null; at: number; seen: Set<string>; sound: boolean } | null = null;
  #tracked: (() => void)[] = [];
  #internals: Readonly<Record<string, unknown>> | null = null;
  #unsubscribe: (() => void) | null = null;
  #unfollowDocument: () => void;
  readonly #blockFactory: BlockFactory;
  readonly #features: EditorFeatures;
  #trailingRun = false;
  #dropTarget: DropTarget | null = null;
  #afterCommit: (() => void)[] = [];
  #stopAfterCommit: (() => void) | null = null;
  readonly undo$: UndoSteps;

  /** `parts`: the block classes and the features, from the layer above the core. */
  constructor(options: EditorOptions, parts: EditorParts) {
    super();
    this.#blockFactory = parts.blocks;
    this.#features = parts.features;
    this.blocks = new BlockMap((id) => (this.index?.has(id) ? this.#make(id) : undefined), (id) => !!this.index?.has(id));
    this.scheduler = options.scheduler ?? microtaskScheduler;
    this.doc = options.doc ?? new LoroDoc();
    if (options.snapshot && !options.doc) this.doc.import(options.snapshot);
    this.selection = new EditorSelection(this);
    this.tree = this.doc.getTree('blocks');
    this.content = this.doc.getMap('content');
    this.undo$ = new UndoSteps(this);
    this.undoManager = this.undo$.manager;
    this.#unfollowDocument = followDocument(this);

    this.extensions = options.extensions ?? [];
    this.fileConfig = options.files;
    if (typeof options.openLink === 'function') this.openLink = options.openLink;
    this.#placeholders = normalizePlaceholders(options.placeholders);
    if (options.spellcheck === false) this.#spellcheck = false;
    if (options.lang !== undefined) this.lang = options.lang;
    if (options.countWords !== undefined) {
      if (typeof options.countWords === 'function') this.countWords = options.countWords;
      else this.warn(`Ignoring invalid "countWords" (not a function): ${String(options.countWords)}`);
    }
    this.#readonly = options.readonly === true;
    this.stableIds = options.stableIds === true;
    // Most documents are sound: the uids are read as the blocks load (each node's data is
    // read once), and the repair (with its look-ups of every holder) runs only for a
    // document that needs it.
    let checking = this.stableIds && !options.verifiedUids;

    this.tabDefault = normalizeTab(options.tabDefault, 'focus', (m) => this.warn(m));
    this.#tab = normalizeTab(options.tab, this.tabDefault, (m) => this.warn(m));
    if (typeof options.tabHint === 'string' || options.tabHint === false) this.#tabHint = options.tabHint;

    this.commandConfirm = parts.confirmation(this, options.commandConfirm ?? {});
    this.systems.set('command-confirm', { start: () => this.commandConfirm.start(), stop: () => this.commandConfirm.stop() });
    this.commands = new CommandRegistry(this, { keymap: options.keymap, platform: options.platform });

    for (const [format, fn] of Object.entries(builtInSerializers)) this.serializers.set(format, fn);
    installCore(this, parts.commands);
    installExtensions(this, this.extensions);
    this.commands.checkKeymap();

    const kinds = { isContainer: (type: string) => this.#blockFactory.isContainer(this.registry.get(type)) };
    const saved = options.saved && savedIndexFits(options.saved.index, this.doc, kinds) ? options.saved : null;
    let since: Set<string> | null = null;
    this.fromSavedIndex = saved !== null;
    if (saved) {
      // The tree as it was written down, brought up to date with what came in since.
      this.index = BlockIndex.fromSaved(this.doc, kinds, saved.index);
      if (saved.index.details?.size) this.#savedDetails = saved.index.details;
      if (this.stableIds && !options.verifiedUids && saved.index.sound) {
        const uids = new UidIndex(true);
        for (const [uid, id] of saved.index.uids) uids.add(uid, id);
        this.#uidIndex = uids;
        checking = false;
      }
    } else {
      // The ids of the top level now; the types (and the uids' check) as they are asked
      // for, by `finishLater`, or below for a short document.
      if (this.stableIds) this.#uidIndex = options.verifiedUids ?? new UidIndex(true);
      this.index = BlockIndex.later(this.doc, kinds);
      if (checking) this.#uidCheck = { ids: null, at: 0, seen: new Set(), sound: true };
    }
    this.wordCounts = new WordCounts({
      index: this.index,
      countsText: (type) => countsText(this.registry.get(type)),
      textOf: (id) => this.#textOf(id),
      count: (text) => this.countWords(text, this.#lang),
    });
    if (saved) {
      this.wordCounts.seed(saved.index.words);
      since = saved.since ? this.#catchUp(saved.since) : this.#catchUpFrom(treeChangesSince(this.doc, saved.version ?? saved.index.at));
    }
    this.#children = this.#listOf(TOP);
    if (checking && saved) this.#checkAllUids();
    // A short document is read whole now (its uids checked, and repaired, at once); a
    // long one's rest waits for its first use or for `finishLater`. A top level longer
    // than the opening's reads waits whole: what is drawn first reads its own nodes.
    let reads = OPENING_READS;
    if (this.index.knownChildIds(TOP).length <= OPENING_READS * 16) this.finishLater(() => --reads > 0);
    if (since?.size && this.#uidIndex) this.#repairUidsOf(since);
    const onTree = (batch: LoroEventBatch) => this.#onTreeEvent(batch);
    this.#unsubscribe = this.tree.subscribe(onTree);
    for (const h of this.hooks.get('onInit') ?? []) h(this);
  }

  // ---- observable settings -------------------------------------------------

  get placeholders(): PlaceholderConfig {
    return this.#placeholders;
  }
  set placeholders(v: PlaceholderConfig | PlaceholderOption) {
    this.#placeholders = normalizePlaceholders(v as PlaceholderOption);
    this.notify('placeholders');
  }
  get spellcheck() {
    return this.#spellcheck;
  }
  set spellcheck(v: boolean) {
    this.#spellcheck = v !== false;
    this.notify('spellcheck');
  }
  get lang(): string | undefined {
    return this.#lang;
  }
  set lang(v: string | undefined) {
    if (v === undefined || v === null || v === '') this.#lang = undefined;
    else if (typeof v === 'string' && LANG_TAG.test(v)) this.#lang = v;
    else {
      this.warn(`Ignoring invalid "lang" (not a BCP 47 tag): ${String(v)}`);
      return;
    }
    (this.wordCounts as WordCounts | undefined)?.reset();
    this.notify('lang');
  }
  get readonly() {
    return this.#readonly;
  }
  set readonly(v: boolean) {
    this.#readonly = Boolean(v);
    if (this.#readonly) this.commandConfirm.cancel('readonly');
    this.notify('readonly');
  }
  get tab(): TabMode {
    return this.#tab;
  }
  set tab(v: TabMode) {
    this.#tab = normalizeTab(v, this.tabDefault, (m) => this.warn(m));
    this.notify('tab');
  }
  get tabHint(): string | false {
    return this.#tabHint;
  }
  set tabHint(v: string | false) {
    this.#tabHint = v;
    this.notify('tabHint');
  }
  get tabDescription(): string | undefined {
    return !this.readonly && this.tab !== 'focus' && this.tabHint ? this.tabHint : undefined;
  }
  get storedMarks() {
    return this.#storedMarks;
  }
  set storedMarks(v: Record<string, boolean> | null) {
    this.#storedMarks = v;
    this.notify('storedMarks');
  }
  get debugging() {
    return this.#debugging;
  }
  set debugging(v: boolean) {
    this.#debugging = Boolean(v);
    this.notify('debugging');
  }
  get composingBlock(): EditorBlock | null {
    return this.#composingBlock;
  }
  set composingBlock(b: EditorBlock | null) {
    this.#composingBlock = b;
    this.notify('composingBlock');
  }
  get children(): EditorBlock[] {
    return this.#children;
  }
  /** Where a drag would drop now (the views draw the drop indicator from it), or null. */
  get dropTarget(): DropTarget | null {
    return this.#dropTarget;
  }
  setDropTarget(target: DropTarget | null): void {
    if (target === this.#dropTarget) return;
    this.#dropTarget = target;
    this.notify('dropTarget');
  }
  get positions(): number {
    return this.#children.reduce((n, b) => n + b.positions, 0);
  }
  get isEmpty(): boolean {
    return this.#children.length === 0;
  }
  get lastVisibleBlock(): EditorBlock | null {
    let b: EditorBlock | undefined = this.#children[this.#children.length - 1];
    while (b) {
      const kids: EditorBlock[] | undefined = (b as ContainerBlock).children;
      if (!kids?.length || b.hidesChildren) break;
      b = kids[kids.length - 1];
    }
    return b ?? null;
  }
  get pendingCommand() {
    return this.commandConfirm.pending;
  }
  get commandAnnouncement() {
    return this.commandConfirm.announcement;
  }
  cancelPendingCommand(): void {
    this.commandConfirm.cancel('api');
  }
  pendingCommandOn(target: unknown): boolean {
    return this.commandConfirm.pendingOn(target);
  }

  // ---- the block tree ------------------------------------------------------

  /** Every node made by the editor is made here, so it gets its uid. */
  createNode(parentId?: string, index?: number): LoroTreeNode {
    const node = this.tree.createNode(parentId as TreeID | undefined, index);
    if (this.#uidIndex) {
      const uid = UID_PREFIX + node.id;
      node.data.set('uid', uid);
      this.#uidIndex.add(uid, node.id);
    }
    return node;
  }

  registerByType(block: EditorBlock): void {
    let set = this.blocksByType.get(block.type);
    if (!set) this.blocksByType.set(block.type, (set = new ObservableSet()));
    set.add(block);
  }

  #forget(block: EditorBlock): void {
    if (this.blocks.peek(block.id) === block) this.blocks.delete(block.id);
    this.blocksByType.get(block.type)?.delete(block);
    block.dispose();
  }

  /** Makes the block of a mirrored node, its parent first; `position` is its index when the caller knows it. */
  #make(id: string, position?: number): EditorBlock {
    const made = this.blocks.peek(id);
    if (made) return made;
    const parentId = this.index.parentOf(id);
    const parent = parentId === undefined || parentId === TOP ? null : this.blocks.get(parentId) ?? null;
    // Making the parent may have made this block already (a container lists its children).
    const again = this.blocks.peek(id);
    if (again) return again;
    const type = this.index.typeOf(id) ?? typeIn(dataOf(this.doc, id));
    const block = this.#blockFactory.make(this, id, type, parent);
    block.index = position ?? this.index.positionOf(id);
    return block;
  }

  /** The children of `parent` (`TOP`: the top level) as blocks made when first read. */
  #listOf(parent: string, owner: EditorBlock | null = null): EditorBlock[] {
    return lazyBlocks(this.index.childIds(parent), {
      make: (id, position) => {
        const made = this.blocks.peek(id);
        if (made) {
          // Made earlier elsewhere (asked for by id): it stands here now.
          made.parent = owner as never;
          made.index = position;
          return made;
        }
        const block = this.#blockFactory.make(this, id, this.index.typeOf(id) ?? typeIn(dataOf(this.doc, id)), owner);
        block.index = position;
        return block;
      },
      peek: (id) => this.blocks.peek(id),
    });
  }

  /**
   * The children of a container as blocks: from the index when it holds them, else (a
   * container not committed yet) as the tree has them now.
   */
  childListOf(owner: EditorBlock): EditorBlock[] {
    if (this.index.holdsChildren(owner.id)) return this.#listOf(owner.id, owner);
    const nodes = owner.isDeleted ? [] : (owner.node.children() ?? []);
    return lazyBlocks(
      nodes.map((n) => n.id as string),
      {
        make: (id, position) => {
          const made = this.blocks.peek(id);
          if (made && made.type === typeIn(dataOf(this.doc, id))) return made;
          if (made) this.#forget(made);
          const node = nodes[position];
          return this.#blockFactory.load(this, node, owner, id);
        },
        peek: (id) => this.blocks.peek(id),
      },
    );
  }

  /**
   * A list of blocks again after a change: blocks whose type changed leave for new
   * objects, the made ones learn their parent and position. Answers whether the list
   * now stands for other blocks than `before`.
   */
  settleList(next: EditorBlock[], before: readonly EditorBlock[], parent: EditorBlock | null, retyped: Set<string> | null): boolean {
    let changed = !sameIds(next, before);
    const ids = (next as unknown as { length: number }).length;
    const madeNext = madeIn(next);
    const madeBefore = madeIn(before);
    for (let i = 0; i < ids; i++) {
      const block = madeNext(i);
      if (!block) continue;
      if (retyped === null || retyped.has(block.id)) {
        const now = this.index.typeOf(block.id);
        if (now !== undefined && now !== block.type) {
          this.#forget(block);
          changed = true;
          continue;
        }
      }
      if (!changed && madeBefore(i) !== block) changed = true;
      block.parent = parent as never;
      block.index = i;
    }
    return changed;
  }

  /**
   * While the top level's new order is told: the one block that moved within it, when
   * that is its whole change (its views then move that block alone); else null.
   */
  movedChild: ListMove | null = null;

  updateRoots(retyped: Set<string> | null = null, moved: ListMove | null = null): void {
    const next = this.#listOf(TOP);
    if (moved && !retyped?.size && this.#settleMove(next, this.#children, moved)) {
      this.#children = next;
      this.movedChild = moved;
      try {
        this.notify('children');
      } finally {
        this.movedChild = null;
      }
      return;
    }
    if (this.settleList(next, this.#children, null, retyped)) {
      this.#children = next;
      this.notify('children');
    }
  }

  /**
   * The top level after one block moved within it: only the blocks between its two
   * places change position. Answers false when the lists are not `before` with that move.
   */
  #settleMove(next: EditorBlock[], before: readonly EditorBlock[], { id, from, to }: ListMove): boolean {
    const now = idsOf(next);
    const was = idsOf(before);
    if (from === to || now.length !== was.length || was[from] !== id || now[to] !== id) return false;
    const made = madeIn(next);
    for (let i = Math.min(from, to); i <= Math.max(from, to); i++) {
      const block = made(i);
      if (block) block.index = i;
    }
    return true;
  }

  /** The plain text of a block's own text, from its object when it has one, else from the document. */
  #textOf(id: string): string {
    const made = this.blocks.peek(id);
    const behaviour = made?.textBehaviour;
    if (behaviour) return behaviour.string;
    const text = dataOf(this.doc, id)?.get('text') as { toString(): string } | undefined;
    return text && typeof text.toString === 'function' && typeof text !== 'string' ? text.toString() : '';
  }

  /** A node's value of a data key as the saved index held it, while its data has not changed since; else undefined. */
  savedDetail(key: string, id: string): string | undefined {
    return this.#savedDetails?.get(key)?.get(id);
  }

  #forgetSavedDetails(id: string): void {
    if (this.#savedDetails) for (const values of this.#savedDetails.values()) values.delete(id);
  }

  /**
   * A change of a map inside a node's data ([tree, node, key, ...]: a region's fields)
   * forgets the node's saved details, which may be read from it; answers whether it was one.
   */
  #forgetNested(event: LoroEventBatch['events'][number]): boolean {
    const path = event.path;
    if (path.length < 3 || path[0] !== 'blocks') return false;
    this.#forgetSavedDetails(String(path[1]));
    return true;
  }

  /** The words of the whole document. */
  get wordCount(): number {
    return this.wordCounts.total;
  }

  /**
   * Listens to changes of one block's data (`keys`: the keys each change set), by the
   * block's id: the changes come with the tree's own events, so no block subscribes
   * to its own data. Answers the way to stop listening.
   */
  listenToData(blockId: string, fn: (keys: string[]) => void): () => void {
    let set = this.#data.get(blockId);
    if (!set) this.#data.set(blockId, (set = new Set()));
    set.add(fn);
    return () => {
      const now = this.#data.get(blockId);
      now?.delete(fn);
      if (now && !now.size) this.#data.delete(blockId);
    };
  }

  /**
   * Listens to the text of one block (the text under its node's `text`), by the block's
   * id: its changes come with the tree's own events, so a book of thousands of texts keeps
   * one subscription to the CRDT instead of one per text, and a block need not read its
   * text's handle to listen to it. Answers the way to stop listening.
   */
  listenToText(blockId: string, fn: () => void): () => void {
    this.#texts.set(blockId, fn);
    return () => {
      if (this.#texts.get(blockId) === fn) this.#texts.delete(blockId);
    };
  }

  /**
   * The listeners of the texts a batch changed, each once, as they stood when it came;
   * then the counts of those texts (read after their blocks took the change in).
   */
  #tellTexts(batch: LoroEventBatch): void {
    let told: Set<() => void> | null = null;
    let changed: string[] | null = null;
    for (const event of batch.events) {
      if (event.diff.type !== 'text') continue;
      // A block's text stands at [tree, node, "text"].
      const path = event.path;
      if (path.length !== 3 || path[2] !== 'text') continue;
      const id = String(path[1]);
      (changed ??= []).push(id);
      const fn = this.#texts.get(id);
      if (fn) (told ??= new Set()).add(fn);
    }
    if (told) {
      for (const fn of told) {
        try {
          fn();
        } catch (failure) {
          // One text's failure does not keep the others, or the tree, from following.
          queueMicrotask(() => {
            throw failure;
          });
        }
      }
    }
    if (changed) for (const id of changed) this.wordCounts.textChanged(id);
  }

  #onTreeEvent(batch: LoroEventBatch): void {
    this.#tellTexts(batch);
    let deleted = false;
    const touched = new Set<string>();
    const retyped = new Set<string>();
    const uidNodes = new Set<string>();
    const placed = new Set<string>();
    // The top level's changes: when one move within it is all, its lists move that block alone.
    let topChanges = 0;
    let topMove: ListMove | null = null;
    let told: [Set<(keys: string[]) => void>, string[]][] | null = null;
    for (const event of batch.events) {
      const diff = event.diff;
      if (diff.type === 'tree') {
        this.index.applyTree(diff.diff, touched);
        for (const item of diff.diff) {
          if (item.action === 'create') uidNodes.add(item.target);
          else if (item.action === 'delete') deleted = true;
          if (item.action !== 'delete') placed.add(item.target);
          const fromTop = item.action !== 'create' && item.oldParent === undefined;
          const toTop = item.action !== 'delete' && item.parent === undefined;
          if (fromTop || toTop) {
            topChanges++;
            topMove = item.action === 'move' && fromTop && toTop ? { id: item.target, from: item.oldIndex, to: item.index } : null;
          }
        }
      } else if (diff.type === 'map') {
        if (this.#forgetNested(event)) continue;
        const id = nodeOfData(event.target);
        if (!id) continue;
        this.#forgetSavedDetails(id);
        if ('type' in diff.updated) {
          const type = typeof diff.updated.type === 'string' && diff.updated.type !== '' ? diff.updated.type : 'block';
          if (this.index.typeOf(id) !== type) {
            const holds = this.index.holdsChildren(id);
            this.index.retype(id, type);
            if (holds !== this.index.holdsChildren(id)) touched.add(id);
          }
          const block = this.blocks.peek(id);
          if (block && type !== block.type) {
            retyped.add(id);
            touched.add(this.index.parentOf(id) ?? TOP);
          }
        }
        if ('uid' in diff.updated) uidNodes.add(id);
        const listeners = this.#data.get(id);
        if (listeners) (told ??= []).push([listeners, Object.keys(diff.updated)]);
      }
    }
    if (deleted) this.selection.scheduleRepair();
    // A block made before it came where it is now learns its place, under a parent made for it.
    // (A block whose parent object is made and right learns it as the parent's list is taken again.)
    for (const id of placed) {
      const block = this.blocks.peek(id);
      const parentId = block && this.index.parentOf(id);
      if (!block || parentId === undefined) continue;
      const parent = parentId === TOP ? null : (this.blocks.peek(parentId) ?? null);
      if ((parentId === TOP || parent) && block.parent === parent) continue;
      block.parent = (parentId === TOP ? null : (this.blocks.get(parentId) ?? null)) as never;
      block.index = this.index.positionOf(id);
    }
    if (touched.size || retyped.size) this.structureVersion++;
    for (const parent of touched) this.wordCounts.childrenChanged(parent);
    if (touched.has(TOP) || retyped.size) this.updateRoots(retyped, topChanges === 1 ? topMove : null);
    for (const id of touched) {
      if (id === TOP) continue;
      const block = this.blocks.peek(id) as ContainerBlock | undefined;
      if (block && typeof block.updateChildren === 'function' && this.index.has(id)) block.updateChildren(retyped);
    }
    // Retyped blocks in lists not otherwise touched: their parent takes the new object.
    for (const id of retyped) {
      const parent = this.index.parentOf(id);
      if (parent === undefined || parent === TOP || touched.has(parent)) continue;
      (this.blocks.peek(parent) as ContainerBlock | undefined)?.updateChildren?.(retyped);
    }
    if (told) for (const [listeners, keys] of told) for (const fn of [...listeners]) fn(keys);
    if (this.#uidIndex && uidNodes.size && batch.origin !== 'kelto:silent:uids') this.#repairUidsOf(uidNodes);
  }

  /**
   * Has the engine decode its tree now: the first look-up of a node decodes the whole
   * tree (in a long book 50-150 ms), and an editor opened from a saved index has made
   * none. A host calls it once the book is drawn, so that the writer's first edit does
   * not pay for it.
   */
  readTree(): void {
    const first = this.index.childIds(TOP)[0];
    if (first !== undefined) this.tree.getNodeByID(first as TreeID);
  }

  /**
   * Does what the opening of a long document left for later, while `more` allows: reads
   * the types of the nodes not read yet, then checks every uid (repairing them when two
   * nodes share one or one has none). Answers whether everything is done.
   */
  finishLater(more: () => boolean = () => true): boolean {
    if (!this.index.complete(more)) return false;
    const check = this.#uidCheck;
    if (!check) return true;
    const ids = (check.ids ??= [...this.index.ids()]);
    const index = this.#uidIndex!;
    while (check.at < ids.length) {
      const id = ids[check.at++];
      if (check.sound) {
        const data = dataOf(this.doc, id);
        const uid = data ? uidIn(data) : undefined;
        if (!uid || check.seen.has(uid)) check.sound = false;
        else {
          check.seen.add(uid);
          index.add(uid, id);
        }
      }
      if ((check.at & 15) === 0 && !more()) return false;
    }
    this.#uidCheck = null;
    // Nodes the index does not hold (children of a block that holds none) are read too.
    if (!check.sound || this.index.size !== this.tree.getNodes({ withDeleted: false }).length) this.#checkAllUids();
    return true;
  }

  /**
   * Brings a saved index up to date from what the history says changed after it: the
   * tree's nodes first, then the data maps (a type set), then the texts. Answers the
   * nodes whose uids are to be checked (every node the tree's or its data's changes named).
   */
  #catchUpFrom(changes: TreeChanges): Set<string> {
    for (const parent of this.index.catchUp(changes.nodes)) this.wordCounts.childrenChanged(parent);
    for (const id of changes.data) {
      // A saved detail of a node whose data changed since the save no longer holds.
      this.#forgetSavedDetails(id);
      if (this.index.parentOf(id) === undefined) continue;
      const type = typeIn(dataOf(this.doc, id));
      if (this.index.typeOf(id) === type) continue;
      this.index.retype(id, type);
      this.wordCounts.forget(id);
      this.wordCounts.childrenChanged(id);
    }
    for (const id of changes.texts) {
      this.wordCounts.forget(id);
      this.wordCounts.childrenChanged(id);
    }
    for (const id of changes.nested) this.#forgetSavedDetails(id);
    return new Set([...changes.nodes, ...changes.data]);
  }

  /**
   * Brings a saved index up to date with the changes that came in after it: the tree's
   * moves and the types set, and the counts of the texts changed. Answers the nodes whose
   * uids are to be checked (created, or given another uid).
   */
  #catchUp(batches: readonly LoroEventBatch[]): Set<string> {
    const uids = new Set<string>();
    for (const batch of batches) {
      for (const event of batch.events) {
        const diff = event.diff;
        if (diff.type === 'tree') {
          const touched = this.index.applyTree(diff.diff);
          for (const parent of touched) this.wordCounts.childrenChanged(parent);
          for (const item of diff.diff) if (item.action === 'create') uids.add(item.target);
        } else if (diff.type === 'map') {
          if (this.#forgetNested(event)) continue;
          const id = nodeOfData(event.target);
          if (!id) continue;
          this.#forgetSavedDetails(id);
          if ('type' in diff.updated) {
            const type = typeof diff.updated.type === 'string' && diff.updated.type !== '' ? diff.updated.type : 'block';
            if (this.index.typeOf(id) !== type) this.index.retype(id, type);
            this.wordCounts.forget(id);
            this.wordCounts.childrenChanged(id);
          }
          if ('uid' in diff.updated) uids.add(id);
        } else if (diff.type === 'text' && event.path.length === 3 && event.path[2] === 'text') {
          const id = String(event.path[1]);
          this.wordCounts.forget(id);
          this.wordCounts.childrenChanged(id);
        }
      }
    }
    return uids;
  }

  /** A document whose uids are not known sound: every live node's read, and repaired when needed. */
  #checkAllUids(): void {
    const sound = soundUidIndex(this.tree);
    if (sound) {
      this.#uidIndex = sound;
      return;
    }
    const index = (this.#uidIndex = new UidIndex());
    void commitSilently(this, () => repairTreeUids(this.tree, index), UID_ORIGIN);
  }

  /** A live node's uid, read through its data (without the tree while nothing is pending); undefined when not alive. */
  #uidNow(id: string): string | undefined {
    if (this.doc.getPendingTxnLength() === 0) {
      const data = this.index.has(id) ? dataOf(this.doc, id) : undefined;
      return data ? uidIn(data) : undefined;
    }
    const node = this.tree.getNodeByID(id as TreeID);
    return node && !node.isDeleted() ? uidOf(node) : undefined;
  }

  /**
   * The mirrored nodes whose uid names another node ([uid, id]), as written down with a
   * saved index: every other node holds `u:` + its own id (the editor keeps them sound).
   */
  uidExceptions(): [string, string][] {
    this.finishLater();
    const out: [string, string][] = [];
    const seen = new Set<string>();
    for (const [uid, id] of this.#uidIndex?.entries() ?? []) {
      if (uid === UID_PREFIX + id || seen.has(id) || !this.index.has(id)) continue;
      seen.add(id);
      const now = this.#uidNow(id);
      if (now && now !== UID_PREFIX + id) out.push([now, id]);
    }
    return out;
  }

  #repairUidsOf(ids: Set<string>): void {
    const index = this.#uidIndex!;
    for (const id of ids) {
      const node = this.tree.getNodeByID(id as TreeID);
      const uid = uidOf(node);
      if (uid) index.add(uid, id);
    }
    const repair = () => resolveUids(this.tree, ids, (uid) => index.live(uid, this.tree), (id, uid) => this.writeUid(this.tree.getNodeByID(id as TreeID)!, uid));
    void commitSilently(this, repair, UID_ORIGIN);
  }

  /** Whole-document uid repair; answers the number of nodes changed. */
  repairUids(doc: LoroDoc = this.doc): number {
    const tree = doc === this.doc ? this.tree : doc.getTree('blocks');
    let count = 0;
    void commitSilently(doc === this.doc ? this : doc, () => (count = repairTreeUids(tree, doc === this.doc ? (this.#uidIndex ?? undefined) : undefined)), UID_ORIGIN);
    return count;
  }

  blockByUid(uid: string): EditorBlock | null {
    if (!this.#uidIndex) return null;
    const found = this.#blockByUid(uid);
    // A node of its own id holds it when any does; others are known once every uid is checked.
    if (found || !this.#uidCheck) return found;
    this.finishLater();
    return this.#blockByUid(uid);
  }

  #blockByUid(uid: string): EditorBlock | null {
    const ids = this.#uidIndex!.live(uid, this.tree, (id) => this.#uidNow(id)).sort(compareNodeIds);
    for (const id of ids) {
      const block = this.blocks.get(id);
      if (block) return block;
    }
    return null;
  }

  writeUid(node: LoroTreeNode, uid: string): void {
    if (!this.#uidIndex) return;
    node.data.set('uid', uid);
    this.#uidIndex.add(uid, node.id);
  }

  // ---- commits and undo ----------------------------------------------------

  /** Commits the pending changes; the document commit happens before the first wait. */
  commit(options: { origin?: string } = {}): Promise<void> {
    return commitChanges(this, (Class) => this.#blockFactory.isContainer(Class), options);
  }

  /**
   * Makes `change` and commits it silently under `origin` (beginning `kelto:silent`: not
   * undone, not counted as writing), after committing what the writer left pending as an
   * undo step of its own. Answers when that step has settled.
   */
  commitSilently(change: () => void, origin?: string): Promise<void> {
    return commitSilently(this, change, origin);
  }

  async transact(fn: () => unknown, cursor?: { block: EditorBlock; offset: number }): Promise<void> {
    await fn();
    await this.commit();
    if (cursor) this.placeCaret(cursor.block, cursor.offset);
  }

  isolateUndoStep(): void {
    this.undo$.isolate();
  }

  undo(): boolean {
    return this.undo$.run('undo');
  }
  redo(): boolean {
    return this.undo$.run('redo');
  }

  captureUndoSelection(kind: 'user' | 'settle'): void {
    this.undo$.capture(kind);
  }
  sealUndoEnd(): void {
    this.undo$.seal();
  }
  /** Whether a block holds child blocks (is of a container class). */
  #holdsBlocks(block: object): boolean {
    return this.#blockFactory.isContainer(block.constructor);
  }

  noteTextChange(block: EditorBlock): void {
    this.undo$.noteTextChange(block);
    const holder = this.#holdsBlocks(block) ? block : block.parent;
    if (holder && this.#holdsBlocks(holder)) (holder as unknown as ContainerBlock).forgetWordCount();
  }

  /** Input-rule helper: the typed text stays one undo step away from the transformation. */
  async shortcut(block: EditorBlock, text: string, fn: (behaviour: unknown) => unknown): Promise<void> {
    const behaviour = block.textBehaviour;
    const sel = block.selection;
    if (!block.transformsEnabled || !behaviour || !sel) return;
    const from = sel.from;
    behaviour.insert(from, text);
    await this.commit();
    this.undo$.shortcutCaret = { blockId: block.id, offset: from + text.length };
    try {
      await fn(behaviour);
      const done = this.commit();
      this.undo$.shortcutCaret = null;
      await done;
    } finally {
      this.undo$.shortcutCaret = null;
    }
  }

  /** Imports updates from elsewhere, keeping the caret on its characters. */
  importRemote(bytes: Uint8Array) {
    let record: SelectionRecord | null = null;
    if (!this.composing && this.undo$.commitDepth === 0 && this.doc.getPendingTxnLength() === 0)
      record = this.selection.captureRecord();
    const result = this.doc.import(bytes);
    if (record) this.selection.restoreRecord(record, { scroll: false });
    return result;
  }

  afterRender(fn: () => void): void {
    this.scheduler(fn);
  }

  /** Runs `fn` right after the next commit of the document, whichever code commits it. */
  afterNextCommit(fn: () => void): void {
    this.#afterCommit.push(fn);
    if (this.#stopAfterCommit) return;
    this.#stopAfterCommit = this.doc.subscribeLocalUpdates(() => {
      const list = this.#afterCommit.splice(0);
      this.#stopAfterCommit?.();
      this.#stopAfterCommit = null;
      for (const f of list) f();
    });
  }

  // ---- blocks --------------------------------------------------------------

  insertPending(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock {
    const Class = this.registry.get(type);
    if (!Class) throw new Error(`Block type "${type}" not registered.`);
    return Class.create(this, type, props, parentId, index);
  }

  insert(type: string, props?: Record<string, unknown>, parentId?: string | null, index?: number): EditorBlock {
    const block = this.insertPending(type, props, parentId, index);
    void this.commit();
    return block;
  }

  delete(block: EditorBlock): void {
    this.deleteNode(block.id);
  }

  deleteNode(id: string): void {
    if (this.tree.has(id as TreeID) && !this.tree.isNodeDeleted(id as TreeID)) this.tree.delete(id as TreeID);
  }

  resolveDocumentOffset(position: number) {
    return resolveAcross(this.#children, position);
  }

  /** Places a caret in a block after the next render. */
  placeCaret(block: EditorBlock, offset: number): void {
    this.afterRender(() => {
      const current = this.blocks.get(block.id) ?? block;
      this.selection.setCursor(current, offset);
    });
  }

  focus(range: { from?: { block: EditorBlock; offset: number }; to?: { block: EditorBlock; offset: number }; offset?: number } = {}): void {
    this.afterRender(() => {
      let from = range.from;
      let to = range.to;
      if (range.offset !== undefined) {
        const hit = this.resolveDocumentOffset(range.offset);
        if (hit) from = to = hit;
      }
      from ??= this.selection.start ? { block: this.selection.start.block, offset: this.selection.start.from } : undefined;
      to ??= this.selection.end ? { block: this.selection.end.block, offset: this.selection.end.to } : from;
      if (!from || !to) return;
      const a = from.block.getDOMPoint(from.offset);
      const b = to.block.getDOMPoint(to.offset);
      if (a && b) this.selection.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
    });
  }

  /** Puts the caret after the last text, appending a block of the default type when needed. */
  async openTrailingCaret(): Promise<EditorBlock | null> {
    if (this.#trailingRun) return null;
    this.#trailingRun = true;
    try {
      const last = this.lastVisibleBlock;
      if (!last) return null;
      if (!last.textBehaviour) {
        if (!this.defaultBlockType) return null;
        const block = this.insertPending(this.defaultBlockType);
        await this.commit();
        this.placeCaret(block, 0);
        return block;
      }
      this.placeCaret(last, last.textBehaviour.length);
      return last;
    } finally {
      this.#trailingRun = false;
    }
  }

  isMarkActive(mark: string): boolean {
    const ranged = this.selection.blocks.filter((b) => b.selection && !b.selection.isCollapsed);
    if (!ranged.length) return false;
    return ranged.every((b) => {
      const t = b.textBehaviour!;
      const sel = b.selection!;
      const delta = t.container.sliceDelta(sel.from, sel.to);
      return delta.every((run) => run.attributes?.[mark] !== undefined && run.attributes[mark] !== false && run.attributes[mark] !== null);
    });
  }

  // ---- serializers and imports -----------------------------------------------

  serialize(format: string, options?: unknown): unknown {
    const fn = this.serializers.get(format);
    if (!fn) {
      this.warn(`No serializer registered for format "${format}" on Kelto`);
      return null;
    }
    return fn(this, options);
  }

  importJSON(inputValue: unknown): Promise<void> {
    return importJSON(this, inputValue);
  }
  importMarkdown(text: string): Promise<void> {
    return importMarkdown(this, text);
  }
  importFragment(fragment: Fragment): Promise<void> {
    return importFragment(this, fragment);
  }

  // ---- bus and hooks ------------------------------------------------------------

  exec(id: string, data?: unknown): Promise<PulseEvent> {
    this.selection.sync();
    return this.pulse.emit(id, data);
  }

  trigger(name: string, ...args: unknown[]): boolean {
    for (const h of this.hooks.get(name) ?? []) if (h(this, ...args) === BREAK) return true;
    return false;
  }

  // ---- input ------------------------------------------------------------------

  handleKeydown(event: KeyboardEvent): void {
    this.#features.keydown(this, event);
  }
  handleBeforeinput(event: InputEvent): void {
    this.#features.beforeinput(this, event);
  }
  handleCompositionStart(event: CompositionEvent): void {
    this.#features.compositionStart(this, event);
  }
  handleCompositionUpdate(_event: CompositionEvent): void {}
  handleCompositionEnd(event: CompositionEvent): void {
    this.#features.compositionEnd(this, event);
  }
  handleMousedown(_event: MouseEvent): void {
    this.rearmTab();
  }
  handleClick(event: MouseEvent): void {
    this.#features.linkClick(this, event);
  }

  // ---- clipboard and drag -------------------------------------------------------

  handleCopy(event: ClipboardEvent): void {
    this.#features.copy(this, event);
  }
  handleCut(event: ClipboardEvent): void {
    this.#features.cut(this, event);
  }
  handlePaste(event: ClipboardEvent): void {
    this.#features.paste(this, event);
  }
  /** Pastes a data object (clipboard or drag data) at a drop target or at the selection. */
  paste(data: DataLike, target?: DropTarget | null): Promise<boolean> {
    return this.#features.pasteData(this, data, target);
  }
  insertFragment(fragment: ClipboardFragment, options: { at?: DropTarget | null } = {}): Promise<boolean> {
    return this.#features.insertFragment(this, fragment, options);
  }
  insertPasteBlock(block: ClipboardBlock, afterNode: EditorBlock): EditorBlock | null {
    return this.#features.insertPasteBlock(this, block, afterNode);
  }
  createPasteBlock(block: ClipboardBlock, parentId: string | null): EditorBlock | null {
    return this.#features.createPasteBlock(this, block, parentId);
  }
  handleDragStart(event: DragEvent): void {
    this.#features.dragStart(this, event);
  }
  handleDragOver(event: DragEvent): void {
    this.#features.dragOver(this, event);
  }
  handleDragLeave(event: DragEvent): void {
    this.#features.dragLeave(this, event);
  }
  handleDragEnd(_event: DragEvent): void {
    this.#features.dragEnd(this);
  }
  handleDrop(event: DragEvent): void {
    this.#features.drop(this, event);
  }
  dropAt(data: DataLike, target: DropTarget, options: { source?: DragSource } = {}): Promise<boolean> {
    return this.#features.dropAt(this, data, target, options);
  }
  /** The drop target under a point of the window. */
  dropTargetAt(x: number, y: number): DropTarget | null {
    return this.#features.dropTargetAt(this, x, y);
  }
  /** The focus left the editor's root. */
  handleFocusout(): void {
    this.rearmTab();
    this.#features.closeCompositionGroup(this);
  }
  beforeinput(event: InputEvent): unknown {
    return this.rangeInput(event);
  }
  /** Input over a selection spanning several blocks. */
  rangeInput(event: InputEvent): unknown {
    return this.#features.rangeInput(this, event);
  }
  dispatchEventToSelection(method: 'keydown' | 'beforeinput', event: Event, hookName: string): boolean {
    return this.#features.dispatchEventToSelection(this, method, event, hookName);
  }
  rearmTab(): void {
    this.#features.rearmTab(this);
  }
  toggleStoredMark(mark: string): void {
    this.#features.toggleStoredMark(this, mark);
  }
  clearStoredMarks(): void {
    if (this.#storedMarks !== null) this.storedMarks = null;
  }

  // ---- life cycle ------------------------------------------------------------

  track(teardown: () => void): () => void {
    this.#tracked.push(teardown);
    return teardown;
  }

  destroy(): void {
    this.#stopAfterCommit?.();
    this.#stopAfterCommit = null;
    this.#afterCommit = [];
    for (const t of this.#tracked.splice(0)) t();
    for (const system of this.systems.values()) system.stop?.();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#unfollowDocument();
    this.undo$.destroy();
    this.selection.destroy();
  }

  warn(...args: unknown[]): void {
    if (this.#debugging) console.warn('[Kelto]', ...args);
  }

  get internals(): Readonly<Record<string, unknown>> {
    if (this.#internals) return this.#internals;
    const sel = this.selection;
    const editorRef = this;
    this.#internals = Object.freeze({
      pulse: this.pulse,
      commandConfirm: this.commandConfirm,
      hooks: this.hooks,
      hookOwners: this.hookOwners,
      inputRules: this.inputRules,
      pasteInterpreters: this.pasteInterpreters,
      pasteFileHandlers: this.pasteFileHandlers,
      undoManager: this.undoManager,
      content: this.content,
      fileConfig: this.fileConfig,
      get storedMarks() {
        return editorRef.storedMarks;
      },
      set storedMarks(v: Record<string, boolean> | null) {
        editorRef.storedMarks = v;
      },
      toggleStoredMark: (m: string) => this.toggleStoredMark(m),
      clearStoredMarks: () => this.clearStoredMarks(),
      noteTextChange: (b: EditorBlock) => this.noteTextChange(b),
      captureUndoSelection: (k: 'user' | 'settle') => this.captureUndoSelection(k),
      sealUndoEnd: () => this.sealUndoEnd(),
      updateRoots: () => this.updateRoots(),
      deleteNode: (id: string) => this.deleteNode(id),
      rearmTab: () => this.rearmTab(),
      get tabDescription() {
        return editorRef.tabDescription;
      },
      dispatchEventToSelection: (m: 'keydown' | 'beforeinput', e: Event, h: string) => this.dispatchEventToSelection(m, e, h),
      handleKeydown: (e: KeyboardEvent) => this.handleKeydown(e),
      handleBeforeinput: (e: InputEvent) => this.handleBeforeinput(e),
      beforeinput: (e: InputEvent) => this.beforeinput(e),
      handleCompositionStart: (e: CompositionEvent) => this.handleCompositionStart(e),
      handleCompositionUpdate: (e: CompositionEvent) => this.handleCompositionUpdate(e),
      handleCompositionEnd: (e: CompositionEvent) => this.handleCompositionEnd(e),
      handleMousedown: (e: MouseEvent) => this.handleMousedown(e),
      get dropTarget() {
        return editorRef.dropTarget;
      },
      selection: Object.freeze({
        normalize: () => sel.normalize(),
        scheduleRepair: () => sel.scheduleRepair(),
        repairAfterRemoval: () => sel.repairAfterRemoval(),
        get placements() {
          return sel.placements;
        },
        attachRoot: (el: HTMLElement) => sel.attachRoot(el),
        owns: (n: Node) => sel.owns(n),
        scope: (s: Selection | null) => sel.scope(s),
        get root() {
          return sel.root;
        },
      }),
    });
    return this.#internals;
  }
}
