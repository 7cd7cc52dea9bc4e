// Reading a manuscript into an analysed import: the core's answer (or a paste) goes
// through the reader of its format, then through the structure analysis, which runs on
// the analysis thread (plain and Markdown texts are read there too). Every failure is
// thrown as it came; the imports model turns it into a refusal.
import { coreApi, type ImportSource } from '../../lib/core';
import type { ImportOptions } from '../analysis/options';
import type { AnalysisResult } from '../analysis/result';
import { Slices } from '../../lib/slices';
import { readDocx, readDocxInSlices } from '../docx/read-docx';
import { readHtmlInSlices } from '../html/read-html';
import { readOdt, readOdtInSlices } from '../odt/read-odt';
import { markupTags, maxManuscriptBytes, maxMarkupTags, tooLargeToRead } from '../read/limits';
import type { ReadManuscript } from '../read/model';
import { readMarkdown } from '../text/read-markdown';
import { readText } from '../text/read-text';
import { AnalysisThread } from '../work/analysis-thread';

/** Where an import came from: the core's format and file name, or a paste's source kind and no name. */
export interface ImportSourceInfo {
  format: string;
  name: string;
}

/** What a read yields. */
export interface AnalysedImport {
  source: ImportSourceInfo;
  read: ReadManuscript;
  result: AnalysisResult;
  /** The manuscript as the pending store keeps it (UTF-8 JSON), made once for every save. */
  stored?: Uint8Array;
  /** The words of the analysed content, in all and of each content item, when the reading counted them. */
  words?: number;
  itemWords?: Uint32Array;
}

export interface Paste {
  html?: string | null;
  text?: string | null;
}

/** Marks a step of a read on the page's timeline, where a benchmark reads it. */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:import:${step}`);
}

export function readByFormat(format: string, parts: Record<string, string> | undefined, text: string | undefined): ReadManuscript {
  switch (format) {
    case 'docx':
      return readDocx(parts ?? {});
    case 'odt':
      return readOdt(parts ?? {});
    case 'text':
      return readText(text ?? '');
    case 'markdown':
      return readMarkdown(text ?? '');
    default:
      throw new Error(`import:notYet (${format} files cannot be imported yet)`);
  }
}

type CoreAnswer = ImportSource | { format: string; name: string; parts?: Record<string, string>; text?: string };

/**
 * The core's answer read and analysed: a plain or Markdown text on the analysis thread,
 * the XML formats in the page in slices (their reader needs its parser), then analysed on the thread.
 */
export async function readImport(answer: CoreAnswer, thread: AnalysisThread = new AnalysisThread()): Promise<AnalysedImport> {
  mark('answered');
  const source = { format: answer.format, name: answer.name };
  if (answer.format === 'text' || answer.format === 'markdown') return { source, ...(await thread.text(answer.format, answer.text ?? '', {})) };
  const slices = new Slices();
  const read =
    answer.format === 'docx'
      ? await readDocxInSlices(answer.parts ?? {}, slices)
      : answer.format === 'odt'
        ? await readOdtInSlices(answer.parts ?? {}, slices)
        : readByFormat(answer.format, answer.parts, answer.text);
  mark('parsed');
  return { source, ...(await thread.analyse(read, {})) };
}

export async function importFromPath(path: string, thread?: AnalysisThread): Promise<AnalysedImport> {
  return readImport(await coreApi.importRead(path), thread);
}

export async function importFromFile(file: File, api: Pick<typeof coreApi, 'importReadBytes'> = coreApi, thread?: AnalysisThread): Promise<AnalysedImport> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return readImport(await api.importReadBytes(file.name, bytes), thread);
}

/** The UTF-8 length of a text, counted without encoding it. */
function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

/**
 * Refuses, before any reading, a paste larger than a manuscript file may be, or holding
 * more markup than the page can read.
 */
export function checkPasteSize(paste: Paste, limit = maxManuscriptBytes): void {
  const tooLarge = (text: string | null | undefined) => !!text && (text.length > limit || (text.length * 3 > limit && utf8Length(text) > limit));
  if (tooLarge(paste.html) || tooLarge(paste.text) || (paste.html && markupTags(paste.html, maxMarkupTags) > maxMarkupTags)) throw tooLargeToRead('the paste');
}

/** The pasted HTML when it yields any text, else the clipboard's plain text; the HTML read in slices. */
export async function readPaste(paste: Paste): Promise<ReadManuscript> {
  checkPasteSize(paste);
  if (paste.html && paste.html.trim() !== '') {
    const read = await readHtmlInSlices(paste.html, new Slices());
    if (read.paragraphs.some((p) => p.runs.length > 0)) return read;
  }
  return { ...readText(paste.text ?? ''), source: 'text' };
}

export async function readPasteImport(paste: Paste, options: Partial<ImportOptions> = {}, thread: AnalysisThread = new AnalysisThread()): Promise<AnalysedImport> {
  const analysed = await thread.analyse(await readPaste(paste), options);
  return { source: { format: analysed.read.source ?? 'text', name: '' }, ...analysed };
}
