// The points where extensions hook into the editor. Each point is a typed key of its
// own: what its handlers take and answer is written once, here. A registration names
// the extension that owns it and, where order matters, its precedence; it answers its
// own removal.
import type { AscendOptions, EditorBlock } from './block';
import type { ExtensionEditor, Handler } from './contract';
import type { HookPoint, HooksFace, Precedence } from './hook-point';
import { RegisteredList, type Removal } from './registered-list';


/** A hook's answer that stops its chain: the event or change was taken. */
export const BREAK: unique symbol = Symbol('kelto.BREAK');
/** A hook's answer that lets the chain go on. */
export const CONTINUE: unique symbol = Symbol('kelto.CONTINUE');

const RANK: Record<Precedence, number> = { highest: 2, high: 1, default: 0, low: -1, lowest: -2 };

function point<H>(name: string): HookPoint<H> {
  return Object.freeze({ name });
}

/** Once the editor is built, its extensions installed and its document read. */
export type InitHook = Handler<{ run(editor: ExtensionEditor): void }>;
/** Before each commit of the writer's changes: a hook may change the document further. */
export type BeforeCommitHook = Handler<{ run(editor: ExtensionEditor): void }>;
/** A key in the selection, before the block's own keys; `BREAK` takes it. */
export type KeyDownHook = Handler<{ run(editor: ExtensionEditor, event: KeyboardEvent, block: EditorBlock): unknown }>;
/** An input in the selection, before the block's own input; `BREAK` takes it. */
export type BeforeInputHook = Handler<{ run(editor: ExtensionEditor, event: InputEvent, block: EditorBlock): unknown }>;
/** A block split at the caret (reached by `ascend`): a truthy answer, the block made, ends the chain. */
export type SplitHook = Handler<{ run(editor: ExtensionEditor, block: EditorBlock, arg: unknown, options: AscendOptions): unknown }>;
/**
 * Two blocks about to be merged: a truthy answer (from `ascend`) or `BREAK` (from the
 * text's merge) keeps them apart.
 */
export type BeforeMergeHook = Handler<{ run(editor: ExtensionEditor, block: EditorBlock, other: EditorBlock, options?: AscendOptions): unknown }>;

/** Every hook point, by the name an extension's `hooks` gives it under. */
export const hookPoints = {
  onInit: point<InitHook>('onInit'),
  onBeforeTransaction: point<BeforeCommitHook>('onBeforeTransaction'),
  onKeyDown: point<KeyDownHook>('onKeyDown'),
  onBeforeInput: point<BeforeInputHook>('onBeforeInput'),
  onSplit: point<SplitHook>('onSplit'),
  onBeforeMerge: point<BeforeMergeHook>('onBeforeMerge'),
} as const;

export type HookName = keyof typeof hookPoints;
export type HandlerOf<P> = P extends HookPoint<infer H> ? H : never;

/** A handler with the precedence it runs at. */
export interface RankedHook<H> {
  run: H;
  precedence: Precedence;
}

/** An extension's hooks: by point, a handler, or a handler with its precedence. */
export type ExtensionHooks = { [K in HookName]?: HandlerOf<(typeof hookPoints)[K]> | RankedHook<HandlerOf<(typeof hookPoints)[K]>> };

/** One registered handler and the extension that owns it. */
export interface HookEntry<H> {
  readonly handler: H;
  readonly owner: string;
}

/** The handlers of every hook point of one editor. */
export class HookRegistry implements HooksFace {
  readonly #lists = new Map<HookPoint<unknown>, RegisteredList<HookEntry<unknown>>>();
  /** The handlers of each point as a list, made again after a registration or a removal (keys and commits read them). */
  readonly #handlers = new Map<HookPoint<unknown>, readonly unknown[]>();

  /** Registers `handler` at `point` for `owner`; answers its removal. */
  add<H>(at: HookPoint<H>, handler: H, options: { owner?: string; precedence?: Precedence } = {}): Removal {
    let list = this.#lists.get(at);
    if (!list) this.#lists.set(at, (list = new RegisteredList()));
    const remove = list.add({ handler, owner: options.owner ?? '' }, RANK[options.precedence ?? 'default']);
    this.#handlers.delete(at);
    return () => {
      remove();
      this.#handlers.delete(at);
    };
  }

  /** The handlers of `point` with their owners, in the order they run. */
  entries<H>(at: HookPoint<H>): readonly HookEntry<H>[] {
    return (this.#lists.get(at)?.items ?? []) as readonly HookEntry<H>[];
  }

  /** The handlers of the point named `name` with their owners, in the order they run. */
  entriesAt<K extends HookName>(name: K): readonly HookEntry<HandlerOf<(typeof hookPoints)[K]>>[] {
    return this.entries(hookPoints[name] as HookPoint<HandlerOf<(typeof hookPoints)[K]>>);
  }

  /** The handlers of `point`, in the order they run. */
  handlers<H>(at: HookPoint<H>): readonly H[] {
    let handlers = this.#handlers.get(at);
    if (!handlers) this.#handlers.set(at, (handlers = Object.freeze(this.entries(at).map((e) => e.handler))));
    return handlers as readonly H[];
  }

  /** Whether any handler is registered at any point. */
  get isEmpty(): boolean {
    for (const list of this.#lists.values()) if (list.size) return false;
    return true;
  }
}

/** Registers an extension's hooks; answers their removals. */
export function addExtensionHooks(registry: HooksFace, owner: string, hooks: ExtensionHooks): Removal[] {
  const removals: Removal[] = [];
  for (const name of Object.keys(hooks) as HookName[]) {
    const given = hooks[name];
    if (!given) continue;
    if (!Object.hasOwn(hookPoints, name)) throw new Error(`Extension "${owner}" hooks into no point named "${name}".`);
    const ranked = typeof given === 'object';
    removals.push(registry.add(hookPoints[name] as HookPoint<unknown>, ranked ? given.run : given, { owner, precedence: ranked ? given.precedence : 'default' }));
  }
  return removals;
}
