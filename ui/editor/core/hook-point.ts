// What a hook point is apart from the editor its handlers take: the key a handler is
// registered at, its precedence, and the face of the registry. The points and their
// handlers' types are in `hooks.ts`, which names the contract's face of the editor; the
// contract (`contract.ts`) types the editor's hooks from here instead.
import type { Removal } from './registered-list';

/** Handlers of a higher precedence run first; those of one precedence in their order of registration. */
export type Precedence = 'highest' | 'high' | 'default' | 'low' | 'lowest';

/** A point of the editor that handlers of type `H` hook into; the object itself is the key. */
export interface HookPoint<H> {
  readonly name: string;
  /** Never set: it carries the handlers' type. */
  readonly handler?: H;
}

/** The handlers of every hook point of one editor, as the contract hands them out. */
export interface HooksFace {
  /** Registers `handler` at `point` for `owner`; answers its removal. */
  add<H>(at: HookPoint<H>, handler: H, options?: { owner?: string; precedence?: Precedence }): Removal;
  /** The handlers of `point`, in the order they run. */
  handlers<H>(at: HookPoint<H>): readonly H[];
}
