// The page's side of the preview document's thread (see preview-doc-work.ts): the
// document built there arrives as updates the page imports one message at a time, the
// page's own changes go back, and the review's snapshots are made there. Where no worker
// can run, the page writes the document itself, in slices, and makes its own snapshots.
import { LoroDoc } from 'loro-crdt';
import { crdtModule } from '../../lib/crdt';
import { UID_PREFIX, UidIndex, markTextStyles } from '../../editor';
import { Slices, type SliceClock } from '../../lib/slices';
import type { RegionTypeMap } from '../../structure/region-types.svelte';
import type { ContentItem } from '../analysis/result';
import { countWordsInText } from '../../editor/start-up';
import { writeImportDoc } from '../content/import-doc';
import { partItems } from './analysis-work';
import type { DocAnswer, DocRequest } from './preview-doc-work';

export interface BuiltPreview {
  doc: LoroDoc;
  /** Content item index -> id of the node made from it. */
  blockIds: Map<number, string>;
  /** The uid of every node, each its own. */
  uids: UidIndex;
  /** The words of each block's own text, by node, for the blocks that are not regions; with their types. */
  words?: Map<string, number>;
  textTypes?: Set<string>;
}

/** A request as asked: the thread numbers it. */
type WithoutId<T> = T extends unknown ? Omit<T, 'id'> : never;

/**
 * Content of fewer items is written in the page: starting the thread (its engine compiled
 * anew) costs more than writing a chapter-sized document in slices, and encoding its
 * first snapshot stays short.
 */
export const threadFromItems = 4000;
/** The same for a resumed review, by the length of its snapshot. */
export const threadFromBytes = 4_194_304;

interface Waiting {
  resolve(answer: DocAnswer): void;
  reject(failure: Error): void;
}

export class PreviewDocThread {
  /** The clock of a write in the page's slices (tests give their own). */
  readonly #slices: () => SliceClock;
  #worker: Worker | null = null;
  #next = 1;
  readonly #waiting = new Map<number, Waiting>();
  #onUpdate: ((answer: Extract<DocAnswer, { kind: 'update' }>) => void) | null = null;
  #stopFollowing: (() => void) | null = null;
  #doc: LoroDoc | null = null;
  #failed = false;
  /** Closed by its owner: a write under way stops, and nothing is written afresh. */
  #closed = false;

  constructor(options: { slices?: () => SliceClock } = {}) {
    this.#slices = options.slices ?? (() => new Slices());
  }

  /**
   * Starts the thread; false where no worker can run (the page then does the work). The
   * thread takes the page's compiled engine when the page has loaded it, instead of
   * compiling its own (a few hundred milliseconds of its start).
   */
  #start(): boolean {
    if (this.#worker) return true;
    if (this.#failed || typeof Worker !== 'function') return false;
    try {
      this.#worker = new Worker(new URL('./preview-doc-worker.ts', import.meta.url), { type: 'module', name: 'velnor-preview-doc' });
    } catch {
      this.#failed = true;
      return false;
    }
    this.#worker.onmessage = (e: MessageEvent<DocAnswer>) => this.#receive(e.data);
    this.#worker.onerror = (e) => {
      e.preventDefault?.();
      this.#fail(new Error('the preview document thread stopped'));
    };
    this.#worker.postMessage({ id: 0, kind: 'engine', module: crdtModule() } satisfies DocRequest);
    return true;
  }

  #receive(answer: DocAnswer): void {
    if (answer.kind === 'update') return this.#onUpdate?.(answer);
    const waiting = this.#waiting.get(answer.id);
    if (!waiting) return;
    this.#waiting.delete(answer.id);
    if (answer.kind === 'failed') waiting.reject(new Error(answer.message));
    else waiting.resolve(answer);
  }

  #fail(failure: Error): void {
    this.#failed = true;
    this.#worker?.terminate();
    this.#worker = null;
    for (const waiting of this.#waiting.values()) waiting.reject(failure);
    this.#waiting.clear();
  }

  #ask(request: WithoutId<DocRequest>, transfer: Transferable[] = [], id = this.#next++): Promise<DocAnswer> {
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      this.#worker!.postMessage({ ...request, id } as DocRequest, transfer);
    });
  }

  /**
   * The content written into a new document: on the thread, its updates imported here
   * one message at a time; else here, in slices. From then on the page's own changes of
   * the document reach the thread. `itemWords`: the words of each content item as the
   * analysis counted them, which the page's write takes instead of counting them again.
   */
  async build(content: readonly ContentItem[], types: RegionTypeMap, itemWords?: Uint32Array): Promise<BuiltPreview> {
    if (this.#closed) throw new Error('the preview was closed');
    if (content.length >= threadFromItems && this.#start()) {
      const doc = new LoroDoc();
      doc.configTextStyle(markTextStyles);
      const uids = new UidIndex();
      this.#onUpdate = (update) => {
        doc.import(update.bytes);
        for (const id of update.nodes) uids.add(UID_PREFIX + id, id);
      };
      try {
        // The content goes in parts, each copied in a turn of its own.
        const id = this.#next++;
        const slices = new Slices();
        for (let at = 0; at < content.length; at += partItems) {
          this.#worker!.postMessage({ id, kind: 'content', items: content.slice(at, at + partItems) } satisfies DocRequest);
          await slices.pause();
        }
        const built = (await this.#ask({ kind: 'build', types }, [], id)) as Extract<DocAnswer, { kind: 'built' }>;
        this.follow(doc);
        return { doc, blockIds: new Map(built.blockIds), uids, words: new Map(built.words), textTypes: new Set(built.textTypes) };
      } catch (failure) {
        doc.free();
        if (this.#closed) throw failure;
        // The thread failed before the document was whole: the page writes it afresh.
        this.#fail(new Error('the preview document thread stopped'));
      } finally {
        this.#onUpdate = null;
      }
    }
    const known = itemWords?.length === content.length ? itemWords : null;
    const countWords = (text: string, item: number | null) => (known && item !== null ? known[item] : countWordsInText(text));
    const written = await writeImportDoc(content, types, { slices: this.#slices(), stopped: () => this.#closed, countWords });
    this.#doc = written.doc;
    return written;
  }

  /** Gives the thread a document the page opened from a snapshot (a resumed review). */
  start(doc: LoroDoc, snapshot: Uint8Array): void {
    this.#doc = doc;
    if (snapshot.length >= threadFromBytes && this.#start()) void this.#ask({ kind: 'start', snapshot: snapshot.slice() }).catch(() => {});
  }

  /** From now on the page's own changes of the document reach the thread. */
  follow(doc: LoroDoc): void {
    this.#stopFollowing?.();
    this.#doc = doc;
    if (!this.#worker) return;
    this.#stopFollowing = doc.subscribeLocalUpdates((bytes) => {
      if (this.#worker) this.#worker.postMessage({ id: 0, kind: 'local', bytes } satisfies DocRequest);
    });
  }

  /** The document's snapshot: made on the thread, else here. */
  async snapshot(): Promise<Uint8Array> {
    if (this.#worker && !this.#failed) {
      try {
        return ((await this.#ask({ kind: 'snapshot' })) as Extract<DocAnswer, { kind: 'snapshot' }>).bytes;
      } catch {
        // The thread is gone: the page makes the snapshot itself.
      }
    }
    if (!this.#doc) throw new Error('the preview has no document');
    return this.#doc.export({ mode: 'snapshot' });
  }

  close(): void {
    this.#closed = true;
    this.#stopFollowing?.();
    this.#stopFollowing = null;
    this.#fail(new Error('the preview was closed'));
  }
}
