// Plain text, one paragraph per line: the decoded file, or pasted text.
import { lineEnds, maxTextLines, tooLargeToRead } from '../read/limits';
import { emptyCounts, type ReadManuscript, type ReadParagraph } from '../read/model';

/** The lines of a text; a final line end adds no line. More lines than the page can hold refuse the text. */
export function linesOf(text: string): string[] {
  if (lineEnds(text, maxTextLines) > maxTextLines) throw tooLargeToRead(`A text of more than ${maxTextLines} lines`);
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

export function readText(text: string): ReadManuscript {
  const paragraphs: ReadParagraph[] = linesOf(text).map((line) => ({ runs: /\S/.test(line) ? [{ text: line }] : [] }));
  return { paragraphs, meta: {}, counts: emptyCounts() };
}
