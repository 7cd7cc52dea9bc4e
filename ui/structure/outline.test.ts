// The outline operations on a book editor over its loro document: each applied one is
// one commit that keeps every block (same ids) and reaches a second document through
// its update; a refused one commits nothing. Then hundreds of random operations.
import fc from 'fast-check';
import { LoroDoc, type LoroTreeNode } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type EditorBlock, type Editor, isRegion, type RegionBlock } from '../editor';
import { textBlocks } from '../editor/testing';
import {
  addRegionAt,
  applyOutline,
  holdsEachBlockOnce,
  changeRegionType,
  indentRegion,
  insertionSpots,
  isUsefulOutline,
  moveBlocks,
  moveRegion,
  moveRegionTo,
  nearestSpot,
  onOutlineApplied,
  outdentRegion,
  outlineDiff,
  outlineMoveTo,
  outlineTree,
  outlineUnwrap,
  outlineViolations,
  regionAtBlock,
  takenBlocks,
  titlePlaceholderId,
  unwrapRegion,
  warmOutline,
  type OutlineNode,
} from './outline';
import { blockWithText, bookEditor, bookOf, outline, tidy } from './testing/book-editor';

const editors: Editor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
});

async function book(spec: string): Promise<Editor> {
  const editor = await bookOf(spec);
  editors.push(editor);
  return editor;
}

/** The blocks of a bare loro document, in the notation of the test trees. */
function documentOutline(doc: LoroDoc): string {
  const out: string[] = [];
  const walk = (nodes: LoroTreeNode[], depth: number) => {
    for (const n of nodes) {
      const type = n.data.get('type');
      const text = String((n.data.get('text') as { toString(): string } | undefined)?.toString() ?? '');
      const head = type === 'region' ? `#${String(n.data.get('regionType'))}` : type === 'paragraph' ? 'p' : String(type);
      out.push(`${'  '.repeat(depth)}${head}${text ? ' ' + text : ''}`);
      walk(n.children() ?? [], depth + 1);
    }
  };
  walk(doc.getTree('blocks').roots(), 0);
  return out.join('\n');
}

function allIds(editor: Editor): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (blocks: readonly EditorBlock[]) => {
    for (const b of blocks) {
      out.set(b.id, isRegion(b) ? `#${b.regionType}` : (b.textBehaviour?.string ?? ''));
      walk((b as EditorBlock & { children?: EditorBlock[] }).children ?? []);
    }
  };
  walk(editor.children);
  return out;
}

/** Finds blocks for an operation: `b('text')` by text (a title for a region), `r(n)` the n-th region. */
interface Finders {
  b: (text: string) => EditorBlock;
  r: (n: number) => RegionBlock;
}

interface Row {
  name: string;
  book: string;
  op: (e: Editor, f: Finders) => Promise<boolean>;
  /** The tree after; absent when the operation is refused. */
  want?: string;
  /** Blocks the operation removes on purpose, by their text before (a region as `#type`). */
  gone?: string[];
}

const threeScenes = `
  #chapter One
    #scene
      p a1
    #scene
      p a2
      p a2b
    #scene
      p a3
  #chapter Two
    p b1`;

const twoChapters = `
  #chapter Alpha
    p a
  #chapter Beta
    p b`;

const rows: Row[] = [
  // Indent, outdent, swap
  { name: 'indent: a scene after a chapter becomes its last child', book: '#chapter One\n  p x\n#scene\n  p s', op: (e, f) => indentRegion(e, f.r(1)), want: '#chapter One\n  p x\n  #scene\n    p s' },
  { name: 'indent: a chapter into the chapter before is refused by the level rule', book: twoChapters, op: (e, f) => indentRegion(e, f.b('Beta')) },
  { name: 'indent: the first region of its container is refused', book: threeScenes, op: (e, f) => indentRegion(e, f.r(1)) },
  { name: 'indent: a region after a text block is refused', book: 'p lead\n#chapter One\n  p x', op: (e, f) => indentRegion(e, f.b('One')) },
  {
    name: 'outdent: scene 2 of three leaves with scene 3, after its chapter',
    book: threeScenes,
    op: (e, f) => outdentRegion(e, f.r(2)),
    want: '#chapter One\n  #scene\n    p a1\n#scene\n  p a2\n  p a2b\n#scene\n  p a3\n#chapter Two\n  p b1',
  },
  { name: 'outdent: a top-level region is refused', book: twoChapters, op: (e, f) => outdentRegion(e, f.b('Alpha')) },
  { name: 'swap: Alt+Down on the first chapter', book: twoChapters, op: (e, f) => moveRegion(e, f.b('Alpha'), 'down'), want: '#chapter Beta\n  p b\n#chapter Alpha\n  p a' },
  { name: 'swap: up from the first region is refused', book: twoChapters, op: (e, f) => moveRegion(e, f.b('Alpha'), 'up') },
  {
    name: 'swap: down past a text block, which keeps its index between them',
    book: '#chapter One\n  #scene A\n    p a\n  p between\n  #scene B\n    p b',
    op: (e, f) => moveRegion(e, f.b('A'), 'down'),
    want: '#chapter One\n  #scene B\n    p b\n  p between\n  #scene A\n    p a',
  },
  // Moves to a container and an index
  { name: 'move: before the first chapter', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Beta'), { parent: null, index: 0 }), want: '#chapter Beta\n  p b\n#chapter Alpha\n  p a' },
  { name: 'move: after the last (the index past the end)', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Alpha'), { parent: null, index: 2 }), want: '#chapter Beta\n  p b\n#chapter Alpha\n  p a' },
  {
    name: 'move: a scene inside the other chapter, first slot',
    book: threeScenes,
    op: (e, f) => moveRegionTo(e, f.r(3), { parent: f.b('Two'), index: 0 }),
    want: '#chapter One\n  #scene\n    p a1\n  #scene\n    p a2\n    p a2b\n#chapter Two\n  p b1\n  #scene\n    p a3',
  },
  {
    name: 'move: the first scene to the last slot of its chapter',
    book: threeScenes,
    op: (e, f) => moveRegionTo(e, f.r(1), { parent: f.b('One'), index: 3 }),
    want: '#chapter One\n  #scene\n    p a2\n    p a2b\n  #scene\n    p a3\n  #scene\n    p a1\n#chapter Two\n  p b1',
  },
  { name: 'move: into its own branch is refused', book: threeScenes, op: (e, f) => moveRegionTo(e, f.b('One'), { parent: f.r(1), index: 0 }) },
  { name: 'move: into a text block is refused', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Beta'), { parent: f.b('a'), index: 0 }) },
  { name: 'move: a negative index is refused', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Beta'), { parent: null, index: -1 }) },
  { name: 'move: a fractional index is refused', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Beta'), { parent: null, index: 0.5 }) },
  { name: 'move: to the place it is at changes nothing', book: twoChapters, op: (e, f) => moveRegionTo(e, f.b('Beta'), { parent: null, index: 1 }) },
  // Text moves
  { name: 'text: to the start of another chapter', book: twoChapters, op: (e, f) => moveBlocks(e, [f.b('b')], { place: f.b('Alpha') }), want: '#chapter Alpha\n  p b\n  p a\n#chapter Beta' },
  {
    name: 'text: two consecutive lines after a line of another scene',
    book: threeScenes,
    op: (e, f) => moveBlocks(e, [f.b('a2'), f.b('a2b')], { after: f.b('a1') }),
    want: '#chapter One\n  #scene\n    p a1\n    p a2\n    p a2b\n  #scene\n  #scene\n    p a3\n#chapter Two\n  p b1',
  },
  { name: 'text: lines that are not consecutive are refused', book: '#chapter A\n  p x\n  p y\n  p z', op: (e, f) => moveBlocks(e, [f.b('x'), f.b('z')], { place: null }) },
  { name: 'text: after one of the moved lines is refused', book: '#chapter A\n  p x\n  p y\n  p z', op: (e, f) => moveBlocks(e, [f.b('x'), f.b('y')], { after: f.b('y') }) },
  { name: 'text: after a region is refused', book: twoChapters, op: (e, f) => moveBlocks(e, [f.b('a')], { after: f.b('Beta') }) },
  // Type changes
  {
    name: 'type: a chapter in a part made a part leaves with what follows it',
    book: '#part I\n  #chapter A\n    p a\n  #chapter B\n    p b',
    op: (e, f) => changeRegionType(e, f.b('A'), 'part'),
    want: '#part I\n#part A\n  p a\n#chapter B\n  p b',
  },
  { name: 'type: a chapter made a prologue (same level) only changes its type', book: twoChapters, op: (e, f) => changeRegionType(e, f.b('Beta'), 'prologue'), want: '#chapter Alpha\n  p a\n#prologue Beta\n  p b' },
  { name: 'type: the type it has already is refused', book: twoChapters, op: (e, f) => changeRegionType(e, f.b('Beta'), 'chapter') },
  { name: 'type: an unknown type is refused', book: twoChapters, op: (e, f) => changeRegionType(e, f.b('Beta'), 'sonnet') },
  { name: 'type: a text block is refused', book: twoChapters, op: (e, f) => changeRegionType(e, f.b('b'), 'part') },
  // Dissolving
  {
    name: 'dissolve: the first region gives its title as a paragraph, its text, then its scenes in its place',
    book: '#chapter One\n  p x\n  #scene\n    p s\n#chapter Two\n  p y',
    op: (e, f) => unwrapRegion(e, f.b('One')),
    want: 'p One\np x\n#scene\n  p s\n#chapter Two\n  p y',
    gone: ['#chapter'],
  },
  { name: 'dissolve: after a region, its text joins that region', book: twoChapters, op: (e, f) => unwrapRegion(e, f.b('Beta')), want: '#chapter Alpha\n  p a\n  p Beta\n  p b', gone: ['#chapter'] },
  { name: 'dissolve: an untitled scene keeps no title paragraph', book: threeScenes, op: (e, f) => unwrapRegion(e, f.r(2)), want: '#chapter One\n  #scene\n    p a1\n    p a2\n    p a2b\n  #scene\n    p a3\n#chapter Two\n  p b1', gone: ['#scene'] },
  { name: 'dissolve: with `words`, they replace the title', book: twoChapters, op: (e, f) => unwrapRegion(e, f.b('Beta'), { words: 'Then' }), want: '#chapter Alpha\n  p a\n  p Then\n  p b', gone: ['#chapter'] },
  { name: 'dissolve: refused when no region before can hold its scenes', book: '#scene\n  p s1\n#chapter T\n  p c\n  #scene\n    p s2', op: (e, f) => unwrapRegion(e, f.b('T')) },
  {
    name: 'dissolve: text after its scenes is kept, after them',
    book: '#chapter One\n  p x\n#chapter Two\n  p y\n  #scene\n    p s\n  p late',
    op: (e, f) => unwrapRegion(e, f.b('Two')),
    want: '#chapter One\n  p x\n  p Two\n  p y\n  #scene\n    p s\n  p late',
    gone: ['#chapter'],
  },
  { name: 'dissolve: a text block is refused', book: twoChapters, op: (e, f) => unwrapRegion(e, f.b('a')) },
  // New regions
  { name: 'add: a chapter at the end of an empty book', book: '', op: (e) => addRegionAt(e, 'chapter', insertionSpots(e, 2, 'chapter').at(-1)!), want: '#chapter\n  p' },
  {
    name: 'add: a chapter in mid-scene follows the chapter with a copy of the scene and the later scenes',
    book: threeScenes,
    op: (e, f) => addRegionAt(e, 'chapter', { anchor: f.b('a2b').id }),
    want: '#chapter One\n  #scene\n    p a1\n  #scene\n    p a2\n#chapter\n  #scene\n    p a2b\n  #scene\n    p a3\n#chapter Two\n  p b1',
  },
  {
    name: 'add: a scene at a chapter’s first line takes the text up to its first scene',
    book: '#chapter One\n  p x\n  p y\n  #scene\n    p s',
    op: (e, f) => addRegionAt(e, 'scene', { anchor: f.b('x').id }),
    want: '#chapter One\n  #scene\n    p x\n    p y\n  #scene\n    p s',
  },
  { name: 'add: a prologue before the first chapter', book: twoChapters, op: (e, f) => addRegionAt(e, 'prologue', { anchor: f.b('Alpha').id }), want: '#prologue\n  p\n#chapter Alpha\n  p a\n#chapter Beta\n  p b' },
  { name: 'line as chapter: its text becomes the title and the line goes', book: 'p Opening\np rest', op: (e, f) => regionAtBlock(e, 'chapter', f.b('Opening'), { asTitle: true }), want: '#chapter Opening\n  p rest', gone: ['Opening'] },
  { name: 'line as chapter: a line alone stays, emptied', book: 'p Opening', op: (e, f) => regionAtBlock(e, 'chapter', f.b('Opening'), { asTitle: true }), want: '#chapter Opening\n  p' },
  { name: 'line as chapter: refused where a chapter cannot start', book: twoChapters, op: (e, f) => regionAtBlock(e, 'chapter', f.b('a'), { asTitle: true }) },
  // A result is applied only when it holds each block of the book exactly once
  { name: 'apply: a result that reorders every block once', book: twoChapters, op: (e) => applyChanged(e, (t) => t.children.reverse()), want: '#chapter Beta\n  p b\n#chapter Alpha\n  p a' },
  { name: 'apply: a result losing a block is refused', book: twoChapters, op: (e) => applyChanged(e, (t) => t.children[1].children.pop()) },
  { name: 'apply: a result holding a block twice is refused', book: twoChapters, op: (e) => applyChanged(e, (t) => t.children[1].children.push({ ...t.children[0].children[0] })) },
  { name: 'apply: a result naming a block the book lacks is refused', book: twoChapters, op: (e) => applyChanged(e, (t) => t.children[1].children.push({ id: '9@9', kind: 'text', level: null, children: [] })) },
  { name: 'apply: a result holding the dissolving placeholder is refused', book: twoChapters, op: (e) => applyChanged(e, (t) => t.children[0].children.unshift({ id: titlePlaceholderId, kind: 'text', level: null, children: [] })) },
];

/** A copy of an outline of plain objects, to change by hand (the editor's own is never changed). */
function plainCopy(node: OutlineNode): OutlineNode {
  return { id: node.id, kind: node.kind, level: node.level, children: node.children.map(plainCopy), ...(node.blank ? { blank: true as const } : {}) };
}

/** Applies a copy of the book's outline as changed by `change`. */
function applyChanged(editor: Editor, change: (tree: OutlineNode) => unknown): Promise<boolean> {
  const tree = plainCopy(outlineTree(editor));
  change(tree);
  return applyOutline(editor, { tree, scope: [] });
}

describe('outline operations on a book editor', () => {
  it.each(rows)('$name', async (row) => {
    const editor = await book(row.book);
    const second = new LoroDoc();
    second.import(editor.doc.export({ mode: 'snapshot' }));
    const before = outline(editor);
    const ids = allIds(editor);
    const version = editor.doc.oplogVersion();
    let commits = 0;
    const off = editor.doc.subscribe((e) => e.by === 'local' && commits++);
    const f: Finders = {
      b: (text) => blockWithText(editor, text),
      r: (n) => editor.regions.list[n]!.block,
    };
    const answer = await row.op(editor, f);
    off();

    if (row.want === undefined) {
      expect(answer).toBe(false);
      expect(outline(editor)).toBe(before);
      expect(commits).toBe(0);
      expect(editor.doc.oplogVersion().compare(version)).toBe(0);
      return;
    }
    expect(answer).toBe(true);
    expect(outline(editor)).toBe(tidy(row.want));
    expect(commits).toBe(1);
    // Every block but those removed on purpose is still there, under its own id.
    const after = allIds(editor);
    const gone = [...(row.gone ?? [])];
    for (const [id, text] of ids) {
      if (after.has(id)) continue;
      const i = gone.indexOf(text);
      expect(i, `block ${id} (${text}) was lost`).toBeGreaterThanOrEqual(0);
      gone.splice(i, 1);
    }
    expect(gone).toEqual([]);
    second.import(editor.doc.export({ mode: 'update', from: version }));
    expect(documentOutline(second)).toBe(documentOutline(editor.doc));
  });
});

describe('the pure outline', () => {
  const region = (id: string, level: number, children: OutlineNode[] = []): OutlineNode => ({ id, kind: 'region', level, children });
  const text = (id: string, blank = false): OutlineNode => ({ id, kind: 'text', level: null, children: [], ...(blank ? { blank: true as const } : {}) });
  const root = (...children: OutlineNode[]): OutlineNode => ({ id: null, kind: 'root', level: null, children });

  it.each([
    ['text inside text', root({ ...text('t'), children: [text('u')] }), ['inner:t']],
    ['text after a region', root(region('c', 2, [region('s', 3), text('late')])), ['late:late']],
    ['a blank line after a region is fine', root(region('c', 2, [region('s', 3), text('b', true)])), []],
    ['a chapter inside a chapter', root(region('c', 2, [region('d', 2)])), ['level:d']],
    ['scenes in chapters in parts', root(region('p', 1, [region('c', 2, [text('x'), region('s', 3)])])), []],
  ])('violations: %s', (_name, tree, keys) => {
    expect([...outlineViolations(tree)].sort()).toEqual(keys);
  });

  it('diffs only the containers whose lists changed, root first', () => {
    const before = root(region('a', 2, [text('x')]), region('b', 2, [text('y')]));
    const after = root(region('b', 2, [text('y'), text('x')]), region('a', 2));
    expect([...outlineDiff(before, after)]).toEqual([
      [null, ['b', 'a']],
      ['b', ['y', 'x']],
      ['a', []],
    ]);
  });

  it('moving a place onto its own branch is never a useful drop', () => {
    const tree = root(region('c', 2, [region('s', 3, [text('x')])]), region('d', 2));
    expect(outlineMoveTo(tree, 'c', 's', 0)).toBeNull();
    expect(isUsefulOutline(tree, outlineMoveTo(tree, 'c', null, 0))).toBe(false);
    expect(isUsefulOutline(tree, outlineMoveTo(tree, 'c', null, 2))).toBe(true);
  });

  it.each([
    ['the same blocks in another order', root(text('x'), region('c', 2, [text('y')])), [], true],
    ['a block lost', root(region('c', 2, [text('y')])), [], false],
    ['a block held twice', root(text('x'), region('c', 2, [text('y'), text('x')])), [], false],
    ['a container held twice', root(text('x'), region('c', 2, [text('y')]), region('c', 2)), [], false],
    ['a block the outline lacks', root(text('x'), region('c', 2, [text('y'), text('z')])), [], false],
    ['an allowed extra', root(text('~t'), region('c', 2, [text('y')]), text('x')), ['~t'], true],
    ['an allowed extra left out', root(region('c', 2, [text('y')]), text('x')), ['~t'], true],
    ['an allowed extra held twice', root(text('~t'), region('c', 2, [text('y'), text('~t')]), text('x')), ['~t'], false],
    ['an extra standing in for a lost block', root(text('~t'), region('c', 2)), ['~t', '~t'], false],
  ])('holds each block once: %s', (_name, after, extra, want) => {
    const before = root(region('c', 2, [text('y')]), text('x'));
    expect(holdsEachBlockOnce(before, after, extra)).toBe(want);
  });

  it('the dissolved region’s tail keeps its late text, and the title placeholder comes first', () => {
    const tree = root(region('r', 2, [text('x'), region('s', 3), text('late')]));
    const result = outlineUnwrap(tree, 'r', true)!;
    expect(result.tree.children.map((c) => c.id)).toEqual(['~title', 'x', 'r', 's', 'late']);
  });
});

describe('spots for a new region', () => {
  it.each([
    ['an empty book has the end spot only', '', 'chapter', []],
    ['chapters: at a later scene or in mid-scene, never at a chapter', threeScenes, 'chapter', ['#scene', 'a2b', '#scene']],
    ['scenes: inside a scene, and at a chapter’s text', threeScenes, 'scene', ['a2b', 'b1']],
    ['a prologue may start at a chapter', twoChapters, 'prologue', ['#chapter Alpha', '#chapter Beta']],
  ])('%s', async (_name, spec, type, anchors) => {
    const editor = await book(spec);
    const level = editor.regions.config.types.get(type)!.level;
    const spots = insertionSpots(editor, level, type);
    const name = (id: string | null) => {
      if (id === null) return null;
      const block = editor.blocks.get(id)!;
      return isRegion(block) ? `#${block.regionType}${block.title ? ' ' + block.title : ''}` : block.textBehaviour!.string;
    };
    expect(spots.map((s) => name(s.anchor))).toEqual([...anchors, null]);
  });

  it('the nearest spot of a line is its own, else the next one, else the end', async () => {
    const editor = await book(threeScenes);
    const spots = insertionSpots(editor, 2, 'chapter');
    const at = (text: string) => nearestSpot(editor, spots, 2, blockWithText(editor, text).id, 'chapter');
    expect(spots[at('a2b')].anchor).toBe(blockWithText(editor, 'a2b').id);
    expect(spots[at('a1')].anchor).toBe(editor.regions.list[2].block.id);
    expect(nearestSpot(editor, spots, 2, null, 'chapter')).toBe(spots.length - 1);
  });

  it('the taken blocks are what the split would move', async () => {
    const editor = await book(threeScenes);
    const ids = takenBlocks(editor, 'chapter', { anchor: blockWithText(editor, 'a2b').id });
    expect(ids.map((id) => allIds(editor).get(id))).toEqual(['a2b', '#scene']);
    expect(takenBlocks(editor, 'chapter', { anchor: null })).toEqual([]);
  });

  it('an unknown type throws', async () => {
    const editor = await book(twoChapters);
    expect(() => insertionSpots(editor, 2, 'sonnet')).toThrow('no region type "sonnet"');
    await expect(regionAtBlock(editor, 'sonnet', blockWithText(editor, 'a'))).rejects.toThrow('no region type "sonnet"');
  });
});

it('every applied operation is followed by its listeners (the goals settle there)', async () => {
  const editor = await book(twoChapters);
  let heard = 0;
  const off = onOutlineApplied(editor, () => heard++);
  await moveRegion(editor, blockWithText(editor, 'Alpha'), 'down');
  await moveRegion(editor, blockWithText(editor, 'Alpha'), 'down');
  off();
  await moveRegion(editor, blockWithText(editor, 'Alpha'), 'up');
  expect(heard).toBe(1);
});

it('the warm-up makes the kept outline a first move reads, and changes nothing in the book', async () => {
  const editor = await book(`${twoChapters}\n  #chapter Gamma\n    p c`);
  const version = editor.doc.oplogVersion();
  let events = 0;
  const off = editor.doc.subscribe(() => events++);
  warmOutline(editor);
  await Promise.resolve();
  off();
  expect(events).toBe(0);
  expect(editor.doc.oplogVersion().compare(version)).toBe(0);
  // The first move finds the outline made: it reads no container's children to build it.
  const reads = vi.spyOn(editor.index, 'childIds');
  const tree = outlineTree(editor);
  expect(reads).not.toHaveBeenCalled();
  reads.mockRestore();
  expect(tree.children).toHaveLength(3);
  expect(await moveRegion(editor, blockWithText(editor, 'Alpha'), 'down')).toBe(true);
  expect(outline(editor)).toBe(tidy('#chapter Beta\n  p b\n#chapter Alpha\n  p a\n#chapter Gamma\n  p c'));
});

describe('random operations', () => {
  const spec = `
    p lead
    #part I
      #chapter A
        p a1
        #scene
          p s1
          p s2
        #scene S
          p s3
          list
            item x
            item y
          p
      #chapter B
        p b1
        p b2
    #chapter C
      #scene
        p c1
      p late
      p
    #prologue P
      p p1`;
  const kinds = ['indent', 'outdent', 'up', 'down', 'moveTo', 'text', 'type', 'unwrap', 'write', 'undo', 'redo'] as const;
  const types = ['part', 'chapter', 'scene', 'prologue', 'epilogue'];

  /** The outline as plain objects, blank marks read. */
  const plain = (node: OutlineNode): unknown => ({ id: node.id, kind: node.kind, level: node.level, blank: node.blank === true, children: node.children.map(plain) });
  /** What the regions system says of each region. */
  const entries = (editor: Editor) =>
    editor.regions.list.map((e) => [e.id, e.type, e.level, e.index, e.pathString, e.parent?.id ?? null, e.position, e.beforeText, e.children.map((c) => c.id), e.wordCount]);
  /** The outline and the regions of the editor, against those of an editor made afresh from its document. */
  const expectRebuilt = (editor: Editor) => {
    const fresh = bookEditor(editor.doc.export({ mode: 'snapshot' }));
    try {
      expect(plain(outlineTree(editor))).toEqual(plain(outlineTree(fresh)));
      expect(entries(editor)).toEqual(entries(fresh));
    } finally {
      fresh.destroy();
    }
  };

  it('keep every text block, add no nesting fault, reach the second document and keep the outline a full rebuild would make', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(fc.tuple(fc.constantFrom(...kinds), fc.nat(50), fc.nat(50), fc.nat(4)), { minLength: 25, maxLength: 25 }),
        async (ops) => {
          const editor = await bookOf(spec);
          // A second copy of the book follows through the updates, as another computer would.
          const second = bookEditor(editor.doc.export({ mode: 'snapshot' }));
          const texts = () => new Map([...allIds(editor)].filter(([, t]) => !t.startsWith('#')));
          try {
            for (const [kind, i, j, k] of ops) {
              const regions = editor.regions.list;
              const lines = textBlocks(editor).filter((b) => !isRegion(b));
              const region = regions.length ? regions[i % regions.length].block : null;
              const line = lines.length ? lines[i % lines.length] : null;
              const before = outlineTree(editor);
              const kept = texts();
              const version = editor.doc.oplogVersion();
              let applied = false;
              let edited = false;
              if (kind === 'write' && line?.textBehaviour) {
                // Text written into a line or taken out of it: blank lines come and go.
                const text = line.textBehaviour;
                if (text.length > 0) text.delete(0, text.length);
                else text.insert(0, 'w');
                await editor.commit();
                edited = true;
              } else if (kind === 'undo' || kind === 'redo') {
                edited = kind === 'undo' ? editor.history.undo() : editor.history.redo();
                await editor.commit();
              } else if (kind === 'text' && line) {
                const target = lines[j % lines.length];
                applied = await moveBlocks(editor, [line], k % 2 ? { after: target } : { place: regions.length ? regions[j % regions.length].block : null });
              } else if (region) {
                if (kind === 'indent') applied = await indentRegion(editor, region);
                if (kind === 'outdent') applied = await outdentRegion(editor, region);
                if (kind === 'up' || kind === 'down') applied = await moveRegion(editor, region, kind);
                if (kind === 'moveTo') applied = await moveRegionTo(editor, region, { parent: k === 0 ? null : regions[j % regions.length].block, index: k });
                if (kind === 'type') applied = await changeRegionType(editor, region, types[j % types.length]);
                if (kind === 'unwrap') applied = await unwrapRegion(editor, region);
              }
              if (!applied && !edited) {
                expect(editor.doc.oplogVersion().compare(version)).toBe(0);
                continue;
              }
              if (applied) {
                // Text blocks keep their ids and texts; a dissolved title adds one.
                const now = texts();
                for (const [id, t] of kept) expect(now.get(id)).toBe(t);
                const known = outlineViolations(before);
                for (const key of outlineViolations(outlineTree(editor))) expect(known.has(key), key).toBe(true);
              }
              expectRebuilt(editor);
              second.io.importRemote(editor.doc.export({ mode: 'update', from: version }));
              expect(documentOutline(second.doc)).toBe(documentOutline(editor.doc));
              expectRebuilt(second);
            }
          } finally {
            editor.destroy();
            second.destroy();
          }
        },
      ),
      { numRuns: 16, seed: 20260412 },
    );
    // A rebuilt editor after each step is slow work on a busy machine: it may take its time.
  }, 120_000);
});
