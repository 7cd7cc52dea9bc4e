// The clipboard blocks of a selection, and their plain-text, Markdown and
// HTML forms. A block cut by the selection carries only its selected text
// and says where it was cut (`partial`).
import type { EditorBlock } from '../core/block';
import type { ClipboardBlock } from '../text/clipboard';
import { deltaText } from '../text/delta';
import { escapeHtml } from '../text/html';
import type { HtmlForm, MarkdownForm } from './forms';
import { positionIn } from '../core/lazy-list';

export interface ClipRange {
  startBlock?: EditorBlock | null;
  startFrom?: number;
  endBlock?: EditorBlock | null;
  endTo?: number;
  textOnly?: boolean;
}

interface Serializable {
  serializeForClipboard?(range: ClipRange): unknown;
}

function flat(result: unknown): ClipboardBlock[] {
  if (result === null || result === undefined || result === '') return [];
  if (Array.isArray(result)) return result.flatMap(flat);
  return typeof result === 'object' && typeof (result as ClipboardBlock).type === 'string' ? [result as ClipboardBlock] : [];
}

/**
 * Where the selection cut a block: `start` when it began after the block's
 * start, `end` when it ended before the block's end, `both`, or false for a
 * whole block.
 */
export function partialOf(block: EditorBlock, from: number | undefined, to: number | undefined): ClipboardBlock['partial'] {
  const length = block.textBehaviour?.length ?? 0;
  const cutStart = from !== undefined && from > 0;
  const cutEnd = to !== undefined && to < length;
  return cutStart && cutEnd ? 'both' : cutStart ? 'start' : cutEnd ? 'end' : false;
}

/** One block's clipboard records for a range: containers through `serializeForClipboard`, others by their serializer. */
export function serializeBlockRange(block: EditorBlock, range: ClipRange): ClipboardBlock[] {
  const container = block as EditorBlock & Serializable;
  if (typeof container.serializeForClipboard === 'function') return flat(container.serializeForClipboard(range));
  const starts = range.startBlock === block;
  const ends = range.endBlock === block;
  const from = starts ? range.startFrom : undefined;
  const to = ends ? range.endTo : undefined;
  return flat(block.serialize('application/x-kelto+json', { from, to, partial: partialOf(block, from, to) }));
}

function topOf(block: EditorBlock): EditorBlock {
  let b = block;
  while (b.parent) b = b.parent;
  return b;
}

/** The clipboard blocks of the range between two block points. */
export function serializeSelection(range: { startBlock: EditorBlock; startOffset: number; endBlock: EditorBlock; endOffset: number }): ClipboardBlock[] {
  const { startBlock, endBlock } = range;
  const clip: ClipRange = { startBlock, startFrom: range.startOffset, endBlock, endTo: range.endOffset, textOnly: true };
  let blocks: EditorBlock[];
  if (startBlock === endBlock) blocks = [startBlock];
  else {
    const endAncestors = new Set<EditorBlock>(endBlock.parents);
    const common = (startBlock.parents as EditorBlock[]).find((p) => endAncestors.has(p) || p === endBlock);
    if (common) blocks = [common];
    else if ((endBlock.parents as EditorBlock[]).includes(startBlock)) blocks = [startBlock];
    else {
      const a = topOf(startBlock);
      const b = topOf(endBlock);
      const top = startBlock.editor.children;
      blocks = top.slice(positionIn(top, a), positionIn(top, b) + 1);
    }
  }
  return blocks.flatMap((b) => serializeBlockRange(b, clip));
}

type FormClass = { toMarkdown?: unknown; toHtml?: unknown };

/** Markdown of clipboard blocks: each through its type's `toMarkdown`, else its text; one empty line between. */
export function blocksToMarkdown(blocks: ClipboardBlock[], classOf: (type: string) => FormClass | undefined, extra: Record<string, unknown> = {}): string {
  const one = (block: ClipboardBlock, before: ClipboardBlock[], after: ClipboardBlock[], more: Record<string, unknown>): string => {
    const form = classOf(block.type)?.toMarkdown;
    if (typeof form !== 'function') return deltaText(block.delta ?? []);
    return (form as MarkdownForm)(block, {
      ...extra,
      ...more,
      before,
      after,
      recurse: (b, e = {}) => one(b, [], [], e),
      recurseAll: (list, e = {}) => list.map((b, i) => one(b, list.slice(0, i), list.slice(i + 1), e)),
    });
  };
  return blocks
    .map((b, i) => one(b, blocks.slice(0, i), blocks.slice(i + 1), {}))
    .filter((t) => t !== '')
    .join('\n\n');
}

/** HTML of clipboard blocks: each through its type's `toHtml`, else a paragraph of its escaped text; joined by newlines. */
export function blocksToHtml(blocks: ClipboardBlock[], classOf: (type: string) => FormClass | undefined): string {
  const one = (block: ClipboardBlock): string => {
    const form = classOf(block.type)?.toHtml;
    if (typeof form === 'function') return (form as HtmlForm)(block, { recurse: one });
    const text = deltaText(block.delta ?? []);
    return text ? `<p>${escapeHtml(text)}</p>` : '';
  };
  return blocks
    .map(one)
    .filter((t) => t !== '')
    .join('\n');
}
