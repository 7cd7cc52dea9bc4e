import { describe, expect, it } from 'vitest';
import { LoroDoc, LoroText } from 'loro-crdt';
import { Editor } from '../core/editor';
import { plainParagraph } from './basic-paragraph';
import { readTree, soundUidIndexOf } from './tree-read';
import { soundUidIndex } from './uids';

/** A document of paragraphs (one nested under the first), their uids given by `uids`. */
function docWith(uids: (ids: string[]) => (string | undefined)[]): LoroDoc {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const first = tree.createNode();
  const nodes = [first, tree.createNode(), tree.createNode(first.id)];
  nodes.forEach((n, i) => {
    n.data.set('type', 'paragraph');
    n.data.setContainer('text', new LoroText()).insert(0, `t${i}`);
  });
  uids(nodes.map((n) => n.id)).forEach((uid, i) => uid !== undefined && nodes[i].data.set('uid', uid));
  doc.commit();
  return doc;
}

describe('one read of the block tree', () => {
  it.each([
    ['every node its own uid', (ids: string[]) => ids.map((id) => `u:${id}`), true],
    ['a node without one', (ids: string[]) => [`u:${ids[0]}`, undefined, `u:${ids[2]}`], false],
    ['an empty uid', (ids: string[]) => [`u:${ids[0]}`, '', `u:${ids[2]}`], false],
    ['two nodes, nested and not, sharing one', (ids: string[]) => [`u:${ids[0]}`, `u:${ids[1]}`, `u:${ids[1]}`], false],
  ])('proves the uids sound as the node-by-node check does: %s', (_, uids, sound) => {
    const doc = docWith(uids);
    const index = soundUidIndexOf(readTree(doc));
    expect(index !== null).toBe(sound);
    expect(soundUidIndex(doc.getTree('blocks')) !== null).toBe(sound);
  });

  it('holds every node with its parent and its text as a string', () => {
    const doc = docWith(() => []);
    const read = readTree(doc);
    const [first, second] = doc.getTree('blocks').roots();
    const nested = first.children()![0];
    expect(read.nodes.get(first.id)).toEqual({ data: { type: 'paragraph', text: 't0' }, parent: null });
    expect(read.nodes.get(second.id)!.parent).toBeNull();
    expect(read.nodes.get(nested.id)).toEqual({ data: { type: 'paragraph', text: 't2' }, parent: first.id });
  });

  it('is left aside by an editor when the document changed after it, committed or not', () => {
    for (const commit of [true, false]) {
      const doc = docWith((ids) => ids.map((id) => `u:${id}`));
      const read = readTree(doc);
      const second = doc.getTree('blocks').roots()[1];
      (second.data.get('text') as LoroText).insert(2, ' changed');
      second.data.set('type', 'quote');
      if (commit) doc.commit();
      const editor = new Editor({ doc, read, extensions: [plainParagraph], stableIds: true });
      expect(editor.children.map((b) => [b.type, b.textBehaviour?.string ?? null])).toEqual([
        ['paragraph', 't0'],
        ['quote', null],
      ]);
      expect(editor.blocks.get(second.id)!.node.data.get('text')!.toString()).toBe('t1 changed');
      editor.destroy();
    }
  });
});
