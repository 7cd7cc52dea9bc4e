// Conditioning of clipboard blocks before they enter a document, and the
// reading of exported JSON blocks into clipboard blocks.
import { safeAddress } from './address';
import type { Delta, DeltaRun } from './delta';

export type Partial = false | 'start' | 'end' | 'both';

export interface ClipboardBlock {
  type: string;
  props?: Record<string, unknown>;
  delta?: Delta;
  partial?: Partial;
  children?: ClipboardBlock[];
}

/** Blocks whose unknown types became `fallbackType`; children of a degraded block follow it. */
export function degradeUnknownTypes(
  blocks: ClipboardBlock[],
  isKnown: (type: string) => boolean,
  fallbackType: string,
): ClipboardBlock[] {
  const out: ClipboardBlock[] = [];
  for (const block of blocks) {
    if (isKnown(block.type)) {
      if (block.children?.length) {
        const children = degradeUnknownTypes(block.children, isKnown, fallbackType);
        const { children: _drop, ...rest } = block;
        out.push(children.length ? { ...rest, children } : rest);
      } else out.push(block);
      continue;
    }
    const { props: _props, children, ...rest } = block;
    const hadChildren = !!children?.length;
    let partial = block.partial;
    if (hadChildren) partial = block.partial === 'start' || block.partial === 'both' ? 'start' : false;
    const degraded: ClipboardBlock = { ...rest, type: fallbackType, delta: block.delta ?? [] };
    if (partial !== undefined) degraded.partial = partial;
    out.push(degraded);
    if (hadChildren) out.push(...degradeUnknownTypes(children!, isKnown, fallbackType));
  }
  return out;
}

/** Types a degrade pass would change, for the editor's warning. */
export function unknownTypes(blocks: ClipboardBlock[], isKnown: (type: string) => boolean, into = new Set<string>()) {
  for (const b of blocks) {
    if (!isKnown(b.type)) into.add(b.type);
    if (b.children) unknownTypes(b.children, isKnown, into);
  }
  return into;
}

function mapRuns(delta: Delta | undefined, fn: (run: DeltaRun) => DeltaRun): Delta | undefined {
  if (!delta) return delta;
  let changed = false;
  const next = delta.map((run) => {
    const r = fn(run);
    if (r !== run) changed = true;
    return r;
  });
  return changed ? next : delta;
}

function mapBlocks(blocks: ClipboardBlock[], fn: (b: ClipboardBlock) => ClipboardBlock): ClipboardBlock[] {
  let changed = false;
  const next = blocks.map((block) => {
    let b = fn(block);
    if (b.children) {
      const children = mapBlocks(b.children, fn);
      if (children !== b.children) b = { ...b, children };
    }
    if (b !== block) changed = true;
    return b;
  });
  return changed ? next : blocks;
}

/** Runs keep only the marks named; unchanged blocks stay the same objects. */
export function keepKnownMarks(blocks: ClipboardBlock[], markNames: Iterable<string>): ClipboardBlock[] {
  const known = new Set(markNames);
  return mapBlocks(blocks, (block) => {
    const delta = mapRuns(block.delta, (run) => {
      if (!run.attributes) return run;
      const keys = Object.keys(run.attributes);
      if (keys.every((k) => known.has(k))) return run;
      const attributes: Record<string, unknown> = {};
      for (const k of keys) if (known.has(k)) attributes[k] = run.attributes[k];
      return Object.keys(attributes).length ? { insert: run.insert, attributes } : { insert: run.insert };
    });
    return delta === block.delta ? block : { ...block, delta };
  });
}

const MEDIA_PROPS = ['ref', 'src'];
const LINK_PROPS = ['href', 'url'];

/** Removes unsafe links from runs and unsafe addresses from properties. */
export function sanitizeLinks(blocks: ClipboardBlock[]): ClipboardBlock[] {
  return mapBlocks(blocks, (block) => {
    const delta = mapRuns(block.delta, (run) => {
      const link = run.attributes?.link;
      if (link === undefined || link === false || safeAddress(link, 'link') !== null) return run;
      const { link: _drop, ...others } = run.attributes!;
      return Object.keys(others).length ? { insert: run.insert, attributes: others } : { insert: run.insert };
    });
    let props = block.props;
    if (props) {
      for (const [keys, kind] of [[MEDIA_PROPS, 'media'], [LINK_PROPS, 'link']] as const) {
        for (const key of keys) {
          const value = props[key];
          if (value === undefined || value === '' || value === null) continue;
          if (safeAddress(value, kind) === null) props = { ...props, [key]: '' };
        }
      }
    }
    if (delta === block.delta && props === block.props) return block;
    return { ...block, delta, props };
  });
}

/** Export versions this framework reads. */
export function supportedVersion(value: unknown): boolean {
  return value === undefined || value === null || value === '1' || value === 1;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Exported JSON blocks as clipboard blocks; ids and uids are not carried. */
export function readExportedBlocks(list: unknown): ClipboardBlock[] {
  if (!Array.isArray(list)) return [];
  const out: ClipboardBlock[] = [];
  for (const entry of list) {
    if (!isObject(entry) || typeof entry.type !== 'string') continue;
    const { id: _id, uid: _uid, type, props, content, children, ...extra } = entry;
    const merged: Record<string, unknown> = { ...extra, ...(isObject(props) ? props : {}) };
    delete merged.uid;
    const block: ClipboardBlock = { type, partial: false };
    if (Object.keys(merged).length) block.props = merged;
    if (typeof content === 'string') {
      if (content !== '') block.delta = [{ insert: content }];
    } else if (Array.isArray(content)) {
      const delta: Delta = [];
      for (const run of content) {
        if (!isObject(run) || typeof run.text !== 'string') continue;
        const { text, ...marks } = run;
        delta.push(Object.keys(marks).length ? { insert: text, attributes: marks } : { insert: text });
      }
      block.delta = delta;
    }
    if (Array.isArray(children)) {
      const kids = readExportedBlocks(children);
      if (kids.length) block.children = kids;
    }
    out.push(block);
  }
  return out;
}

interface ExportedBlock {
  type?: unknown;
  content?: unknown;
  children?: unknown;
}

function blockText(block: ExportedBlock): string {
  let own = '';
  if (typeof block.content === 'string') own = block.content;
  else if (Array.isArray(block.content))
    own = block.content.map((r) => (isObject(r) && typeof r.text === 'string' ? r.text : '')).join('');
  const parts = [own];
  if (Array.isArray(block.children)) for (const c of block.children) if (isObject(c)) parts.push(blockText(c));
  const sep = block.type === 'list' || block.type === 'list-item' ? '\n' : '\n\n';
  return parts.filter((p) => p !== '').join(sep);
}

/** Plain text of exported blocks, or of a document `{blocks}`. */
export function plainText(input: unknown): string {
  const blocks = isObject(input) ? input.blocks : input;
  if (!Array.isArray(blocks)) return '';
  return blocks
    .filter(isObject)
    .map((b) => blockText(b))
    .join('\n\n');
}
