// The web view compiles the CRDT library's code, and optimises the editor's,
// only as each part first runs: the first book opened in a session paid for it
// (its journal import alone took five times as long as in the next opening).
// Once the library is on screen, a small throw-away book goes through the
// opening's path once: a snapshot and a crash journal imported, the migration
// and its heal, the book editor built over the result and its words counted.
// Nothing of it is kept or sent to the core.

import { LoroDoc, LoroText } from 'loro-crdt';
import { createBookEditor } from '../book/book-editor';
import { editorWordCount } from '../editor/word-count';
import { RegionTypes } from '../structure/region-types.svelte';
import { formatSteps, migrateBook } from './app-data';

export interface WarmUpSize {
  blocks: number;
  records: number;
}

export const warmUpSize: WarmUpSize = { blocks: 300, records: 300 };

/** A book of `blocks` paragraphs and `records` journal updates typed on top, as the core hands them over. */
export function throwAwayBook(size: WarmUpSize): { snapshot: Uint8Array; updates: Uint8Array[] } {
  const doc = new LoroDoc();
  try {
    const tree = doc.getTree('blocks');
    let last: LoroText | null = null;
    for (let i = 0; i < size.blocks; i++) {
      const node = tree.createNode();
      node.data.set('type', 'paragraph');
      node.data.set('uid', `u:${node.id}`);
      last = node.data.setContainer('text', new LoroText());
      last.insert(0, 'The wind turned over the moor and the sea rose under the grey clouds.');
    }
    doc.commit();
    const snapshot = doc.export({ mode: 'snapshot' });
    const updates: Uint8Array[] = [];
    const stop = doc.subscribeLocalUpdates((update) => void updates.push(update));
    for (let r = 0; r < size.records && last; r++) {
      last.insert(last.length, r % 5 === 4 ? ' ' : 'a');
      doc.commit();
    }
    stop();
    return { snapshot, updates };
  } finally {
    doc.free();
  }
}

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Runs the opening's path over a throw-away book, yielding between its steps so
 * the page stays responsive; answers the word count the editor found.
 */
export async function warmUpOpening(size: WarmUpSize = warmUpSize): Promise<number> {
  const { snapshot, updates } = throwAwayBook(size);
  await pause();
  const result = await migrateBook(snapshot, updates, formatSteps);
  await pause();
  const types = RegionTypes.read(result.doc) ?? RegionTypes.fromTemplate();
  const editor = createBookEditor(undefined, types, result);
  try {
    return editorWordCount(editor);
  } finally {
    editor.destroy();
    result.doc.free();
  }
}
