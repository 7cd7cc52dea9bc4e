import { describe, expect, it } from 'vitest';
import { LoroDoc, LoroText, type LoroTreeNode } from 'loro-crdt';
import { makeEditor } from '../editor';
import type { Editor } from './editor';
import { plainParagraph } from '../blocks/basic-paragraph';
import type { TextBlock } from '../blocks/plain-text';
import { UidIndex, compareNodeIds, soundUidIndex, uidOf } from './uids';

function docWith(peer: number, count: number, uids: (ids: string[]) => (string | undefined)[]) {
  const doc = new LoroDoc();
  doc.setPeerId(peer);
  const tree = doc.getTree('blocks');
  const nodes: LoroTreeNode[] = [];
  for (let i = 0; i < count; i++) {
    const n = tree.createNode();
    n.data.set('type', 'paragraph');
    (n.data.setContainer('text', new LoroText()) as LoroText).insert(0, `t${i}`);
    nodes.push(n);
  }
  const wanted = uids(nodes.map((n) => n.id));
  nodes.forEach((n, i) => wanted[i] !== undefined && n.data.set('uid', wanted[i]!));
  doc.commit();
  return doc;
}

const open = (doc: LoroDoc) => makeEditor({ snapshot: doc.export({ mode: 'snapshot' }), extensions: [plainParagraph], stableIds: true });
const uidsOf = (ed: Editor) => ed.children.map((b) => b.uid);

describe('stable uids', () => {
  it('orders node ids by unsigned peer, then counter', () => {
    expect(compareNodeIds('5@2', '1@10')).toBeLessThan(0);
    expect(compareNodeIds('1@18446744073709551615', '9@2')).toBeGreaterThan(0);
    expect(compareNodeIds('1@7', '3@7')).toBeLessThan(0);
  });

  it('gives every node without a uid its own, in one silent commit', () => {
    const ed = open(docWith(7, 3, () => []));
    expect(uidsOf(ed)).toEqual(ed.children.map((b) => 'u:' + b.id));
    const mine = ed.doc.getAllChanges().get(ed.doc.peerIdStr) ?? [];
    expect(mine.length).toBe(1);
    expect(ed.history.manager.canUndo()).toBe(false);
  });

  it('lets the node the uid names keep it, even when a copy is earlier', () => {
    // Peer 1 is earlier than peer 9: the copies come first in id order.
    const original = docWith(9, 1, (ids) => [`u:${ids[0]}`]);
    const copy = new LoroDoc();
    copy.setPeerId(1);
    copy.import(original.export({ mode: 'snapshot' }));
    const uid = `u:${original.getTree('blocks').roots()[0].id}`;
    for (let i = 0; i < 2; i++) {
      const n = copy.getTree('blocks').createNode();
      n.data.set('type', 'paragraph');
      n.data.set('uid', uid);
    }
    copy.commit();
    const ed = open(copy);
    const holders = ed.children.filter((b) => b.uid === uid);
    expect(holders.map((b) => b.id)).toEqual([uid.slice(2)]);
    expect(new Set(uidsOf(ed)).size).toBe(3);
    expect(uidsOf(ed)).toEqual(ed.children.map((b) => 'u:' + b.id));
  });

  it('keeps the earliest holder when no holder is named by the uid, and ends in one pass', () => {
    // a holds u:b (the uids were swapped by a split), b and c hold u:x copied from elsewhere,
    // d holds u:a: a must not lose its own uid to d, and nothing may loop.
    const doc = docWith(3, 4, ([a, b]) => [`u:${b}`, 'u:9@9', 'u:9@9', `u:${a}`]);
    const ed = open(doc);
    const [a, b, c, d] = ed.children;
    expect(a.uid).toBe(`u:${b.id}`);
    expect(b.uid).toBe('u:9@9');
    expect(c.uid).toBe(`u:${c.id}`);
    expect(d.uid).toBe(`u:${a.id}`);
    expect(ed.uids.repairAll(ed.doc)).toBe(0);
  });

  it('repairs a duplicate arriving from a peer and finds blocks by uid', () => {
    const ed = open(docWith(4, 2, () => []));
    const [first] = ed.children;
    const peer = new LoroDoc();
    peer.setPeerId(2);
    peer.import(ed.doc.export({ mode: 'snapshot' }));
    const n = peer.getTree('blocks').createNode();
    n.data.set('type', 'paragraph');
    n.data.set('uid', first.uid!);
    peer.commit();
    ed.io.importRemote(peer.export({ mode: 'update', from: ed.doc.oplogVersion() }));
    expect(new Set(uidsOf(ed)).size).toBe(3);
    expect(ed.uids.blockByUid(first.uid!)).toBe(first);
    first.destroy();
    ed.doc.commit();
    expect(ed.uids.blockByUid(first.uid!)).toBeNull();
  });

  it('keeps the uid on the text when a block splits at its start or an empty block merges', async () => {
    const ed = open(docWith(5, 1, () => []));
    const p = ed.children[0] as TextBlock;
    const uid = p.uid;
    const q = p.split(0) as TextBlock;
    await ed.commit();
    expect(q.text.string).toBe('t0');
    expect(q.uid).toBe(uid);
    expect(p.uid).not.toBe(uid);
    expect(p.absorbs(q)).toBe(true);
    q.destroy();
    ed.doc.commit();
    expect(p.text.string).toBe('t0');
  });

  it('stamps every new node and answers null without stable ids', async () => {
    const ed = open(docWith(6, 0, () => []));
    const b = ed.edits.insert('paragraph');
    expect(b.uid).toBe('u:' + b.id);
    expect(makeEditor({ extensions: [plainParagraph] }).uids.blockByUid('u:1@1')).toBeNull();
  });
});

describe('uids checked before the editor', () => {
  it.each([
    { name: 'every node holds its own uid', uids: (ids: string[]) => ids.map((id) => `u:${id}`), sound: true },
    { name: 'a node holds none', uids: (ids: string[]) => [`u:${ids[0]}`, undefined, `u:${ids[2]}`], sound: false },
    { name: 'a node holds an empty one', uids: (ids: string[]) => [`u:${ids[0]}`, '', `u:${ids[2]}`], sound: false },
    { name: 'two nodes share one', uids: (ids: string[]) => [`u:${ids[0]}`, `u:${ids[0]}`, `u:${ids[2]}`], sound: false },
  ])('soundUidIndex answers an index only when $name', ({ uids, sound }) => {
    const doc = docWith(3, 3, uids);
    const tree = doc.getTree('blocks');
    const index = soundUidIndex(tree);
    expect(index !== null).toBe(sound);
    if (index) for (const node of tree.roots()) expect(index.live(`u:${node.id}`, tree)).toEqual([node.id]);
  });

  it('soundUidIndex ignores a deleted node that held the same uid', () => {
    const doc = docWith(3, 2, (ids) => [`u:${ids[0]}`, `u:${ids[0]}`]);
    const tree = doc.getTree('blocks');
    tree.delete(tree.roots()[1].id);
    doc.commit();
    expect(soundUidIndex(tree)?.live(`u:${tree.roots()[0].id}`, tree)).toEqual([tree.roots()[0].id]);
  });

  it('an editor given a verified index skips its repair and finds blocks through the index', () => {
    const doc = docWith(5, 2, (ids) => ids.map((id) => `u:${id}`));
    const verifiedUids = soundUidIndex(doc.getTree('blocks'))!;
    const before = doc.oplogVersion();
    const ed = makeEditor({ doc, extensions: [plainParagraph], stableIds: true, verifiedUids });
    expect(ed.doc).toBe(doc);
    expect(ed.children.map((b) => (b as TextBlock).text.string)).toEqual(['t0', 't1']);
    expect(ed.uids.blockByUid(ed.children[1].uid!)).toBe(ed.children[1]);
    expect(doc.oplogVersion().compare(before)).toBe(0);
    // New nodes join the given index.
    const added = ed.edits.insert('paragraph');
    expect(ed.uids.blockByUid('u:' + added.id)).toBe(added);
  });

  it('an editor over a sound document writes nothing and still finds its blocks and new ones by uid', () => {
    const doc = docWith(5, 3, (ids) => ids.map((id) => `u:${id}`));
    const before = doc.oplogVersion();
    const ed = makeEditor({ doc, extensions: [plainParagraph], stableIds: true });
    expect(doc.oplogVersion().compare(before)).toBe(0);
    expect(ed.uids.blockByUid(ed.children[2].uid!)).toBe(ed.children[2]);
    const added = ed.edits.insert('paragraph');
    expect(ed.uids.blockByUid('u:' + added.id)).toBe(added);
  });

  it.each([
    { name: 'an empty uid', uids: (ids: string[]) => [`u:${ids[0]}`, '', `u:${ids[2]}`] },
    { name: 'a uid shared by two blocks', uids: (ids: string[]) => [`u:${ids[0]}`, `u:${ids[2]}`, `u:${ids[2]}`] },
  ])('an editor reading the uids as its blocks load repairs $name', ({ uids }) => {
    const ed = makeEditor({ doc: docWith(5, 3, uids), extensions: [plainParagraph], stableIds: true });
    expect(uidsOf(ed)).toEqual([`u:${ed.children[0].id}`, `u:${ed.children[1].id}`, `u:${ed.children[2].id}`]);
    for (const block of ed.children) expect(ed.uids.blockByUid(block.uid!)).toBe(block);
  });

  it('a node that loads as no block is checked too: its uid shared with a block is repaired', () => {
    const doc = docWith(5, 2, (ids) => ids.map((id) => `u:${id}`));
    const tree = doc.getTree('blocks');
    // A node under a paragraph: a leaf block loads no children.
    const hidden = tree.createNode(tree.roots()[0].id);
    hidden.data.set('type', 'paragraph');
    hidden.data.set('uid', `u:${tree.roots()[1].id}`);
    doc.commit();
    const ed = makeEditor({ doc, extensions: [plainParagraph], stableIds: true });
    expect(ed.blocks.has(hidden.id)).toBe(false);
    expect(uidsOf(ed)).toEqual(ed.children.map((b) => 'u:' + b.id));
    expect(uidOf(tree.getNodeByID(hidden.id))).toBe(`u:${hidden.id}`);
  });

  it('the option is taken at its word: a wrong index is not repaired, without it the editor repairs', () => {
    // Duplicated uids with an index that claims otherwise: the editor trusts the caller.
    const shared = (ids: string[]) => [`u:${ids[0]}`, `u:${ids[0]}`];
    const trusted = makeEditor({ doc: docWith(5, 2, shared), extensions: [plainParagraph], stableIds: true, verifiedUids: new UidIndex() });
    expect(new Set(uidsOf(trusted)).size).toBe(1);
    const repaired = makeEditor({ doc: docWith(5, 2, shared), extensions: [plainParagraph], stableIds: true });
    expect(new Set(uidsOf(repaired)).size).toBe(2);
  });
});
