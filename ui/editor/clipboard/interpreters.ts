// The paste interpreters: each turns one clipboard format into clipboard
// blocks. The editor's own interchange first, then HTML, Markdown and plain
// text. Every interpreter answers null on input it cannot read, so the paste
// falls back to the next format.
import type { ExtensionEditor, PasteInterpreter } from '../core/contract';
import type { Editor } from '../core/editor';
import { defineExtension, type Extension } from '../core/extension';
import type { ClipboardBlock, Partial } from '../text/clipboard';
import { DEFAULT_REDIRECT_HOSTS, readPastedHtml, readPastedHtmlInSlices } from '../formats/html-reader';
import { readMarkdownBlocks, readMarkdownBlocksInSlices } from '../formats/markdown-reader';
import { htmlPieceChars } from '../../lib/html-pieces';
import { Slices } from '../../lib/slices';
import type { Fragment } from '../core/editor-io';

export const KELTO_JSON = 'application/x-kelto+json';
/** Bounds of an interchange read from the clipboard: it may come from any program. */
export const INTERCHANGE_LIMITS = { depth: 64, bytes: 64 * 1024 * 1024, blocks: 200_000 };

/** What a refused paste tells the editor's bus (`paste:refused`), for the host to say. */
export interface PasteRefusal {
  /** Characters of the data, or blocks it read into. */
  size: number;
  limit: number;
  unit: 'characters' | 'blocks';
}

function countBlocks(blocks: readonly ClipboardBlock[]): number {
  let n = 0;
  const stack = [...blocks];
  while (stack.length) {
    const b = stack.pop()!;
    n++;
    if (b.children) stack.push(...b.children);
  }
  return n;
}

/**
 * A paste longer than the interchange may be, or reading into more blocks, is refused
 * before it is read (or inserted): the editor's bus says so and nothing changes.
 */
export function refusedAsTooLarge(editor: Editor, characters: number, blocks: readonly ClipboardBlock[] = []): boolean {
  const refusal: PasteRefusal | null =
    characters > INTERCHANGE_LIMITS.bytes
      ? { size: characters, limit: INTERCHANGE_LIMITS.bytes, unit: 'characters' }
      : blocks.length && countBlocks(blocks) > INTERCHANGE_LIMITS.blocks
        ? { size: countBlocks(blocks), limit: INTERCHANGE_LIMITS.blocks, unit: 'blocks' }
        : null;
  if (!refusal) return false;
  editor.warn(`paste: refused, ${refusal.size} ${refusal.unit} (at most ${refusal.limit})`);
  void editor.pulse.emit('paste:refused', refusal);
  return true;
}

/** Pasted text at least this long is read in slices, the page answering keys and clicks meanwhile. */
export const sliceReadingFrom = htmlPieceChars;

const PARTIALS = new Set<unknown>([false, 'start', 'end', 'both']);

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The blocks of an interchange when their shape is sound, else null. */
function checkBlocks(list: unknown, depth: number, count: { n: number }): ClipboardBlock[] | null {
  if (!Array.isArray(list) || depth > INTERCHANGE_LIMITS.depth) return null;
  const out: ClipboardBlock[] = [];
  for (const entry of list) {
    if (!isObject(entry) || typeof entry.type !== 'string' || entry.type === '') return null;
    if (++count.n > INTERCHANGE_LIMITS.blocks) return null;
    const block: ClipboardBlock = { type: entry.type };
    if (entry.partial !== undefined) {
      if (!PARTIALS.has(entry.partial)) return null;
      block.partial = entry.partial as Partial;
    }
    if (entry.props !== undefined) {
      if (!isObject(entry.props)) return null;
      block.props = entry.props;
    }
    if (entry.delta !== undefined) {
      if (!Array.isArray(entry.delta)) return null;
      for (const run of entry.delta) {
        if (!isObject(run) || typeof run.insert !== 'string') return null;
        if (run.attributes !== undefined && !isObject(run.attributes)) return null;
      }
      block.delta = entry.delta as ClipboardBlock['delta'];
    }
    if (entry.children !== undefined) {
      const children = checkBlocks(entry.children, depth + 1, count);
      if (!children) return null;
      block.children = children;
    }
    out.push(block);
  }
  return out;
}

function checkAssets(value: unknown): Record<string, unknown> | null | undefined {
  if (value === undefined) return undefined;
  if (!isObject(value)) return null;
  for (const entry of Object.values(value)) {
    if (!isObject(entry)) return null;
    if (entry.data !== undefined && typeof entry.data !== 'string') return null;
    for (const key of ['mime', 'name'] as const) if (entry[key] !== undefined && typeof entry[key] !== 'string') return null;
    if (entry.size !== undefined && typeof entry.size !== 'number') return null;
  }
  return value;
}

/** Reads the editor's clipboard interchange (version 1). */
export function readInterchange(data: string, editor: Editor): Fragment | null {
  if (typeof data !== 'string' || data.length > INTERCHANGE_LIMITS.bytes) return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isObject(value) || !Array.isArray(value.blocks) || value.blocks.length === 0) return null;
  const raw = value.version;
  const version = raw === undefined ? 1 : typeof raw === 'number' || typeof raw === 'string' ? Number(raw) : NaN;
  if (version !== 1) {
    editor.warn(`paste: unsupported ${KELTO_JSON} version ${JSON.stringify(String(raw))} (this editor reads version 1): falling back to the next format`);
    return null;
  }
  const blocks = checkBlocks(value.blocks, 0, { n: 0 });
  const assets = checkAssets(value.assets);
  if (!blocks || assets === null) return null;
  // A request to fetch remote media is never taken from the clipboard.
  return assets ? { blocks, assets } : { blocks };
}

/**
 * The readers' blocks are whole blocks unless a reader says it cut one (a paste's
 * first and last lines of text): a whole first block may retype an empty target.
 */
function wholeUnlessCut(blocks: ClipboardBlock[]): ClipboardBlock[] {
  for (const block of blocks) {
    if (block.partial === undefined) block.partial = false;
    if (block.children) wholeUnlessCut(block.children);
  }
  return blocks;
}

function sourcesOf(editor: ExtensionEditor) {
  return [...editor.registries.blockTypes.values()];
}

export const keltoPasteExtension = defineExtension('kelto-paste', {
  pasteInterpreters: [{ format: KELTO_JSON, priority: 100, interpret: (data, { editor }: { editor: Editor }) => readInterchange(data, editor) }],
});

/** The HTML interpreter; `redirectHosts` names the search engine whose redirect links are unwrapped. */
export function htmlPasteExtension(options: { redirectHosts?: readonly string[] } = {}): Extension {
  const redirectHosts = options.redirectHosts ?? DEFAULT_REDIRECT_HOSTS;
  const interpreter: PasteInterpreter = {
    format: 'text/html',
    priority: 50,
    // A table copied from a spreadsheet pastes as text rather than as its picture.
    outranksFiles: (data: unknown) => typeof data === 'string' && /<table[\s>]/i.test(data),
    interpret(data, { editor }) {
      const fail = (e: unknown) => {
        editor.warn(`paste: the HTML could not be read: ${e}`);
        return null;
      };
      const fragment = (blocks: ClipboardBlock[] | null) => (blocks ? { blocks: wholeUnlessCut(blocks), external: true } : null);
      if (data.length >= sliceReadingFrom) return readPastedHtmlInSlices(data, sourcesOf(editor), { redirectHosts, slices: new Slices() }).then(fragment, fail);
      try {
        return fragment(readPastedHtml(data, sourcesOf(editor), { redirectHosts }));
      } catch (e) {
        return fail(e);
      }
    },
  };
  return defineExtension('html-paste', { pasteInterpreters: [interpreter] });
}

export const markdownPasteExtension = defineExtension('markdown-paste', {
  pasteInterpreters: [
    {
      format: 'text/plain',
      priority: 25,
      interpret(data, context) {
        const fail = (e: unknown) => {
          context.editor.warn(`paste: the Markdown could not be read: ${e}`);
          return null;
        };
        const fragment = (blocks: ClipboardBlock[]) => (blocks.length ? { blocks: wholeUnlessCut(blocks) } : null);
        const options = { joinLines: context.joinLines === true };
        if (data.length >= sliceReadingFrom) return readMarkdownBlocksInSlices(data, sourcesOf(context.editor), { ...options, slices: new Slices() }).then(fragment, fail);
        try {
          return fragment(readMarkdownBlocks(data, sourcesOf(context.editor), options));
        } catch (e) {
          return fail(e);
        }
      },
    },
  ],
});

/** Plain text: one paragraph per line that is not blank; the first and last may join the text around the caret. */
export function readPlainText(data: string): Fragment | null {
  const lines = data
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((l) => l.trim() !== '');
  if (!lines.length) return null;
  const blocks: ClipboardBlock[] = lines.map((line, i) => ({
    type: 'paragraph',
    delta: [{ insert: line }],
    partial: lines.length === 1 ? 'both' : i === 0 ? 'start' : i === lines.length - 1 ? 'end' : false,
  }));
  return { blocks };
}

export const plainTextPasteExtension = defineExtension('plain-text-paste', {
  pasteInterpreters: [{ format: 'text/plain', priority: 0, interpret: (data) => readPlainText(data) }],
});
