// The blocks of an import written straight into a new book document: the nodes, data
// and texts the editor's JSON import would make, without a block object, a view or an
// undo step for any of them. The document is nobody's until it is opened, so the
// writing pauses between slices and commits once a slice; the book editor then opens
// it as it opens a book just read.
import { LoroDoc, LoroText, type LoroMap, type TreeID } from 'loro-crdt';
import { UID_PREFIX, UidIndex, fieldsMapOf, markTextStyles } from '../../editor/document';
import { inOneGo, type SliceClock } from '../../lib/slices';
import type { RegionTypeMap } from '../../structure/region-types.svelte';
import type { ContentItem } from '../analysis/result';
import { importBlocks, type ImportBlock } from './import-blocks';

export interface ImportDoc {
  doc: LoroDoc;
  /** Content item index -> id of the node made from it. */
  blockIds: Map<number, string>;
  /** The uid of every node, each its own: the editor takes it instead of checking the document. */
  uids: UidIndex;
  /** With `countWords`: the words of each block's own text, by node, for every block that is not a region. */
  words?: Map<string, number>;
  /** With `countWords`: the types of the blocks `words` counts. */
  textTypes?: Set<string>;
}

export interface ImportDocOptions {
  slices?: SliceClock;
  /** Writes what the document holds besides its blocks (region types, typography) before the last commit. */
  finish?: (doc: LoroDoc) => void;
  /** Told each node made, in order. */
  onNode?: (id: string) => void;
  /** Handed each commit's update (a document kept elsewhere follows this one with them). */
  onCommit?: (doc: LoroDoc, update: Uint8Array) => void;
  /** Asked after each turn the page had: true once the document is no longer wanted (the write frees it and fails). */
  stopped?: () => boolean;
  /**
   * Counts each block's text as it is written (the editor's counter), so that the editor
   * opened on the document need not read every text again for its counts. `item` is the
   * content item the block was made from: a counter that has its words already answers them.
   */
  countWords?: (text: string, item: number | null) => number;
}

/**
 * The block's runs as its text: the whole text in one insert, then each marked run's
 * marks (a call into the CRDT engine is dear in the web view, and most runs have none).
 */
function writeText(data: LoroMap, block: ImportBlock): string {
  const text = data.setContainer('text', new LoroText());
  if (!block.content.length) return '';
  const whole = block.content.length === 1 ? block.content[0].text : block.content.map((run) => run.text).join('');
  text.insert(0, whole);
  let at = 0;
  for (const run of block.content) {
    const end = at + run.text.length;
    if (run.italic) text.mark({ start: at, end }, 'italic', true);
    if (run.bold) text.mark({ start: at, end }, 'bold', true);
    at = end;
  }
  return whole;
}

/**
 * Writes the analysed content into a new document, depth first, parents before
 * children (the order of `importBlocks`' refs), and pairs each content item with its node.
 */
export async function writeImportDoc(content: readonly ContentItem[], types: RegionTypeMap, options: ImportDocOptions = {}): Promise<ImportDoc> {
  const slices = options.slices ?? inOneGo;
  const { blocks, refs } = importBlocks(content, types);
  const doc = new LoroDoc();
  doc.configTextStyle(markTextStyles);
  const tree = doc.getTree('blocks');
  const uids = new UidIndex();
  const blockIds = new Map<number, string>();
  const counting = options.countWords;
  const words = counting ? new Map<string, number>() : undefined;
  const textTypes = counting ? new Set<string>() : undefined;
  let position = 0;
  // Each update holds every change since the last one handed over (the finishing writes' own commits too).
  let handed = doc.oplogVersion();
  const commit = () => {
    doc.commit();
    if (!options.onCommit) return;
    const update = doc.export({ mode: 'update', from: handed });
    handed = doc.oplogVersion();
    options.onCommit(doc, update);
  };
  // Depth first with an explicit stack: a manuscript's nesting is shallow, a hostile one need not be.
  const stack: { blocks: readonly ImportBlock[]; at: number; parent: TreeID | undefined }[] = [{ blocks, at: 0, parent: undefined }];
  while (stack.length) {
    const level = stack[stack.length - 1];
    if (level.at >= level.blocks.length) {
      stack.pop();
      continue;
    }
    const block = level.blocks[level.at++];
    const node = tree.createNode(level.parent);
    const id = node.id;
    const data = node.data;
    const uid = UID_PREFIX + id;
    data.set('type', block.type);
    data.set('uid', uid);
    uids.add(uid, id);
    options.onNode?.(id);
    if (block.type === 'region') {
      data.set('regionType', block.props!.regionType);
      fieldsMapOf(node, true);
    }
    const text = writeText(data, block);
    const ref = refs[position++] ?? null;
    if (counting && block.type !== 'region') {
      words!.set(id, counting(text, ref));
      textTypes!.add(block.type);
    }
    if (ref !== null) blockIds.set(ref, id);
    if (block.children?.length) stack.push({ blocks: block.children, at: 0, parent: id });
    if (slices.due) {
      commit();
      await slices.turn();
      if (options.stopped?.()) {
        doc.free();
        throw new Error('the document was no longer wanted');
      }
    }
  }
  options.finish?.(doc);
  commit();
  return { doc, blockIds, uids, ...(words ? { words, textTypes } : {}) };
}
