// Reading a manuscript into an analysed import: the core's answer (or a paste) goes
// through the reader of its format, then through the structure analysis. Every
// failure is thrown as it came; the imports model turns it into a refusal.
import { coreApi, type ImportSource } from '../../lib/core';
import { invoke } from '../../lib/bridge';
import { analyseStructure } from '../analysis/analyse';
import type { ImportOptions } from '../analysis/options';
import type { AnalysisResult } from '../analysis/result';
import { readDocx } from '../docx/read-docx';
import { readHtml } from '../html/read-html';
import { readOdt } from '../odt/read-odt';
import { maxPendingReadBytes, tooLargeToRead } from '../read/limits';
import type { ReadManuscript } from '../read/model';
import { readMarkdown } from '../text/read-markdown';
import { readText } from '../text/read-text';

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
}

export interface Paste {
  html?: string | null;
  text?: string | null;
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

/** The UTF-8 length of a text, counted without encoding it. */
export function utf8Length(text: string): number {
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
 * The read manuscript is stored with every pending import: one whose stored form the
 * pending store would refuse is refused now, before the writer answers anything.
 */
export function checkStorable(read: ReadManuscript, limit = maxPendingReadBytes): ReadManuscript {
  if (utf8Length(JSON.stringify(read)) > limit) throw tooLargeToRead('the manuscript');
  return read;
}

export function readImport(answer: ImportSource | { format: string; name: string; parts?: Record<string, string>; text?: string }): AnalysedImport {
  const read = checkStorable(readByFormat(answer.format, answer.parts, answer.text));
  return { source: { format: answer.format, name: answer.name }, read, result: analyseStructure(read) };
}

export async function importFromPath(path: string): Promise<AnalysedImport> {
  return readImport((await invoke('import_read', { path })) as ImportSource);
}

export async function importFromFile(file: File, api: Pick<typeof coreApi, 'importReadBytes'> = coreApi): Promise<AnalysedImport> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return readImport(await api.importReadBytes(file.name, bytes));
}

/** The pasted HTML when it yields any text, else the clipboard's plain text. */
export function readPaste(paste: Paste): ReadManuscript {
  if (paste.html && paste.html.trim() !== '') {
    const read = readHtml(paste.html);
    if (read.paragraphs.some((p) => p.runs.length > 0)) return read;
  }
  return { ...readText(paste.text ?? ''), source: 'text' };
}

export function readPasteImport(paste: Paste, options: Partial<ImportOptions> = {}): AnalysedImport {
  const read = checkStorable(readPaste(paste));
  return { source: { format: read.source ?? 'text', name: '' }, read, result: analyseStructure(read, options) };
}
