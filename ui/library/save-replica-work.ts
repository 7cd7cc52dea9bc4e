// The save replica's thread: it keeps the bytes of the book's last snapshot (the one the
// page started it from, then each one it made) and makes each save's snapshot from them
// and the page's update since their version. It makes the snapshot a save writes, so
// that the page's thread does not spend a whole book's export in a writer's frame. A
// snapshot is made only at the exact version the page asked for (its frontiers);
// anything else is answered as a failure, and the page then exports its own.
//
// Each save reads the two into a document of its own, freed once exported, rather than
// keeping a document between saves: the snapshot's parts the update leaves alone stay
// encoded, so the engine's memory holds about half of what a document brought up to date
// holds once the update is applied, and the export reuses those parts' bytes.
import type { LoroDoc } from 'loro-crdt';
import { sameFrontiers, type Frontier } from '../editor/core/saved-index';

export type ReplicaRequest =
  /** The engine's module as the page compiled it (first message; null: the thread compiles its own). */
  | { kind: 'engine'; module: WebAssembly.Module | null }
  /** The document as the page last knew it saved. */
  | { kind: 'start'; snapshot: Uint8Array }
  /** A save at `at`: the page's changes since the version the replica last had (none: null). */
  | { kind: 'save'; id: number; update: Uint8Array | null; at: Frontier[] };

export type ReplicaAnswer =
  | { kind: 'snapshot'; id: number; bytes: Uint8Array }
  /** `id` 0: the start failed. */
  | { kind: 'failed'; id: number; message: string };

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export class ReplicaWork {
  /** The last snapshot, at the version the page's next update starts from. */
  #base: Uint8Array | null = null;

  constructor(
    private readonly makeDoc: () => LoroDoc,
    private readonly post: (answer: ReplicaAnswer, transfer?: Transferable[]) => void,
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
      case 'start':
        if (request.snapshot.length === 0) throw new Error('the snapshot is empty');
        this.#base = request.snapshot;
        return;
      case 'save': {
        const base = this.#base;
        if (!base) throw new Error('the replica has no document');
        const doc = this.makeDoc();
        try {
          doc.importBatch(request.update ? [base, request.update] : [base]);
          const at = doc.frontiers() as Frontier[];
          if (!sameFrontiers(at, request.at)) throw new Error(`the replica is at ${describe(at)}, the save at ${describe(request.at)}`);
          const bytes = doc.export({ mode: 'snapshot' });
          this.#base = bytes;
          const sent = bytes.slice();
          return this.post({ id: request.id, kind: 'snapshot', bytes: sent }, [sent.buffer]);
        } finally {
          doc.free();
        }
      }
    }
  }
}

const describe = (at: readonly Frontier[]) => (at.length ? at.map((f) => `${f.counter}@${f.peer}`).join(', ') : 'the empty version');
