// Regions as Markdown and HTML. In Markdown a region is a marker line naming
// its type and fields, its title as a heading, its body, and a close marker
// only where the next region or text would otherwise be read into it.
import type { EditorBlock } from '../core/block';
import type { HtmlRule, MarkdownRule } from '../formats/rules';
import { safeAddress } from '../text/address';
import type { ClipboardBlock } from '../text/clipboard';
import { textRunsOnly, type Delta } from '../text/delta';
import { deltaToHtml, escapeHtml } from '../text/html';
import { deltaToMarkdown } from '../text/markdown';
import { readInlineMarkdown } from '../text/markdown-read';
import { levelOfType, type RegionsConfig } from './config';
import { isRegion, type RegionBlock } from './region-block';

export const MAX_FIELDS_JSON = 1_000_000;
const MARKER = /^<!-- region:([A-Za-z0-9_%-]+) (\{.*\}) -->[ \t]*$/;
const CLOSE = /^<!-- \/region -->[ \t]*$/;
export const CLOSE_MARKER = '<!-- /region -->';
const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const FENCE_OPEN = /^ {0,3}(`{3,}(?!.*`)|~{3,})/;
const BLANK = /^[ \t]*$/;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const clampLevel = (level: number) => Math.max(1, Math.min(6, level));

// ---- the marker -----------------------------------------------------------------------

/** JSON with object keys sorted at every depth and `<`, `>`, `&`, U+2028, U+2029 escaped. */
export function sortedJson(value: unknown): string {
  const write = (v: unknown): string | undefined => {
    if (v === undefined || typeof v === 'function' || typeof v === 'symbol') return undefined;
    if (v === null || typeof v !== 'object') return JSON.stringify(v);
    if (typeof (v as { toJSON?: unknown }).toJSON === 'function') return write((v as { toJSON(): unknown }).toJSON());
    if (Array.isArray(v)) return `[${v.map((x) => write(x) ?? 'null').join(',')}]`;
    const parts: string[] = [];
    for (const key of Object.keys(v).sort()) {
      const s = write((v as Record<string, unknown>)[key]);
      if (s !== undefined) parts.push(`${JSON.stringify(key)}:${s}`);
    }
    return `{${parts.join(',')}}`;
  };
  return (write(value) ?? 'null').replace(/[<>&\u2028\u2029]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

/** A type id with every character but ASCII letters, digits, `_` and `-` percent-encoded. */
export function encodeTypeId(id: string): string {
  let out = '';
  for (const ch of id) {
    if (/^[A-Za-z0-9_-]$/.test(ch)) out += ch;
    else if (ch.length === 1 && ch.charCodeAt(0) >= 0xd800 && ch.charCodeAt(0) <= 0xdfff) out += '_';
    else for (const byte of new TextEncoder().encode(ch)) out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

export function markerLine(typeId: string, fields: Record<string, unknown>): string {
  return `<!-- region:${encodeTypeId(typeId)} ${sortedJson(fields)} -->`;
}

/** A valid marker line's type id and fields, else null. */
export function parseMarker(line: string | undefined): { id: string; fields: Record<string, unknown> } | null {
  if (line === undefined || !line.startsWith('<!-- region:')) return null;
  const m = MARKER.exec(line);
  if (!m || m[2].length > MAX_FIELDS_JSON) return null;
  let id: string;
  let fields: unknown;
  try {
    id = decodeURIComponent(m[1]);
    fields = JSON.parse(m[2]);
  } catch {
    return null;
  }
  return isObject(fields) && Object.getPrototypeOf(fields) === Object.prototype ? { id, fields } : null;
}

/** Fields read back for a type: rich texts through the inline reader, unsafe links and `__proto__` left out. */
export function readFields(config: RegionsConfig, typeId: string, raw: Record<string, unknown>): Record<string, unknown> {
  const def = config.types.get(typeId);
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(raw)) {
    if (name === '__proto__') continue;
    if (def?.fields.get(name)?.kind === 'richtext' && typeof value === 'string') {
      const delta = safeRuns(readInlineMarkdown(value));
      if (delta.length) out[name] = delta;
      continue;
    }
    out[name] = value;
  }
  return out;
}

function safeRuns(delta: Delta): Delta {
  return textRunsOnly(delta)
    .filter((r) => r.insert !== '')
    .map((r) => {
      const link = r.attributes?.link;
      if (link === undefined || (typeof link === 'string' && safeAddress(link, 'link') !== null)) return r;
      const { link: _drop, ...rest } = r.attributes!;
      return Object.keys(rest).length ? { insert: r.insert, attributes: rest } : { insert: r.insert };
    });
}

// ---- writing ----------------------------------------------------------------------------

/** The fields a marker carries: exported fields, rich texts as inline Markdown (dropped when empty). */
export function writtenFields(block: RegionBlock): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const declared = block.def?.fields;
  for (const [name, value] of Object.entries(block.exportFields)) {
    if (value === undefined) continue;
    if (declared?.get(name)?.kind === 'richtext' && Array.isArray(value)) {
      const md = deltaToMarkdown(value as Delta);
      if (md !== '') out[name] = md;
      continue;
    }
    out[name] = value;
  }
  return out;
}

type Follows = 'nothing' | 'text' | 'close' | number;

/** What follows a block in the Markdown: text, a region of some level, a close marker or nothing. */
function followsOf(block: EditorBlock): Follows {
  const siblings: readonly EditorBlock[] = block.parent ? block.parent.children : block.editor.children;
  for (let i = block.index + 1; i < siblings.length; i++) {
    const s = siblings[i];
    if (isRegion(s)) return s.level;
    const md = s.serialize('markdown');
    if (typeof md === 'string' && md !== '') return 'text';
  }
  const parent = block.parent;
  if (!parent) return 'nothing';
  if (isRegion(parent) && writesClose(parent)) return 'close';
  return followsOf(parent);
}

export function writesClose(region: RegionBlock): boolean {
  const f = followsOf(region);
  return f === 'text' || f === 'close' || (typeof f === 'number' && f > region.level);
}

export function regionMarkdown(region: RegionBlock): string {
  const hashes = '#'.repeat(clampLevel(region.level));
  let head = markerLine(region.regionType, writtenFields(region));
  const children = region.children.map((c) => c.serialize('markdown')).filter((v): v is string => typeof v === 'string' && v !== '');
  if (region.text.length > 0) head += `\n${hashes} ${region.text.toMarkdown()}`;
  else if (children.length && ATX.test(children[0].split('\n', 1)[0])) head += `\n${hashes}`;
  const parts = [head, ...children];
  if (writesClose(region)) parts.push(CLOSE_MARKER);
  return parts.join('\n\n');
}

export function regionHtml(region: RegionBlock): string {
  const level = clampLevel(region.level);
  const kids = region.children.map((c) => c.serialize('html')).filter((v) => typeof v === 'string').join('');
  const fields = escapeHtml(sortedJson(writtenFields(region)));
  return `<section data-kelto-region="${escapeHtml(region.regionType)}" data-kelto-fields='${fields}'><h${level}>${deltaToHtml(region.text.delta)}</h${level}>${kids}</section>`;
}

// ---- reading ----------------------------------------------------------------------------

/** Where the body starting at `from` ends (`end`) and where reading goes on (`next`). */
function scanBody(config: RegionsConfig, lines: string[], from: number, level: number): { end: number; next: number } {
  let fence: RegExp | null = null;
  let j = from;
  while (j < lines.length) {
    const line = lines[j];
    if (fence) {
      if (fence.test(line)) fence = null;
      j++;
      continue;
    }
    const f = FENCE_OPEN.exec(line);
    if (f) {
      fence = new RegExp(`^ {0,3}${f[1][0] === '`' ? '`' : '~'}{${f[1].length},}[ \\t]*$`);
      j++;
      continue;
    }
    if (CLOSE.test(line)) return { end: j, next: j + 1 };
    const marker = parseMarker(line);
    if (marker) {
      const inner = levelOfType(config, marker.id);
      if (inner <= level) return { end: j, next: j };
      j = scanBody(config, lines, j + 1, inner).next;
      continue;
    }
    j++;
  }
  return { end: lines.length, next: lines.length };
}

export function regionMarkdownRules(config: RegionsConfig): MarkdownRule[] {
  return [
    {
      block: 'region',
      priority: 20,
      interrupts: true,
      detect: (lines, i) => parseMarker(lines[i]) !== null,
      consume(lines, i, context) {
        const marker = parseMarker(lines[i])!;
        // An undeclared type's body ends as its writer's did, at the deepest level.
        const level = levelOfType(config, marker.id);
        const typeId = config.types.has(marker.id) ? marker.id : config.defaultType.id;
        let j = i + 1;
        let k = j;
        while (k < lines.length && BLANK.test(lines[k])) k++;
        let delta: Delta = [];
        const heading = k < lines.length ? ATX.exec(lines[k]) : null;
        if (heading) {
          // A bare run of `#` is an empty title.
          delta = context.inline((heading[2] ?? '').trim());
          j = k + 1;
        }
        const { end, next } = scanBody(config, lines, j, level);
        const children = context.readBlocks(lines.slice(j, end).join('\n'));
        const block: ClipboardBlock = { type: 'region', props: { regionType: typeId, fields: readFields(config, typeId, marker.fields) }, delta };
        if (children.length) block.children = children;
        return { blocks: [block], next: Math.max(next, i + 1) };
      },
    },
  ];
}

export function regionHtmlRules(config: RegionsConfig): HtmlRule[] {
  const idOf = (el: Element) => (el.getAttribute('data-kelto-region') ?? '').trim();
  return [
    {
      block: 'region',
      priority: 100,
      matches: (el) => el.tagName === 'SECTION' && el.hasAttribute('data-kelto-region') && idOf(el).length >= 1 && idOf(el).length <= 200,
      read(el, context) {
        const id = idOf(el);
        const typeId = config.types.has(id) ? id : config.defaultType.id;
        let raw: Record<string, unknown> = {};
        const text = el.getAttribute('data-kelto-fields');
        if (text !== null && text.length <= MAX_FIELDS_JSON) {
          try {
            const parsed: unknown = JSON.parse(text);
            if (isObject(parsed) && Object.getPrototypeOf(parsed) === Object.prototype) raw = parsed;
          } catch {
            // no fields
          }
        }
        const first = el.firstElementChild;
        const heading = first && /^H[1-6]$/.test(first.tagName) ? first : null;
        const rest = [...el.childNodes].filter((n) => n !== heading);
        const children = context.readBlocks(rest);
        const block: ClipboardBlock = { type: 'region', props: { regionType: typeId, fields: readFields(config, typeId, raw) }, delta: heading ? context.inline(heading) : [] };
        if (children.length) block.children = children;
        return [block];
      },
    },
  ];
}
