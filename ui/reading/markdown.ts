// The Markdown text of an export model: the title, one line per heading, paragraph,
// dialogue line and scene break, blank lines between them. Every piece of the writer's
// text is escaped so that a Markdown reader gives back the text, never markup.

import type { ExportBlock, ExportModel, Run } from './export-model';

/** What comes before a dialogue line in Markdown and in the e-reader preview. */
export const dialogueDash = '— ';

const headingMarks = { part: '##', chapter: '###', scene: '####' } as const;

const punctuation = /[\\`*_{}[\]<>#~]/g;
const punctuationAndPipes = /[\\`*_{}[\]<>#~|]/g;
// "&" that would start an entity: a name or a decimal or hexadecimal number and ";".
const entityStart = /&(?=[A-Za-z][A-Za-z0-9]{0,31};|#[0-9]{1,7};|#[xX][0-9a-fA-F]{1,6};)/g;
// "$" that a reader with TeX math would take as an opening: one not followed by white
// space (at a piece's end the next piece is unknown, so that one too).
const mathStart = /\$(?!\s)/g;
// What the DOCX and EPUB writers leave out too: the C0 controls but TAB, LF and CR,
// and the two non-characters U+FFFE and U+FFFF.
const controls = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
// A reader ends a line at a line feed, a carriage return or both together; the ending is kept as written.
const lineEnding = /(\r\n|\r|\n)/;

/** The text without the control characters no export keeps. */
export function dropControls(text: string): string {
  return text.replace(controls, '');
}

/** What a line's start would otherwise make a list item, a rule, a setext underline or code. */
function escapeLineStart(line: string): string {
  const indent = /^[ \t]*/.exec(line)![0];
  const rest = line.slice(indent.length);
  // Four columns of indentation, or a tab, would make a code block: the first one becomes its entity.
  let head = indent;
  if (indent.includes('\t') || indent.length >= 4) head = (indent[0] === '\t' ? '&#9;' : '&#32;') + indent.slice(1);
  if (rest === '') return head;
  // A bullet: "-" or "+" followed by white space or ending the line; "*" is escaped already.
  if (/^[+-](?:[ \t]|$)/.test(rest)) return `${head}\\${rest}`;
  // A rule or a setext underline: a line of "-" or of "=" alone.
  if (/^(?:-+|=+)[ \t]*$/.test(rest)) return `${head}\\${rest}`;
  // An ordered item: digits, then "." or ")" followed by white space or ending the line.
  const ordered = /^(\d+)([.)])(?=[ \t]|$)/.exec(rest);
  if (ordered) return `${head}${ordered[1]}\\${rest.slice(ordered[1].length)}`;
  return head + rest;
}

/**
 * Escapes a piece of text (a run, a label, a title) for Markdown: a backslash before
 * each character Markdown reads as markup ("|" too unless `escapePipes` is false), and
 * at the start of every line (after LF, CR or CRLF) whatever would begin a block there.
 */
export function escapeMarkdown(text: string, escapePipes = true): string {
  const escaped = dropControls(text)
    .replace(escapePipes ? punctuationAndPipes : punctuation, (c) => `\\${c}`)
    .replace(entityStart, '\\&')
    .replace(mathStart, '\\$');
  // Split with the endings captured: lines at even places, their endings between.
  return escaped
    .split(lineEnding)
    .map((piece, i) => (i % 2 === 0 ? escapeLineStart(piece) : piece))
    .join('');
}

/** A run: its outer white space outside the marks, the rest escaped and marked. */
export function runMarkdown(run: Run): string {
  const [, lead, core, trail] = /^(\s*)([\s\S]*?)(\s*)$/.exec(dropControls(run.text))!;
  if (core === '') return lead + trail;
  const mark = run.bold && run.italic ? '***' : run.bold ? '**' : run.italic ? '*' : '';
  return `${lead}${mark}${escapeMarkdown(core)}${mark}${trail}`;
}

function runsMarkdown(runs: readonly Run[]): string {
  return runs.map(runMarkdown).join('');
}

/** The indentation a paragraph's first run keeps must not make it a code block. */
function guardIndent(line: string): string {
  const indent = /^[ \t]*/.exec(line)![0];
  if (!indent.includes('\t') && indent.length < 4) return line;
  return (indent[0] === '\t' ? '&#9;' : '&#32;') + line.slice(1);
}

function lineOf(item: ExportBlock): string {
  switch (item.type) {
    case 'heading': {
      const text = [item.label, item.title].filter((s) => s !== '').map((s) => escapeMarkdown(s, false)).join(' · ');
      return `${headingMarks[item.role]} ${text}`;
    }
    case 'sceneBreak':
      return '* * *';
    case 'paragraph':
      return guardIndent(runsMarkdown(item.runs));
    case 'dialogue':
      return dialogueDash + runsMarkdown(item.runs);
  }
}

/**
 * The Markdown text of a model; with `upTo`, only its beginning: the lines that make it
 * longer than `upTo` characters, or the whole text when it is not, so that a preview of
 * a long book never writes the whole book's text.
 */
export function modelToMarkdown(model: ExportModel, upTo = Infinity): string {
  const lines: string[] = [];
  let length = -2;
  const add = (line: string): boolean => {
    lines.push(line);
    length += line.length + 2;
    return length > upTo;
  };
  if (model.title !== '' && add(`# ${escapeMarkdown(model.title, false)}`)) return lines.join('\n\n');
  for (const item of model.content) if (add(lineOf(item))) return lines.join('\n\n');
  return lines.join('\n\n') + '\n';
}
