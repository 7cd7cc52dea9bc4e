// What a hook point is apart from the editor its handlers take: the key a handler is
// registered at and its precedence. The points and their handlers' types are in
// `hooks.ts`.

/** Handlers of a higher precedence run first; those of one precedence in their order of registration. */
export type Precedence = 'highest' | 'high' | 'default' | 'low' | 'lowest';

/** A point of the editor that handlers of type `H` hook into; the object itself is the key. */
export interface HookPoint<H> {
  readonly name: string;
  /** Never set: it carries the handlers' type. */
  readonly handler?: H;
}
