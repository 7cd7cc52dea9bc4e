// The save replica's thread: a copy of the open book's document, made from the last
// snapshot the page knows and brought up to each save's version by the page's update
// since the version it had. It makes the snapshot a save writes, so that the page's
// thread does not spend a whole book's export in a writer's frame. A snapshot is made
// only at the exact version the page asked for (its frontiers); anything else is
// answered as a failure, and the page then exports its own.
import type { LoroDoc } from 'loro-crdt';
import { sameFrontiers, type Frontier } from '../editor/document';

export type ReplicaRequest =
  /** The engine's module as the page compiled it (first message; null: the thread compiles its own). */
  | { kind: 'engine'; module: WebAssembly.Module | null }
  /** The document as the opening read it. */
  | { kind: 'start'; snapshot: Uint8Array }
  /** A save at `at`: the page's changes since the version the replica last had (none: null). */
  | { kind: 'save'; id: number; update: Uint8Array | null; at: Frontier[] };

export type ReplicaAnswer =
  /** `memory`: the size of the thread's engine memory after the export (bytes). */
  | { kind: 'snapshot'; id: number; bytes: Uint8Array; memory: number }
  /** `id` 0: the start failed. */
  | { kind: 'failed'; id: number; message: string };

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export class ReplicaWork {
  #doc: LoroDoc | null = null;

  constructor(
    private readonly makeDoc: () => LoroDoc,
    private readonly post: (answer: ReplicaAnswer, transfer?: Transferable[]) => void,
    private readonly memory: () => number = () => 0,
  ) {}

  handle(request: ReplicaRequest): void {
    const id = request.kind === 'save' ? request.id : 0;
    try {
      this.#handle(request);
    } catch (failure) {
      this.post({ id, kind: 'failed', message: messageOf(failure) });
    }
  }

  #handle(request: ReplicaRequest): void {
    switch (request.kind) {
      case 'engine':
        return;
      case 'start': {
        this.#doc?.free();
        const doc = this.makeDoc();
        this.#doc = doc;
        doc.import(request.snapshot);
        return;
      }
      case 'save': {
        const doc = this.#doc;
        if (!doc) throw new Error('the replica has no document');
        if (request.update) doc.import(request.update);
        const at = doc.frontiers() as Frontier[];
        if (!sameFrontiers(at, request.at)) throw new Error(`the replica is at ${describe(at)}, the save at ${describe(request.at)}`);
        const bytes = doc.export({ mode: 'snapshot' });
        return this.post({ id: request.id, kind: 'snapshot', bytes, memory: this.memory() }, [bytes.buffer]);
      }
    }
  }
}

const describe = (at: readonly Frontier[]) => (at.length ? at.map((f) => `${f.counter}@${f.peer}`).join(', ') : 'the empty version');
