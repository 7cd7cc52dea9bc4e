// The application's one word counter, and the last sentence kept in a book's manifest.
import type { Editor } from './core/editor';
import { segmenterWordCount } from './text/words';

const DENSE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;
const COUNTABLE = /[\p{L}\p{N}]/u;
const LAST_SENTENCE_LIMIT = 240;

/** A maximal run of non-space characters holding a letter or a number: one word. */
const WORD_RUN = /[^\s]*[\p{L}\p{N}][^\s]*/gu;

function countRuns(text: string): number {
  let count = 0;
  WORD_RUN.lastIndex = 0;
  while (WORD_RUN.test(text)) count++;
  WORD_RUN.lastIndex = 0;
  return count;
}

export function countWordsInText(text: string, lang?: string): number {
  // Without a script written without spaces, every such run is one word: counted in one
  // pass of the expression instead of a split and two tests per piece, stepping it along
  // the text, as a match's list of every word would be garbage as long as the text (a
  // long book's export and opening count tens of megabytes of it).
  if (!DENSE.test(text)) return countRuns(text);
  let count = 0;
  for (const piece of text.split(/\s+/u)) {
    if (piece === '' || !COUNTABLE.test(piece)) continue;
    count += DENSE.test(piece) ? segmenterWordCount(piece, lang) : 1;
  }
  return count;
}

/** The words of the whole book: the editor's kept counts, never a walk of its blocks. */
export function editorWordCount(editor: Editor): number {
  if (editor.wordCounts) return editor.wordCounts.total;
  return editor.children.reduce((n, b) => n + (Number(b.wordCount) || 0), 0);
}

let sentenceSegmenter: Intl.Segmenter | null | undefined;

function sentences(line: string): string[] {
  if (sentenceSegmenter === undefined) {
    try {
      sentenceSegmenter = new Intl.Segmenter(undefined, { granularity: 'sentence' });
    } catch {
      sentenceSegmenter = null;
    }
  }
  if (!sentenceSegmenter) return [line];
  return [...sentenceSegmenter.segment(line)].map((s) => s.segment);
}

/** Closing quotation marks and brackets at the start of a piece the segmenter cut. */
const LEADING_CLOSERS = /^\s*[»›”’)\]}]+/u;
const STARTS_LOWER = /^\s*\p{Ll}/u;

/**
 * The sentences of a line, mended where the segmenter cuts inside one: it ends a sentence
 * at the space after ! or ?, so the » that French sets after a space, and an incise
 * going on in lower case ("« Viens ! » murmura-t-il"), would begin the next one.
 */
function sentencesOf(line: string): string[] {
  const out: string[] = [];
  for (const part of sentences(line)) {
    if (!out.length) {
      out.push(part);
      continue;
    }
    const closers = LEADING_CLOSERS.exec(part)?.[0] ?? '';
    const rest = part.slice(closers.length);
    out[out.length - 1] += closers;
    if (rest.trim() === '' || STARTS_LOWER.test(rest)) out[out.length - 1] += rest;
    else out.push(rest);
  }
  return out;
}

/**
 * The first `limit` UTF-16 units of a text, never ending inside a surrogate
 * pair: half a character would make the manifest unreadable.
 */
export function cutOnCharacter(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end);
}

export function lastSentenceOf(text: string): string {
  const lines = text.split('\n').map((l) => l.trim()).filter((l) => l !== '');
  const line = lines[lines.length - 1];
  if (!line) return '';
  const parts = sentencesOf(line).filter((s) => s.trim() !== '');
  const sentence = (parts[parts.length - 1] ?? '').trim();
  if (sentence.length <= LAST_SENTENCE_LIMIT) return sentence;
  return cutOnCharacter(sentence, LAST_SENTENCE_LIMIT - 1).trimEnd() + '…';
}
