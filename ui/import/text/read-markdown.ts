// Reads a Markdown manuscript: front matter (title, author), ATX and underlined
// headings, bullet items, thematic breaks as ornaments, quotations, hard line breaks,
// inline marks; comments, images and footnotes are left out (footnotes counted).
import { emptyCounts, type ReadManuscript, type ReadMeta, type ReadParagraph } from '../read/model';
import { parseInline } from './inline';
import { linesOf } from './read-text';

const fence = /^---[ \t]*$/;
const fenceEnd = /^(---|\.\.\.)[ \t]*$/;
const keyLine = /^[ \t]*(\w[\w \t]*?)[ \t]*:(.*)$/;
const listLine = /^[ \t]*- /;
const quoteMarker = /^ {0,3}>[ \t]?/;
const footnoteDefinition = /^ {0,3}\[\^([^\s\]]+)\]:/;
const atx = /^ {0,3}(#{1,6})[ \t]/;
const setext = /^ {0,3}(={3,}|-{3,})[ \t]*$/;
const bullet = /^ {0,3}[-*+][ \t]+(?=\S)/;
const blank = /^[ \t]*$/;

/** The title and author of a front-matter block, or null when the lines are not one. */
function frontMatter(lines: string[]): { meta: ReadMeta; end: number } | null {
  if (lines.length < 2 || !fence.test(lines[0])) return null;
  const meta: ReadMeta = {};
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i];
    if (fenceEnd.test(line)) return { meta, end: i + 1 };
    const key = keyLine.exec(line);
    if (key) {
      const name = key[1].trim().toLowerCase();
      if (name === 'title' || name === 'author') {
        let value = key[2].trim();
        if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0]) value = value.slice(1, -1);
        value = value.trim();
        if (value) meta[name] = value;
      }
      continue;
    }
    // A thematic break followed by prose is no front matter: only keys, list items,
    // indented lines and blank lines may stand inside one.
    if (!listLine.test(line) && !/^[ \t]/.test(line) && !blank.test(line)) return null;
  }
  return null;
}

/** Removes comments; each line reports whether it held one. Openers without a closer stay text. */
function withoutComments(lines: string[]): { lines: string[]; held: boolean[] } {
  const text = lines.join('\n');
  const out: string[] = [];
  const held = new Array<boolean>(lines.length).fill(false);
  let line = 0;
  let at = 0;
  let nextHtml = text.indexOf('<!--');
  let nextPercent = text.indexOf('%%');
  const lineAt = (from: number, to: number) => {
    for (let i = from; i < to; i++) if (text.charCodeAt(i) === 10) line++;
  };
  while (at < text.length) {
    while (nextHtml >= 0 && nextHtml < at) nextHtml = text.indexOf('<!--', at);
    while (nextPercent >= 0 && nextPercent < at) nextPercent = text.indexOf('%%', at);
    const html = nextHtml >= 0 && (nextPercent < 0 || nextHtml <= nextPercent);
    const open = html ? nextHtml : nextPercent;
    if (open < 0) break;
    const closer = html ? '-->' : '%%';
    const close = text.indexOf(closer, open + (html ? 4 : 2));
    if (close < 0) {
      // No closer after this opener, nor after any later one of its kind.
      if (html) nextHtml = -1;
      else nextPercent = -1;
      continue;
    }
    out.push(text.slice(at, open));
    lineAt(at, open);
    const end = close + closer.length;
    const first = line;
    const inner = text.slice(open, end);
    // The comment goes, its line ends stay: lines keep their places.
    out.push('\n'.repeat(inner.split('\n').length - 1));
    lineAt(open, end);
    for (let i = first; i <= line; i++) held[i] = true;
    at = end;
  }
  out.push(text.slice(at));
  return { lines: out.join('').split('\n'), held };
}

/** An ATX heading's text: closing hashes after white space dropped. */
function atxText(line: string, hashes: number): string {
  let rest = line.replace(/^ {0,3}/, '').slice(hashes).trim();
  let end = rest.length;
  while (end > 0 && rest[end - 1] === '#') end--;
  if (end === 0) rest = '';
  else if (end < rest.length && (rest[end - 1] === ' ' || rest[end - 1] === '\t')) rest = rest.slice(0, end).trim();
  return rest;
}

function isThematicBreak(line: string): boolean {
  const rest = line.replace(/^ {0,3}/, '');
  const c = rest[0];
  if (c !== '-' && c !== '*' && c !== '_') return false;
  let count = 0;
  for (const ch of rest) {
    if (ch === c) count++;
    else if (ch !== ' ' && ch !== '\t') return false;
  }
  return count >= 3;
}

/** The gathered lines as one text: hard breaks where a line ends in two spaces or an odd backslash. */
function joinLines(lines: string[]): string {
  let out = '';
  lines.forEach((raw, i) => {
    const line = raw.replace(/^\s+/, '');
    if (i === lines.length - 1) {
      out += line.replace(/\s+$/, '');
      return;
    }
    let backslashes = 0;
    while (backslashes < line.length && line[line.length - 1 - backslashes] === '\\') backslashes++;
    if (/ {2,}$/.test(line)) out += line.replace(/\s+$/, '') + '\n';
    else if (backslashes % 2 === 1) out += line.slice(0, -1) + '\n';
    else out += line.replace(/\s+$/, '') + ' ';
  });
  return out;
}

export function readMarkdown(input: string): ReadManuscript {
  let lines = linesOf(input.startsWith('\uFEFF') ? input.slice(1) : input);
  const meta: ReadMeta = {};
  const front = frontMatter(lines);
  if (front) {
    Object.assign(meta, front.meta);
    lines = lines.slice(front.end);
  }
  const stripped = withoutComments(lines);
  lines = stripped.lines.map((line) => {
    let rest = line;
    for (let m = quoteMarker.exec(rest); m; m = quoteMarker.exec(rest)) rest = rest.slice(m[0].length);
    return rest;
  });

  const paragraphs: ReadParagraph[] = [];
  const footnotes = new Set<string>();
  let gathered: string[] = [];
  let gatheredBullet = false;
  let inDefinition = false;
  let skipBlank = false;

  const end = () => {
    if (gathered.length === 0) return;
    const { runs, footnotes: refs } = parseInline(joinLines(gathered));
    refs.forEach((id) => footnotes.add(id));
    if (runs.some((r) => /\S/.test(r.text))) {
      const p: ReadParagraph = { runs };
      if (gatheredBullet) p.listText = '-';
      paragraphs.push(p);
    } else {
      skipBlank = true;
    }
    gathered = [];
    gatheredBullet = false;
  };
  const heading = (text: string, level: number) => {
    const { runs, footnotes: refs } = parseInline(text);
    refs.forEach((id) => footnotes.add(id));
    if (runs.some((r) => /\S/.test(r.text))) paragraphs.push({ runs, heading: level });
  };

  lines.forEach((line, i) => {
    if (blank.test(line)) {
      end();
      if (stripped.held[i]) {
        skipBlank = true;
        return;
      }
      inDefinition = false;
      if (skipBlank) skipBlank = false;
      else paragraphs.push({ runs: [] });
      return;
    }
    skipBlank = false;
    const definition = footnoteDefinition.exec(line);
    if (definition) {
      end();
      footnotes.add(definition[1]);
      inDefinition = true;
      skipBlank = true;
      return;
    }
    if (inDefinition) {
      if (/^( {2,}|\t)/.test(line)) {
        skipBlank = true;
        return;
      }
      inDefinition = false;
    }
    const hashes = atx.exec(line);
    if (hashes) {
      end();
      heading(atxText(line, hashes[1].length), hashes[1].length);
      return;
    }
    const underline = setext.exec(line);
    if (underline && gathered.length > 0 && !gatheredBullet) {
      const text = joinLines(gathered);
      gathered = [];
      heading(text, underline[1][0] === '=' ? 1 : 2);
      return;
    }
    if (isThematicBreak(line)) {
      end();
      paragraphs.push({ runs: [{ text: line.trim() }], ornament: true });
      return;
    }
    const item = bullet.exec(line);
    if (item) {
      end();
      gathered = [line.slice(item[0].length)];
      gatheredBullet = true;
      return;
    }
    gathered.push(line);
  });
  end();
  while (paragraphs.length > 0 && paragraphs[paragraphs.length - 1].runs.length === 0) paragraphs.pop();
  return { paragraphs, meta, counts: { ...emptyCounts(), footnotes: footnotes.size } };
}
