// The editor's core: one CRDT document, the mirror of its block tree, the block
// registry and extensions, undo, selection, commands and the event bus.
// Every change of the document goes through `commit`. The block classes and what the
// view's events do (input, clipboard, drag, links) are handed to it at construction
// (`EditorParts`), what it reaches outside itself through in one host (`EditorHost`):
// `ui/editor/editor.ts` makes the editor hosts use. This file is its construction and
// its public face; each job is a file of its own (`settings.ts`, `tree-mirror.ts`,
// `opening.ts`, `uid-keeper.ts`, `commit.ts`), and the face hands callers its parts as
// sub-objects typed by interfaces: `mirror`, `edits`, `caret`, `io`, `history`, `uids`…
import { LoroDoc, LoroMap, LoroTree, type LoroEventBatch } from 'loro-crdt';
import type { EditorBlock, ContainerLike } from './block';
import type { ExtensionEditor } from './contract';
import type { DropTarget } from './transfer';
import type { CommandConfirmation } from './command-confirm';
import { CommandRegistry } from './command-registry';
import type { Extension } from './extension';
import { EditorRegistries } from './registries';
import { BREAK, HookRegistry, hookPoints } from './hooks';
import type { HookPoint } from './hook-point';
import { removeAll, type Removal } from './registered-list';
import { Pulse, type PulseEvent } from '../pulse';
import { BlockMap } from './block-map';
import { EditorSelection } from './selection';
import { TOP, type BlockIndex } from './block-index';
import { WordCounts } from './word-counts';
import { microtaskScheduler, type Scheduler } from './schedule';
import { UndoSteps } from './undo-steps';
import { installCore, installExtensions } from './install';
import { builtInSerializers } from './serializers';
import { importFragment, importJSON, importMarkdown } from './imports';
import type { EditorIO } from './editor-io';
import { CaretPlacing, type EditorCaret } from './caret';
import { TreeEdits, type BlockEdits } from './block-edits';
import type { BlockFactory } from './block-factory';
import type { ConfirmOptions, EditorEvents, EditorParts } from './parts';
import type { EditorHost } from './host';
import { EditorSettings, type SettingsOptions } from './settings';
import { TreeMirror } from './tree-mirror';
import type { EditorMirror } from './editor-mirror';
import { catchUp, openTree, type OpeningOptions } from './opening';
import { UidKeeper } from './uid-keeper';
import { NextCommit, commitChanges, commitShortcut, commitSilently, followDocument, importRemote } from './commit';

/** Whether blocks of a class count the words of their own text (a region's title does not). */
function countsText(Class: unknown): boolean {
  return typeof Class === 'function' && (Class as { countsText?: unknown }).countsText === true;
}

/** What a hook's handlers take after the editor. */
type HookArgs<H> = H extends (editor: Editor, ...rest: infer R) => unknown ? R : never;

/** The nodes an opening reads at once (in steps of sixteen): a longer document's rest waits. */
const OPENING_READS = 32;

export interface EditorOptions extends SettingsOptions, OpeningOptions {
  snapshot?: Uint8Array;
  /**
   * A document to edit, taken over as it is instead of importing `snapshot` into a new
   * one (it saves decoding a document the caller has just read); nothing else writes to it.
   */
  doc?: LoroDoc;
  extensions?: Extension[];
  files?: unknown;
  commandConfirm?: ConfirmOptions;
  keymap?: Record<string, unknown>;
  platform?: 'mac' | 'other';
  /** How "after the next render" is scheduled; views that draw in frames pass theirs. */
  scheduler?: Scheduler;
  /** What the editor reaches outside itself through (links, drops and pastes of the desktop); the view and the asset system join it. */
  host?: EditorHost;
}

export class Editor extends EditorSettings implements ExtensionEditor {

  readonly doc: LoroDoc;
  readonly tree: LoroTree;
  readonly content: LoroMap;
  /** What the extensions registered: block types, views, serializers, systems, rules, interpreters… */
  readonly registries: EditorRegistries;
  /**
   * Every block object made so far, by id. Blocks are made when first asked for: `get`
   * makes the block of a node the editor mirrors; `peek` answers only made ones.
   */
  readonly blocks: BlockMap;
  /** The block tree as ids, kept in step with the tree: the structure without a block object each. */
  readonly index: BlockIndex;
  /** The words of every block, kept between changes. */
  readonly wordCounts: WordCounts;
  /** The handlers of every hook point (`hookPoints`), each registration answering its removal. */
  readonly hooks = new HookRegistry();
  readonly selection: EditorSelection;
  /** The undo history: undo, redo, the steps kept apart and the selection kept with each. */
  readonly history: UndoSteps;
  readonly extensions: Extension[];
  readonly fileConfig: unknown;
  readonly commands: CommandRegistry;
  readonly commandConfirm: CommandConfirmation;
  readonly pulse = new Pulse();
  /** What the editor reaches outside itself through: the application's services, the view, the asset system. */
  readonly host: EditorHost;
  readonly stableIds: boolean;
  /** Whether the tree came from a saved index (`saved` given, and fitting the document), not from reading it. */
  readonly fromSavedIndex: boolean;
  /** Whether the order of the nodes came from an outline read elsewhere (`outline` given, and holding), not from the tree. */
  readonly fromOutline: boolean;
  /** The uids of the nodes: stamped, checked, repaired. */
  readonly uids: UidKeeper;
  /** The block tree as the editor mirrors it: the top level's changes, child lists, blocks by type, saved details, listeners of one block. */
  readonly mirror: EditorMirror;
  /** The document in and out: serialized by format, replaced from JSON, Markdown or clipboard blocks, updated from elsewhere. */
  readonly io: EditorIO;
  /** Where the caret goes: into a block after the next render, over a range, after the last text. */
  readonly caret: EditorCaret;
  /** Blocks made and removed in the tree (every node made gets its uid). */
  readonly edits: BlockEdits;
  tabWayOut = false;
  composing = false;
  scheduler: Scheduler;
  /**
   * The block a view drawing the document for the first time shows (the caret an opening
   * puts back): it draws the part of the document holding it, and the rest as it nears.
   */
  firstView: string | null = null;

  readonly #mirror: TreeMirror;
  readonly #blockFactory: BlockFactory;
  readonly #events: EditorEvents;
  readonly #nextCommit: NextCommit;
  #tracked: (() => void)[] = [];
  #unsubscribe: (() => void) | null = null;
  #unfollowDocument: () => void;
  #dropTarget: DropTarget | null = null;
  /** The removals of the core's commands and of every extension, run when the editor is destroyed. */
  readonly #installed: Removal[] = [];

  /** `parts`: the block classes and the features, from the layer above the core. */
  constructor(options: EditorOptions, parts: EditorParts) {
    super(options);
    this.#blockFactory = parts.blocks;
    this.#events = parts.events;
    this.host = { ...options.host };
    this.blocks = new BlockMap((id) => (this.index?.has(id) ? this.#mirror.make(id) : undefined), (id) => !!this.index?.has(id));
    this.scheduler = options.scheduler ?? microtaskScheduler;
    this.doc = options.doc ?? new LoroDoc();
    if (options.snapshot && !options.doc) this.doc.import(options.snapshot);
    this.selection = new EditorSelection(this);
    this.tree = this.doc.getTree('blocks');
    this.registries = new EditorRegistries(this.doc, builtInSerializers);
    this.content = this.doc.getMap('content');
    this.history = new UndoSteps(this);
    this.#nextCommit = new NextCommit(this.doc);
    this.#unfollowDocument = followDocument(this);
    this.io = {
      serialize: (format, options) => {
        const fn = this.registries.serializers.get(format);
        if (!fn) {
          this.warn(`No serializer registered for format "${format}" on Kelto`);
          return null;
        }
        return fn(this, options);
      },
      importJSON: (input) => importJSON(this, input),
      importMarkdown: (text) => importMarkdown(this, text),
      importFragment: (fragment) => importFragment(this, fragment),
      importRemote: (bytes) => importRemote(this, bytes),
    };
    this.edits = new TreeEdits(this, (node) => this.uids.stamp(node));
    this.caret = new CaretPlacing(this, (type) => this.edits.insertPending(type));

    this.extensions = options.extensions ?? [];
    this.fileConfig = options.files;
    this.stableIds = options.stableIds === true;

    this.commandConfirm = parts.confirmation(this, options.commandConfirm ?? {});
    this.registries.addSystem('command-confirm', { start: () => this.commandConfirm.start(), stop: () => this.commandConfirm.stop() });
    this.commands = new CommandRegistry(this, { keymap: options.keymap, platform: options.platform });

    this.#installed.push(installCore(this, parts.commands), installExtensions(this, this.extensions));
    this.commands.checkKeymap();

    const kinds = { isContainer: (type: string) => this.#blockFactory.isContainer(this.registries.blockTypes.get(type)) };
    const opening = openTree(this.doc, kinds, options);
    this.fromSavedIndex = opening.saved !== null;
    this.fromOutline = opening.outlined;
    this.index = opening.index;
    this.uids = new UidKeeper(this, opening.uids, opening.checkLater);
    this.#mirror = new TreeMirror(this, this.#blockFactory, opening.saved?.index.details ?? null, () => this.notify('children'));
    this.mirror = this.#mirror;
    this.wordCounts = new WordCounts({
      index: this.index,
      countsText: (type) => countsText(this.registries.blockTypes.get(type)),
      textOf: (id) => this.#mirror.textOf(id),
      count: (text) => this.countWords(text, this.lang),
    });
    const mirror = this.#mirror;
    const since = opening.saved
      ? catchUp({ doc: this.doc, index: this.index, wordCounts: this.wordCounts, forgetSavedDetails: (id) => mirror.forgetSavedDetails(id), forgetNested: (event) => mirror.forgetNested(event) }, opening.saved)
      : null;
    mirror.start();
    if (opening.checkNow) this.uids.checkAll();
    // A short document is read whole now (its uids checked, and repaired, at once); a
    // long one's rest waits for its first use or for `finishLater`. A top level longer
    // than the opening's reads waits whole: what is drawn first reads its own nodes.
    let reads = OPENING_READS;
    if (this.index.knownChildIds(TOP).length <= OPENING_READS * 16) this.finishLater(() => --reads > 0);
    if (since?.size) this.uids.repairOf(since);
    this.#unsubscribe = this.tree.subscribe((batch) => this.#onTreeEvent(batch));
    for (const h of this.hooks.handlers(hookPoints.onInit)) h(this);
  }

  protected countAgain(): void {
    (this.wordCounts as WordCounts | undefined)?.reset();
  }
  protected becameReadonly(): void {
    this.commandConfirm.cancel('readonly');
  }

  // ---- the view's events -------------------------------------------------------

  /** Hands an event of the view (keys, input, composition, clipboard, drag, clicks, focus) to what its type does. */
  handle(event: Event): void {
    const route = this.#events[event.type as keyof EditorEvents] as ((editor: Editor, event: Event) => void) | undefined;
    route?.(this, event);
  }

  // ---- the document's state ------------------------------------------------------

  /** The top level as blocks: the document itself, as blocks and features read it. */
  get children(): EditorBlock[] {
    return this.#mirror.children;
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
    return this.children.reduce((n, b) => n + b.positions, 0);
  }
  get isEmpty(): boolean {
    return this.children.length === 0;
  }
  get lastVisibleBlock(): EditorBlock | null {
    const children = this.children;
    let b: EditorBlock | undefined = children[children.length - 1];
    while (b) {
      const kids: EditorBlock[] | undefined = (b as ContainerLike).children;
      if (!kids?.length || b.hidesChildren) break;
      b = kids[kids.length - 1];
    }
    return b ?? null;
  }
  /** The words of the whole document. */
  get wordCount(): number {
    return this.wordCounts.total;
  }

  // ---- the block tree ------------------------------------------------------------

  #onTreeEvent(batch: LoroEventBatch): void {
    const uids = this.#mirror.follow(batch);
    if (uids.size && batch.origin !== 'kelto:silent:uids') this.uids.repairOf(uids);
  }

  /**
   * Does what the opening of a long document left for later, while `more` allows: reads
   * the types of the nodes not read yet, then checks every uid (repairing them when two
   * nodes share one or one has none). Answers whether everything is done.
   */
  finishLater(more: () => boolean = () => true): boolean {
    return this.index.complete(more) && this.uids.finishCheck(more);
  }

  // ---- commits and undo ----------------------------------------------------------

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

  noteTextChange(block: EditorBlock): void {
    this.history.noteTextChange(block);
    const holds = (b: object) => this.#blockFactory.isContainer(b.constructor);
    const holder = holds(block) ? block : block.parent;
    if (holder && holds(holder)) (holder as unknown as ContainerLike).forgetWordCount();
  }

  /** Input-rule helper: the typed text stays one undo step away from the transformation. */
  shortcut(block: EditorBlock, text: string, fn: (behaviour: unknown) => unknown): Promise<void> {
    return commitShortcut(this, block, text, fn);
  }

  afterRender(fn: () => void): void {
    this.scheduler(fn);
  }

  /** Runs `fn` right after the next commit of the document, whichever code commits it. */
  afterNextCommit(fn: () => void): void {
    this.#nextCommit.then(fn);
  }

  // ---- marks -----------------------------------------------------------------------

  /** Whether every selected range carries `mark` (kept for a host's mark buttons: the application's mark commands ask each block's text). */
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

  // ---- bus and hooks -----------------------------------------------------------------

  exec(id: string, data?: unknown): Promise<PulseEvent> {
    this.selection.sync();
    return this.pulse.emit(id, data);
  }

  /** Runs the handlers of `point` in their order until one answers `BREAK`; answers whether one did. */
  runHooks<H extends (editor: Editor, ...args: never[]) => unknown>(at: HookPoint<H>, ...args: HookArgs<H>): boolean {
    for (const h of this.hooks.handlers(at)) if ((h as unknown as (editor: Editor, ...rest: unknown[]) => unknown)(this, ...args) === BREAK) return true;
    return false;
  }

  // ---- life cycle --------------------------------------------------------------------

  track(teardown: () => void): () => void {
    this.#tracked.push(teardown);
    return teardown;
  }

  destroy(): void {
    this.#nextCommit.destroy();
    for (const t of this.#tracked.splice(0)) t();
    for (const system of this.registries.systems.values()) system.stop?.();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#unfollowDocument();
    removeAll(this.#installed);
    this.history.destroy();
    this.selection.destroy();
  }
}
