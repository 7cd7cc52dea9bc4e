// What the analysis thread does, whichever thread runs it: a plain or Markdown text
// read into a manuscript, a manuscript analysed, and the manuscript's stored form (the
// JSON the pending store keeps), refused when that store would refuse it. The messages
// between the page and the thread carry long lists in parts, so neither side ever
// copies a whole manuscript in one go.
import { analyseStructure } from '../analysis/analyse';
import { itemWords } from '../flow/import-texts';
import type { ImportOptions } from '../analysis/options';
import type { AnalysisResult } from '../analysis/result';
import { maxPendingReadBytes, tooLargeToRead } from '../read/limits';
import { cutLongParagraphs } from '../read/long-paragraphs';
import type { ReadManuscript, ReadParagraph } from '../read/model';
import { readMarkdown } from '../text/read-markdown';
import { readText } from '../text/read-text';

/** Items of a long list sent in one message. */
export const partItems = 2000;

export type TextFormat = 'text' | 'markdown';

/** Asks of the page. */
export type WorkRequest =
  | { id: number; kind: 'text'; format: TextFormat; text: string; options: Partial<ImportOptions> }
  | { id: number; kind: 'paragraphs'; items: ReadParagraph[] }
  | { id: number; kind: 'read'; rest: Omit<ReadManuscript, 'paragraphs'>; options: Partial<ImportOptions> }
  | { id: number; kind: 'stored'; bytes: Uint8Array; options: Partial<ImportOptions> }
  | { id: number; kind: 'again'; options: Partial<ImportOptions> };

/** Answers of the thread: parts of the read's paragraphs and of the result's content, then the rest. */
export type WorkAnswer =
  | { id: number; kind: 'paragraphs'; items: ReadParagraph[] }
  | { id: number; kind: 'content'; items: AnalysisResult['content'] }
  | {
      id: number;
      kind: 'done';
      read: Omit<ReadManuscript, 'paragraphs'> | null;
      stored: Uint8Array | null;
      result: Omit<AnalysisResult, 'content'>;
      /** The words of the content, and of each of its items. */
      words: number;
      itemWords: Uint32Array;
    }
  | { id: number; kind: 'failed'; message: string };

function sum(counts: Uint32Array): number {
  let total = 0;
  for (const n of counts) total += n;
  return total;
}

/** The read's stored form, refused when the pending store would refuse to keep it. */
export function storedForm(read: ReadManuscript, limit = maxPendingReadBytes): Uint8Array {
  const bytes = new TextEncoder().encode(JSON.stringify(read));
  if (bytes.length > limit) throw tooLargeToRead('the manuscript');
  return bytes;
}

export function readTextFormat(format: TextFormat, text: string): ReadManuscript {
  return format === 'markdown' ? readMarkdown(text) : readText(text);
}

/**
 * The thread's side of the conversation: keeps the manuscript it read or was sent,
 * so that analysing it again with other options sends nothing but the options.
 */
export class AnalysisWork {
  #read: ReadManuscript | null = null;
  #incoming = new Map<number, ReadParagraph[]>();

  constructor(private readonly post: (answer: WorkAnswer, transfer?: Transferable[]) => void) {}

  handle(request: WorkRequest): void {
    try {
      this.#handle(request);
    } catch (failure) {
      this.post({ id: request.id, kind: 'failed', message: failure instanceof Error ? failure.message : String(failure) });
    }
  }

  #handle(request: WorkRequest): void {
    switch (request.kind) {
      case 'paragraphs': {
        const list = this.#incoming.get(request.id) ?? [];
        for (const item of request.items) list.push(item);
        this.#incoming.set(request.id, list);
        return;
      }
      case 'text': {
        this.#read = cutLongParagraphs(readTextFormat(request.format, request.text)).read;
        return this.#answer(request.id, request.options, true);
      }
      case 'read': {
        // A manuscript whose long paragraphs were cut goes back to the page, which holds it uncut.
        const { read, cut } = cutLongParagraphs({ ...request.rest, paragraphs: this.#incoming.get(request.id) ?? [] });
        this.#read = read;
        this.#incoming.delete(request.id);
        return this.#answer(request.id, request.options, cut > 0);
      }
      case 'stored': {
        this.#read = JSON.parse(new TextDecoder().decode(request.bytes)) as ReadManuscript;
        return this.#answer(request.id, request.options, true, request.bytes);
      }
      case 'again': {
        if (!this.#read) throw new Error('import: there is no manuscript to analyse again');
        const { content, ...rest } = analyseStructure(this.#read, request.options);
        this.#parts(request.id, 'content', content);
        const items = itemWords(content);
        return this.post({ id: request.id, kind: 'done', read: null, stored: null, result: rest, words: sum(items), itemWords: items }, [items.buffer]);
      }
    }
  }

  #answer(id: number, options: Partial<ImportOptions>, sendRead: boolean, stored?: Uint8Array): void {
    const read = this.#read!;
    const { content, ...result } = analyseStructure(read, options);
    const { paragraphs, ...rest } = read;
    if (sendRead) this.#parts(id, 'paragraphs', paragraphs);
    // The page takes the content in while the stored form is made and the words counted here.
    this.#parts(id, 'content', content);
    const copy = stored ? null : storedForm(read);
    const items = itemWords(content);
    this.post({ id, kind: 'done', read: sendRead ? rest : null, stored: copy, result, words: sum(items), itemWords: items }, copy ? [copy.buffer, items.buffer] : [items.buffer]);
  }

  #parts(id: number, kind: 'paragraphs' | 'content', list: readonly unknown[]): void {
    for (let at = 0; at < list.length; at += partItems) this.post({ id, kind, items: list.slice(at, at + partItems) } as WorkAnswer);
  }
}
