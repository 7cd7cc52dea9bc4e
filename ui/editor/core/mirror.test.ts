// @vitest-environment happy-dom
// The editor's index of the tree and its kept word counts follow every change: after
// seeded random edits (typing, new blocks, moves, deletions, retyping, changes from
// another copy), they equal what a fresh read of the document gives, whether the
// editor read its tree at the opening, reads it as asked (a long document), or took
// a saved index with the changes made after it.
import fc from 'fast-check';
import { LoroDoc, LoroText, type LoroEventBatch, type VersionVector, type LoroTree, type LoroTreeNode, type TreeID } from 'loro-crdt';
import { afterEach, describe, expect, it } from 'vitest';
import { isContainerClass } from '../blocks/container';
import type { Editor } from './editor';
import { TOP } from './block-index';
import { readSavedIndex, writeSavedIndex, type Frontier } from './saved-index';
import { createEditor, fullPreset } from '../presets';
import { regionsExtension } from '../regions/index';
import { build, novelTypes } from '../testing/regions';
import { countWordsInText } from '../word-count';

const made: Editor[] = [];
afterEach(() => {
  for (const e of made.splice(0)) e.destroy();
});

function bookEditor(options: { snapshot?: Uint8Array; doc?: LoroDoc; saved?: { index: ReturnType<typeof readSavedIndex> & object; since?: LoroEventBatch[]; version?: VersionVector } } = {}): Editor {
  const e = createEditor({
    ...options,
    preset: fullPreset.filter((x) => x.name !== 'region'),
    extensions: [regionsExtension({ types: novelTypes })],
    stableIds: true,
    countWords: countWordsInText,
  });
  made.push(e);
  return e;
}

/** The mirrored tree as the document has it: each node's id and type, and a container's children. */
function truth(e: Editor, tree: LoroTree = e.tree): unknown[] {
  const walk = (nodes: LoroTreeNode[]): unknown[] =>
    nodes.map((n) => {
      const t = n.data.get('type');
      const type = typeof t === 'string' && t !== '' ? t : 'block';
      return isContainerClass(e.registries.blockTypes.get(type)) ? [n.id, type, walk(n.children() ?? [])] : [n.id, type];
    });
  return walk(tree.roots());
}

/** The same from the editor's index. */
function indexed(e: Editor): unknown[] {
  const walk = (ids: readonly string[]): unknown[] =>
    ids.map((id) => (e.index.holdsChildren(id) ? [id, e.index.typeOf(id), walk(e.index.childIds(id))] : [id, e.index.typeOf(id)]));
  return walk(e.index.childIds(TOP));
}

/** Each mirrored block's words and those of everything below it, counted afresh from the texts. */
function freshCounts(e: Editor): Map<string, number> {
  const out = new Map<string, number>();
  const walk = (nodes: LoroTreeNode[]): number => {
    let sum = 0;
    for (const n of nodes) {
      const type = String(n.data.get('type') ?? 'block');
      const Class = e.registries.blockTypes.get(type) as { countsText?: boolean } | undefined;
      const text = n.data.get('text');
      let words = Class?.countsText && text instanceof LoroText ? countWordsInText(text.toString()) : 0;
      if (isContainerClass(Class)) words += walk(n.children() ?? []);
      out.set(n.id, words);
      sum += words;
    }
    return sum;
  };
  out.set(TOP, walk(e.tree.roots()));
  return out;
}

/** A region's weight weighed afresh from the document: each child 1, plus a sub-region's weight or another child's children. */
function freshWeight(node: LoroTreeNode): number {
  return (node.children() ?? []).reduce((n, kid) => n + 1 + (kid.data.get('type') === 'region' ? freshWeight(kid) : (kid.children() ?? []).length), 0);
}

/** The regions' structure as it mirrors the tree: ids and kinds, and each region's type, words and weight. */
function structured(e: Editor, fresh: Map<string, number>): { tree: unknown[]; words: unknown[]; expected: unknown[] } {
  const structure = e.regions.structure;
  const words: unknown[] = [];
  const expected: unknown[] = [];
  const walk = (ids: readonly string[]): unknown[] =>
    ids.map((id) => {
      if (structure.isRegion(id)) {
        // Weighed are the regions of the outline (at the top level or inside regions only).
        const outlined = structure.inOutline(id);
        words.push([id, structure.regionTypeOf(id), structure.wordsIn(id), outlined ? structure.weightOf(id) : null]);
        // A region's body: everything inside it (its title is its own text, not counted here).
        const own = e.index.childIds(id).reduce((n, kid) => n + (fresh.get(kid) ?? 0), 0);
        const node = e.tree.getNodeByID(id as TreeID)!;
        const stored = node.data.get('regionType');
        expected.push([id, typeof stored === 'string' && stored !== '' ? stored : structure.config.defaultType.id, own, outlined ? freshWeight(node) : null]);
      }
      return structure.childCount(id) ? [id, structure.isRegion(id), walk(structure.childIds(id))] : [id, structure.isRegion(id)];
    });
  return { tree: walk(structure.childIds(null)), words, expected };
}

function agrees(e: Editor): void {
  expect(indexed(e)).toEqual(truth(e));
  const fresh = freshCounts(e);
  const kept = new Map([...fresh.keys()].map((id) => [id, e.wordCounts.of(id)]));
  expect(kept).toEqual(fresh);
  // The regions' structure follows the same tree, and counts with the kept counts.
  const shape = (nodes: unknown[]): unknown[] =>
    nodes.map((n) => {
      const [id, type, kids] = n as [string, string, unknown[] | undefined];
      return kids?.length ? [id, type === 'region', shape(kids)] : [id, type === 'region'];
    });
  const { tree, words, expected } = structured(e, fresh);
  expect(tree).toEqual(shape(truth(e)));
  expect(words).toEqual(expected);
  // The regions' numbered outline, kept from pass to pass, is the one a fresh opening makes.
  const numbered = (editor: Editor) =>
    editor.regions.list.map((r) => [r.id, r.type, r.level, r.position, r.index, r.pathString, r.parent?.id ?? null, r.beforeText, r.weight, r.children.map((c) => c.id)]);
  const reopened = bookEditor({ snapshot: e.doc.export({ mode: 'snapshot' }) });
  try {
    expect(numbered(e)).toEqual(numbered(reopened));
  } finally {
    reopened.destroy();
  }
  // The block objects made so far stand where the index has them.
  for (const block of e.blocks.values()) {
    if (block.isDeleted || !e.index.has(block.id)) continue;
    const siblings = block.parent ? (block.parent as unknown as { children: { id: string }[] }).children : e.children;
    expect(siblings[block.index]?.id).toBe(block.id);
  }
}

const SPEC = `
  #chapter One
    #scene
      p one two three
      p four five
    #scene
      p six
      list bullet
        item seven eight
  #chapter Two
    p nine ten
    toggle eleven
      p twelve
  p thirteen`;

type Op = [kind: number, a: number, b: number, c: number];
const WORDS = ['alpha', 'beta', 'gamma', ' ', '—', 'delta epsilon'];

/** One change, by a peer's own tree (`remote`: another copy, brought in afterwards). */
function change(tree: LoroTree, [kind, a, b, c]: Op): void {
  const nodes = tree.getNodes({ withDeleted: false });
  if (!nodes.length) {
    const n = tree.createNode();
    n.data.set('type', 'paragraph');
    n.data.setContainer('text', new LoroText()).insert(0, 'restart');
    return;
  }
  const pick = (i: number) => nodes[i % nodes.length];
  const node = pick(a);
  const textOf = (n: LoroTreeNode) => n.data.get('text') as LoroText | undefined;
  switch (kind % 7) {
    case 0: {
      const text = textOf(node);
      if (text) text.insert(Math.min(b, text.length), ` ${WORDS[c % WORDS.length]} `);
      break;
    }
    case 1: {
      const text = textOf(node);
      if (text && text.length) {
        const at = Math.min(b, text.length - 1);
        text.delete(at, Math.min(1 + (c % 4), text.length - at));
      }
      break;
    }
    case 2: {
      const parent = node.parent();
      const at = (node.index() ?? 0) + 1;
      const fresh = parent ? parent.createNode(at) : tree.createNode(undefined, at);
      fresh.data.set('type', c % 3 === 0 ? 'heading' : 'paragraph');
      fresh.data.setContainer('text', new LoroText()).insert(0, `new ${WORDS[b % WORDS.length]}`);
      break;
    }
    case 3: {
      const other = pick(b);
      try {
        if (c % 2) node.moveAfter(other);
        else node.moveBefore(other);
      } catch {
        // A move into its own subtree is refused by the tree.
      }
      break;
    }
    case 4: {
      const other = pick(b);
      const type = other.data.get('type');
      if (type === 'region' || type === 'toggle') {
        try {
          node.move(other, Math.min(c, (other.children() ?? []).length));
        } catch {
          // As above.
        }
      }
      break;
    }
    case 5:
      if (nodes.length > 3) tree.delete(node.id);
      break;
    case 6: {
      const type = node.data.get('type');
      if (type === 'paragraph') node.data.set('type', c % 2 ? 'heading' : 'dialogue');
      else if (type === 'heading' || type === 'dialogue') node.data.set('type', 'paragraph');
      else if (type === 'region') node.data.set('regionType', c % 2 ? 'scene' : 'chapter');
      break;
    }
  }
}

// Each case runs its seeded property to the end: on a loaded machine that takes longer than
// a plain test's few seconds, and it waits on nothing.
const RUN_TIMEOUT = 60_000;

/** The book of SPEC as its last save left it (counted, its regions read): its snapshot and the index written with it. */
async function savedBook(): Promise<{ snapshot: Uint8Array; saved: string }> {
  const first = bookEditor();
  await build(first, SPEC);
  first.wordCounts.total;
  // The regions' types are known, as they are once the plan or the manuscript read them.
  void first.regions.list;
  return { snapshot: first.doc.export({ mode: 'snapshot' }), saved: writeSavedIndex(first, first.doc.frontiers() as Frontier[]) };
}

const ops = fc.array(fc.tuple(fc.nat(13), fc.nat(40), fc.nat(40), fc.nat(9)), { minLength: 5, maxLength: 30 });

describe('the index and the kept counts against the document', () => {
  it('follow local and remote changes of a book read at its opening', async () => {
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const e = bookEditor();
        await build(e, SPEC);
        // Counted and made before the changes, as a book in use is.
        e.wordCounts.total;
        for (const b of e.children) void b.wordCount;
        const other = new LoroDoc();
        other.import(e.doc.export({ mode: 'snapshot' }));
        for (const [i, op] of list.entries()) {
          if (op[0] >= 7) {
            change(other.getTree('blocks'), op);
            other.commit();
            e.io.importRemote(other.export({ mode: 'update', from: e.doc.oplogVersion() }));
          } else {
            change(e.tree, op);
            await e.commit();
            other.import(e.doc.export({ mode: 'update', from: other.oplogVersion() }));
          }
          if (i % 5 === 4) agrees(e);
        }
        agrees(e);
      }),
      { numRuns: 40, seed: 31 },
    );
  }, RUN_TIMEOUT);

  it.each([
    ['from their events', 'events'],
    ['from the history after the index frontiers', 'frontiers'],
    ['from the history after the version vector the snapshot had', 'version'],
  ] as const)('follow the changes made after a saved index, taken back at the next opening, %s', async (_, way) => {
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const { snapshot, saved } = await savedBook();
        // The next opening: the snapshot, then what a crash journal brings.
        const journal = new LoroDoc();
        journal.import(snapshot);
        const from = journal.oplogVersion();
        for (const op of list) {
          change(journal.getTree('blocks'), op);
          journal.commit();
        }
        const doc = new LoroDoc();
        doc.import(snapshot);
        const index = readSavedIndex(saved)!;
        expect(index.at).toEqual(doc.frontiers());
        const since: LoroEventBatch[] = [];
        const version = doc.oplogVersion();
        const stop = way === 'events' ? doc.subscribe((batch) => since.push(batch)) : () => {};
        doc.import(journal.export({ mode: 'update', from }));
        stop();
        const e = bookEditor({ doc, saved: way === 'events' ? { index, since } : way === 'version' ? { index, version } : { index } });
        agrees(e);
        // And afterwards, as ever.
        change(e.tree, [2, 3, 1, 1]);
        await e.commit();
        agrees(e);
        const region = e.tree.getNodes({ withDeleted: false }).find((n) => n.data.get('type') === 'region');
        region?.data.set('regionType', region.data.get('regionType') === 'scene' ? 'chapter' : 'scene');
        await e.commit();
        agrees(e);
      }),
      { numRuns: 40, seed: 32 },
    );
  }, RUN_TIMEOUT);

  it('follow the changes made in a book opened from its saved index before its regions are first read', async () => {
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const { snapshot, saved } = await savedBook();
        const doc = new LoroDoc();
        doc.import(snapshot);
        const e = bookEditor({ doc, saved: { index: readSavedIndex(saved)!, since: [] } });
        expect(e.fromSavedIndex).toBe(true);
        // What the index saved of each node (its region type, its field names) no longer holds for those changed.
        for (const op of list) {
          change(e.tree, op);
          await e.commit();
        }
        agrees(e);
      }),
      { numRuns: 40, seed: 34 },
    );
  }, RUN_TIMEOUT);

  it('follow changes before and after a long document is read in full', async () => {
    const spec = [SPEC, ...Array.from({ length: 40 }, (_, c) => `  #chapter C${c}\n${Array.from({ length: 14 }, (_, p) => `    p words of chapter ${c} paragraph ${p}`).join('\n')}`)].join('\n');
    const source = bookEditor();
    await build(source, spec);
    const snapshot = source.doc.export({ mode: 'snapshot' });
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const e = bookEditor({ snapshot });
        expect(e.index.pending).toBe(true);
        // The outline and its counts are read from the index: only region blocks are made for them.
        expect(e.regions.list.length).toBeGreaterThan(40);
        for (const entry of e.regions.list) expect(entry.wordCount).toBeGreaterThan(-1);
        expect([...e.blocks.values()].every((b) => b.type === 'region')).toBe(true);
        for (const op of list.slice(0, list.length >> 1)) {
          change(e.tree, op);
          await e.commit();
        }
        agrees(e);
        expect(e.finishLater()).toBe(true);
        for (const op of list.slice(list.length >> 1)) {
          change(e.tree, op);
          await e.commit();
        }
        agrees(e);
      }),
      { numRuns: 8, seed: 33 },
    );
  }, RUN_TIMEOUT);
});



