// The preview's document kept on a thread of its own. The thread writes the import's
// blocks into a document and hands the page the document's updates, a few hundred
// blocks at a time, which the page imports one by one; afterwards it follows the page's
// own changes and makes the snapshots the review stores. The page so never writes the
// whole document in one go, nor encodes it: both take seconds for a long manuscript.
import type { LoroDoc } from 'loro-crdt';
import type { SliceClock } from '../../lib/slices';
import type { RegionTypeMap } from '../../structure/region-types.svelte';
import type { ContentItem } from '../analysis/result';
import { countWordsInText } from '../../editor/start-up';
import { writeImportDoc } from '../content/import-doc';

/** Blocks written between two updates handed to the page. */
export const blocksPerUpdate = 200;

export type DocRequest =
  /** The thread's first message: the engine's module as the page compiled it (null: the thread compiles its own). */
  | { id: 0; kind: 'engine'; module: WebAssembly.Module | null }
  /** A part of the content to build from (the page sends it in parts, a copy each). */
  | { id: number; kind: 'content'; items: readonly ContentItem[] }
  | { id: number; kind: 'build'; types: RegionTypeMap }
  | { id: number; kind: 'start'; snapshot: Uint8Array }
  | { id: number; kind: 'local'; bytes: Uint8Array }
  | { id: number; kind: 'snapshot' };

export type DocAnswer =
  /** An update of the document, with the ids of the nodes it made and the content items they came from. */
  | { id: number; kind: 'update'; bytes: Uint8Array; nodes: string[] }
  /** The document is whole: the nodes of the content items, and the words of each text block's own text with those blocks' types. */
  | { id: number; kind: 'built'; blockIds: [number, string][]; words: [string, number][]; textTypes: string[] }
  | { id: number; kind: 'snapshot'; bytes: Uint8Array }
  | { id: number; kind: 'failed'; message: string };

/** Counts blocks instead of time: a thread of its own has no page to give a turn to. */
function everyBlocks(n: number): SliceClock {
  let written = 0;
  return {
    get due() {
      return ++written % n === 0;
    },
    pause: () => Promise.resolve(),
    turn: () => Promise.resolve(),
  };
}

export class PreviewDocWork {
  #doc: LoroDoc | null = null;
  #content = new Map<number, ContentItem[]>();

  constructor(
    private readonly makeDoc: () => LoroDoc,
    private readonly post: (answer: DocAnswer, transfer?: Transferable[]) => void,
  ) {}

  async handle(request: DocRequest): Promise<void> {
    try {
      await this.#handle(request);
    } catch (failure) {
      this.post({ id: request.id, kind: 'failed', message: failure instanceof Error ? failure.message : String(failure) });
    }
  }

  async #handle(request: DocRequest): Promise<void> {
    switch (request.kind) {
      case 'engine':
        return;
      case 'content': {
        const list = this.#content.get(request.id) ?? [];
        for (const item of request.items) list.push(item);
        this.#content.set(request.id, list);
        return;
      }
      case 'build': {
        const content = this.#content.get(request.id) ?? [];
        this.#content.delete(request.id);
        let nodes: string[] = [];
        const clock = everyBlocks(blocksPerUpdate);
        const written = await writeImportDoc(content, request.types, {
          slices: clock,
          // Counted here, off the page: the review's first frame shows the counts of every place.
          countWords: (text) => countWordsInText(text),
          onNode: (id) => nodes.push(id),
          onCommit: (doc, bytes) => {
            this.#doc = doc;
            this.post({ id: request.id, kind: 'update', bytes, nodes }, [bytes.buffer]);
            nodes = [];
          },
        });
        this.#doc = written.doc;
        return this.post({ id: request.id, kind: 'built', blockIds: [...written.blockIds], words: [...written.words!], textTypes: [...written.textTypes!] });
      }
      case 'start': {
        const doc = this.makeDoc();
        doc.import(request.snapshot);
        this.#doc = doc;
        return;
      }
      case 'local':
        this.#doc?.import(request.bytes);
        return;
      case 'snapshot': {
        if (!this.#doc) throw new Error('the preview has no document yet');
        const bytes = this.#doc.export({ mode: 'snapshot' });
        return this.post({ id: request.id, kind: 'snapshot', bytes }, [bytes.buffer]);
      }
    }
  }
}
