import { describe, expect, it } from 'vitest';
import { LoroDoc, type LoroText } from 'loro-crdt';
import { countWordsInText } from '../editor/word-count';
import { throwAwayBook, warmUpOpening } from './warm-up';

/** The words of the book the snapshot and the updates make, counted without any editor. */
function wordsOf(snapshot: Uint8Array, updates: Uint8Array[]): { blocks: number; words: number; chars: number } {
  const doc = new LoroDoc();
  doc.import(snapshot);
  doc.importBatch(updates);
  const roots = doc.getTree('blocks').roots();
  const words = roots.reduce((n, node) => n + countWordsInText((node.data.get('text') as LoroText).toString()), 0);
  const chars = roots.reduce((n, node) => n + (node.data.get('text') as LoroText).length, 0);
  return { blocks: roots.length, words, chars };
}

describe('warm-up of the book opening', () => {
  it.each([
    { blocks: 3, records: 0 },
    { blocks: 12, records: 40 },
  ])('the throw-away book of $blocks blocks has $records journal records on top of its snapshot', ({ blocks, records }) => {
    const { snapshot, updates } = throwAwayBook({ blocks, records });
    expect(updates).toHaveLength(records);
    const base = wordsOf(snapshot, []);
    expect(base.blocks).toBe(blocks);
    // Each record types one character; a record is one whole commit, as the core journals them.
    const after = wordsOf(snapshot, updates);
    expect(after.chars).toBe(base.chars + records);
    expect(after.words > base.words).toBe(records > 0);
  });

  it('opens the throw-away book as a book is opened and counts its words', async () => {
    const size = { blocks: 12, records: 40 };
    const { snapshot, updates } = throwAwayBook(size);
    await expect(warmUpOpening(size)).resolves.toBe(wordsOf(snapshot, updates).words);
  });
});
