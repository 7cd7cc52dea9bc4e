// The page's side of the analysis thread. Reading a plain or Markdown text and analysing
// a manuscript take seconds for a long one: they run in a worker, and the page sends and
// receives the manuscript in parts, each copied in its own turn, so a key or a click
// never waits for a whole manuscript. Where no worker can run (tests outside a page, a
// worker that fails to start), the same work runs in the page instead.
import { inOneGo, type SliceClock } from '../../lib/slices';
import type { ImportOptions } from '../analysis/options';
import type { AnalysisResult } from '../analysis/result';
import type { ReadManuscript, ReadParagraph } from '../read/model';
import { AnalysisWork, partItems, type TextFormat, type WorkAnswer, type WorkRequest } from './analysis-work';

/** What a read and its analysis give: the manuscript, its stored form and the analysis. */
export interface Analysed {
  read: ReadManuscript;
  /** The manuscript as the pending store keeps it (UTF-8 JSON). */
  stored: Uint8Array;
  result: AnalysisResult;
  /** The words of the analysed content, counted on the thread: in all, and of each content item. */
  words: number;
  itemWords: Uint32Array;
}

interface Waiting {
  paragraphs: ReadParagraph[];
  content: AnalysisResult['content'];
  done(answer: Extract<WorkAnswer, { kind: 'done' }>, waiting: Waiting): void;
  fail(failure: Error): void;
  /** The request's messages, kept to run them again in the page when the worker fails to start. */
  sent: { request: WorkRequest; transfer: Transferable[] }[];
}

type Channel = { send(request: WorkRequest, transfer: Transferable[]): void; close(): void };

/** Makes the worker; null where none can run. */
function startWorker(): Worker | null {
  if (typeof Worker !== 'function') return null;
  try {
    return new Worker(new URL('./analysis-worker.ts', import.meta.url), { type: 'module', name: 'velnor-analysis' });
  } catch {
    return null;
  }
}

export interface AnalysisThreadOptions {
  /** The clock of the page's slices while it sends a manuscript. */
  slices?: () => SliceClock;
  /** Whether to try a worker at all (tests of the page's own path say no). */
  worker?: boolean;
}

export class AnalysisThread {
  readonly #waiting = new Map<number, Waiting>();
  readonly #slices: () => SliceClock;
  #channel: Channel | null = null;
  #inPage = false;
  #next = 1;
  #closed = false;

  constructor(options: AnalysisThreadOptions = {}) {
    this.#slices = options.slices ?? (() => inOneGo);
    this.#inPage = options.worker === false;
  }

  /**
   * Starts the worker now rather than with the first request, so that it is running once
   * the page has read the manuscript it is sent (a reader's parse and the worker's start
   * then overlap).
   */
  start(): void {
    if (!this.#closed) this.#channelNow();
  }

  /** Whether the work runs in a worker (false once it fell back to the page). */
  get inWorker(): boolean {
    return !this.#inPage && this.#channel !== null;
  }

  /** Reads a plain or Markdown text and analyses it. */
  text(format: TextFormat, text: string, options: Partial<ImportOptions>): Promise<Analysed> {
    return this.#ask((id, send) => send({ id, kind: 'text', format, text, options }), null);
  }

  /** Analyses a manuscript read in the page (sent in parts). */
  async analyse(read: ReadManuscript, options: Partial<ImportOptions>): Promise<Analysed> {
    const slices = this.#slices();
    const { paragraphs, ...rest } = read;
    return this.#ask(async (id, send) => {
      for (let at = 0; at < paragraphs.length; at += partItems) {
        send({ id, kind: 'paragraphs', items: paragraphs.slice(at, at + partItems) });
        await slices.pause();
      }
      send({ id, kind: 'read', rest, options });
    }, read);
  }

  /** Analyses a stored manuscript (its UTF-8 JSON), which the thread parses. */
  stored(bytes: Uint8Array, options: Partial<ImportOptions>): Promise<Analysed> {
    return this.#ask((id, send) => send({ id, kind: 'stored', bytes, options }), null, bytes);
  }

  /** Analyses the last manuscript again, with other options. */
  async again(options: Partial<ImportOptions>): Promise<Pick<Analysed, 'result' | 'words' | 'itemWords'>> {
    const { result, words, itemWords } = await this.#ask((id, send) => send({ id, kind: 'again', options }), null);
    return { result, words, itemWords };
  }

  /** Ends the thread; what still waits on it fails. */
  close(): void {
    this.#closed = true;
    this.#channel?.close();
    this.#channel = null;
    for (const waiting of this.#waiting.values()) waiting.fail(new Error('the reading of the manuscript was stopped'));
    this.#waiting.clear();
  }

  // ---- the conversation -----------------------------------------------------------------

  /**
   * One request: its messages (given, or sent by `send`), the parts of its answer
   * gathered, and the whole answer. `read` is the manuscript the page already has.
   */
  #ask(messages: (id: number, send: (r: WorkRequest) => void) => void | Promise<void>, read: ReadManuscript | null, stored?: Uint8Array): Promise<Analysed> {
    if (this.#closed) return Promise.reject(new Error('the reading of the manuscript was stopped'));
    const id = this.#next++;
    return new Promise<Analysed>((resolve, reject) => {
      const waiting: Waiting = {
        paragraphs: [],
        content: [],
        sent: [],
        fail: reject,
        done: (answer, w) => {
          // The thread's manuscript when it sent one back (it cut the page's), else the page's own.
          const manuscript = answer.read ? { ...answer.read, paragraphs: w.paragraphs } : (read ?? { meta: {}, counts: {} as ReadManuscript['counts'], paragraphs: w.paragraphs });
          resolve({ read: manuscript as ReadManuscript, stored: answer.stored ?? stored ?? new Uint8Array(), result: { ...answer.result, content: w.content }, words: answer.words, itemWords: answer.itemWords });
        },
      };
      this.#waiting.set(id, waiting);
      const send = (request: WorkRequest) => {
        waiting.sent.push({ request, transfer: [] });
        if (this.#waiting.has(id)) this.#send(request, []);
      };
      Promise.resolve()
        .then(() => messages(id, send))
        .catch((failure) => this.#fail(id, failure));
    });
  }

  #send(request: WorkRequest, transfer: Transferable[]): void {
    this.#channelNow().send(request, transfer);
  }

  #channelNow(): Channel {
    if (this.#channel) return this.#channel;
    const worker = this.#inPage ? null : startWorker();
    if (!worker) {
      this.#inPage = true;
      this.#channel = this.#pageChannel();
      return this.#channel;
    }
    worker.onmessage = (e: MessageEvent<WorkAnswer>) => this.#receive(e.data);
    // A worker that cannot start (its script refused or missing) fails before any answer: the page does the work.
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.#fallBack();
    };
    this.#channel = { send: (request, transfer) => worker.postMessage(request, transfer), close: () => worker.terminate() };
    return this.#channel;
  }

  #pageChannel(): Channel {
    const work = new AnalysisWork((answer) => this.#receive(answer));
    return { send: (request) => work.handle(request), close: () => {} };
  }

  #fallBack(): void {
    this.#channel?.close();
    this.#inPage = true;
    this.#channel = this.#pageChannel();
    for (const waiting of [...this.#waiting.values()]) for (const { request, transfer } of waiting.sent) this.#send(request, transfer);
  }

  #receive(answer: WorkAnswer): void {
    const waiting = this.#waiting.get(answer.id);
    if (!waiting) return;
    switch (answer.kind) {
      case 'paragraphs':
        for (const item of answer.items) waiting.paragraphs.push(item);
        return;
      case 'content':
        for (const item of answer.items) waiting.content.push(item);
        return;
      case 'done':
        this.#waiting.delete(answer.id);
        return waiting.done(answer, waiting);
      case 'failed':
        return this.#fail(answer.id, new Error(answer.message));
    }
  }

  #fail(id: number, failure: unknown): void {
    const waiting = this.#waiting.get(id);
    if (!waiting) return;
    this.#waiting.delete(id);
    waiting.fail(failure instanceof Error ? failure : new Error(String(failure)));
  }
}
