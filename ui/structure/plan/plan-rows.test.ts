// The plan's rows from the outline and the open state, and where a drag over them drops.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LoroText } from 'loro-crdt';
import { type Editor, readSavedIndex, writeSavedIndex, type Frontier } from '../../editor';
import { blockOrder, outlineTree } from '../outline';
import { RegionTypes } from '../region-types.svelte';
import { blockWithText, bookEditor, bookOf } from '../testing/book-editor';
import { dropChoice, type Dragged } from './plan-drop';
import { planRows, type OpenState, type PlanRow, type ReviewMarks } from './plan-rows';

const editors: Editor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
});
async function book(spec: string): Promise<Editor> {
  const editor = await bookOf(spec);
  editors.push(editor);
  return editor;
}

/** One row as text: indent, kind, + when open, number, name, words. */
function show(row: PlanRow): string {
  const pad = '  '.repeat(row.depth);
  const open = 'open' in row && row.open ? '+' : '';
  if (row.kind === 'place' || row.kind === 'sub') return pad + `${row.kind}${open} ${row.n} ${row.name} ${row.words}${row.doubt ? ' ?' : ''}`.replace(/ +/g, ' ');
  if (row.kind === 'run') return `${pad}run${open} ${row.key.replace(/:[^:]*@.*/, ':…')} ${row.count} ${row.words}${row.doubt ? ' ?' : ''}`;
  return `${pad}${row.kind} ${(row as Extract<PlanRow, { kind: 'block' | 'ghost' }>).glyph} ${row.name}`;
}

const threeScenes = `
  p Before it all
  #chapter One
    p Lead of one
    #scene
      p First scene words here
    #scene
      d — Second scene.
  #chapter Two
    #scene
      p x`;

interface Case {
  name: string;
  book: string;
  open?: { opened?: string[]; closed?: string[]; runs?: string[]; here?: string };
  marks?: { marks?: string[]; ghosts?: string[]; opening?: boolean };
  rows: string[];
}

const cases: Case[] = [
  { name: 'a book without regions has no rows', book: 'p Just text\np more', rows: [] },
  {
    name: 'text before the first chapter comes first; chapters of scenes stay closed away from the caret',
    book: threeScenes,
    rows: ['run run:book 1 3', 'place 1 One 9', 'place 2 Two 1'],
  },
  {
    name: 'the chapter holding the caret unfolds, with its own text as a run',
    book: threeScenes,
    open: { here: 'Two' },
    rows: ['run run:book 1 3', 'place 1 One 9', 'place+ 2 Two 1', '  sub 1 x… 1'],
  },
  {
    name: 'opened by hand it stays open; a scene is named by its first words; a run opens on its blocks',
    book: threeScenes,
    open: { opened: ['One'], runs: ['run:One'] },
    rows: [
      'run run:book 1 3',
      'place+ 1 One 9',
      '  run+ run:… 1 3',
      '    block ¶ Lead of one…',
      '  sub 1 First scene words here… 4',
      '  sub 2 — Second scene.… 2',
      'place 2 Two 1',
    ],
  },
  {
    name: 'a part closed by hand stays closed',
    book: '#part I\n  #chapter A\n    p a',
    open: { closed: ['I'] },
    rows: ['place I I 1'],
  },
  {
    name: 'a place with text only opens on its blocks; an untitled chapter is named by its label',
    book: '#chapter\n  p Once upon a time there was\n  p\n#chapter Next\n  p y',
    open: { opened: ['^Once upon a time there was'] },
    rows: ['place+ 1 Chapter 1 6', '  block ¶ Once upon a time there was…', 'place 2 Next 1'],
  },
  {
    name: 'the review marks doubtful places and shows the lines that may be titles',
    book: 'p Opening line\n#chapter One\n  p Maybe a title\n  p text',
    marks: { marks: ['One'], ghosts: ['Maybe a title', 'Opening line'], opening: true },
    rows: ['run run:book 1 2 ?', '  ghost ¶ Opening line', 'place 1 One 4 ?', '  ghost ¶ Maybe a title'],
  },
];

/** The id of the block whose text (a region's title) is `text`; with a leading ^, of the region holding that line. */
function idOf(editor: Editor, text: string): string {
  return text.startsWith('^') ? blockWithText(editor, text.slice(1)).parent!.id : blockWithText(editor, text).id;
}

describe('plan rows', () => {
  it.each(cases)('$name', async ({ book: spec, open = {}, marks, rows }) => {
    const editor = await book(spec);
    const ids = (texts: string[] = []) => new Set(texts.map((t) => (t.startsWith('run:') ? `run:${idOf(editor, t.slice(4))}` : idOf(editor, t))));
    const state: OpenState = { opened: ids(open.opened), closed: ids(open.closed), runs: ids(open.runs), here: open.here ? idOf(editor, open.here) : null };
    const review: ReviewMarks | null = marks ? { marks: ids(marks.marks), ghosts: new Set((marks.ghosts ?? []).map((t) => blockWithText(editor, t).id)), opening: !!marks.opening } : null;
    expect(planRows({ editor, types: RegionTypes.fromTemplate(), open: state, marks: review }).map(show)).toEqual(rows);
  });

  it('the ghost of a chapter being placed stands before the first place after its spot', async () => {
    const editor = await book('#chapter One\n  #scene\n    p a\n#chapter Two\n  p b');
    const order = blockOrder(editor);
    const state: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const placing = { level: 2, anchorOrder: order.get(blockWithText(editor, 'a').id)!, order, num: 'Chapter 2', n: '2', title: 'New chapter' };
    const rows = planRows({ editor, types: RegionTypes.fromTemplate(), open: state, placing });
    expect(rows.map(show)).toEqual(['place 1 One 1', 'place 2 New chapter 0', 'place 2 Two 1']);
    const scene = planRows({ editor, types: RegionTypes.fromTemplate(), open: state, placing: { ...placing, level: 3, anchorOrder: Infinity, title: 'New scene' } });
    expect(scene.map(show).at(-1)).toBe('  sub New scene 0');
  });

  it('of a long book read from its document, make a block object for none of its places: only the text before them', async () => {
    const chapters = Array.from({ length: 40 }, (_, c) => `#chapter C${c}\n  #scene\n    p words of ${c}\n  #scene\n    p more of ${c}`);
    const source = await book(['p Before it all', ...chapters].join('\n'));
    const editor = bookEditor(source.doc.export({ mode: 'snapshot' }));
    editors.push(editor);
    const state: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const rows = planRows({ editor, types: RegionTypes.fromTemplate(), open: state });
    expect([...editor.blocks.values()].map((b) => b.textBehaviour?.string)).toEqual(['Before it all']);
    // A row's name is read when it is drawn.
    expect(rows.slice(0, 3).map(show)).toEqual(['run run:book 1 3', 'place 1 C0 6', 'place 2 C1 6']);
  });
});

describe("a review's plan of a long book", () => {
  it('reads the text of its ghosts, not of every block in the book', async () => {
    const chapters = Array.from({ length: 12 }, (_, c) => `#chapter C${c}\n${Array.from({ length: 20 }, (_, i) => `  p line ${i} of ${c}`).join('\n')}`);
    const built = await book(chapters.join('\n'));
    const editor = bookEditor(built.doc.export({ mode: 'snapshot' }));
    editors.push(editor);
    const state: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const ghost = blockWithText(editor, 'line 3 of 5').id;
    const reads = vi.spyOn(LoroText.prototype, 'toString');
    try {
      const rows = planRows({ editor, types: RegionTypes.fromTemplate(), open: state, marks: { marks: new Set(), ghosts: new Set([ghost]), opening: false } });
      expect(rows.filter((r) => r.kind === 'ghost').map(show)).toEqual(['  ghost ¶ line 3 of 5']);
      // Fewer texts read than there are chapters, where every one of its 240 lines was read.
      expect(reads.mock.calls.length).toBeLessThan(chapters.length);
    } finally {
      reads.mockRestore();
    }
  });
});

describe("a review's plan of a long book read from its document", () => {
  it('makes no block but its ghosts', async () => {
    const chapters = Array.from({ length: 12 }, (_, c) => `#chapter C${c}\n${Array.from({ length: 20 }, (_, i) => `  p line ${i} of ${c}`).join('\n')}`);
    const built = await book(chapters.join('\n'));
    const ghost = blockWithText(built, 'line 3 of 5').id;
    const read = bookEditor(built.doc.export({ mode: 'snapshot' }));
    editors.push(read);
    const state: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const rows = planRows({ editor: read, types: RegionTypes.fromTemplate(), open: state, marks: { marks: new Set(), ghosts: new Set([ghost]), opening: false } });
    expect(rows.filter((r) => r.kind === 'ghost').map(show)).toEqual(['  ghost ¶ line 3 of 5']);
    expect([...read.blocks.values()].filter((b) => b.type === 'paragraph').map((b) => b.id)).toEqual([ghost]);
  });
});

describe('the rows of a long book read from its document', () => {
  const paragraphs = (n: number, depth: string) => Array.from({ length: n }, (_, i) => `${depth}p words of paragraph ${i}`).join('\n');
  const chapters = Array.from({ length: 12 }, (_, c) => `#chapter C${c}\n  #scene\n${paragraphs(30, '    ')}`).join('\n');
  it.each([
    { name: 'without regions', spec: paragraphs(400, ''), made: [] as string[] },
    { name: 'text before closed chapters', spec: `${paragraphs(3, '')}\n${chapters}`, made: ['paragraph'] },
  ])('$name: the same rows, and no block of the closed text is made', async ({ spec, made }) => {
    const built = await book(spec);
    const state: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const input = { types: RegionTypes.fromTemplate(), open: state };
    const expected = planRows({ editor: built, ...input }).map(show);
    const read = bookEditor(built.doc.export({ mode: 'snapshot' }));
    editors.push(read);
    expect(planRows({ editor: read, ...input }).map(show)).toEqual(expected);
    const kinds = new Set([...read.blocks.values()].map((b) => b.type));
    kinds.delete('region');
    expect([...kinds]).toEqual(made);
    // At most the three paragraphs before the first chapter.
    expect([...read.blocks.values()].filter((b) => b.type === 'paragraph').length).toBeLessThanOrEqual(3);
  });
});

describe('the rows of a book opened with and without the index of its last save', () => {
  const chapters = Array.from({ length: 8 }, (_, c) => `#chapter C${c}\n  p opening ${c}\n  #scene\n    p words of ${c}\n    p and more\n  #scene\n    p last of ${c}`).join('\n');
  const opened = (editor: Editor): OpenState => {
    const all = new Set(editor.regions.list.map((r) => r.id));
    return { opened: all, closed: new Set(), runs: new Set(), here: null };
  };
  it.each([
    ['in their default open state', (_: Editor): OpenState => ({ opened: new Set(), closed: new Set(), runs: new Set(), here: null })],
    ['every place open', opened],
  ])('are the same %s', async (_name, state) => {
    const built = await book(`p Before it all\n${chapters}`);
    void built.wordCounts.total;
    void built.regions.list;
    const snapshot = built.doc.export({ mode: 'snapshot' });
    const index = readSavedIndex(writeSavedIndex(built, built.doc.frontiers() as Frontier[]))!;
    const withIndex = bookEditor(snapshot, { index, since: [] });
    const without = bookEditor(snapshot);
    editors.push(withIndex, without);
    // The one took its tree and counts from the index, the other reads them as asked.
    expect([...withIndex.index.ids()].every((id) => withIndex.wordCounts.known(id) !== undefined)).toBe(true);
    expect(without.wordCounts.known(without.index.childIds('')[0])).toBeUndefined();
    const rows = (editor: Editor) => planRows({ editor, types: RegionTypes.fromTemplate(), open: state(editor) }).map(show);
    expect(rows(without)).toEqual(rows(built));
    expect(rows(withIndex)).toEqual(rows(without));
    expect(rows(without).length).toBeGreaterThan(8);
  });
});

describe('the drop of a drag', () => {
  const spec = `
    #chapter Alpha
      p a
    #chapter Beta
      p b
    #chapter Gamma
      #scene S1
        p s1
      #scene S2
        p s2`;
  const rowHeight = 24;

  interface DropCase {
    name: string;
    opened?: string[];
    drag: string | string[];
    at: { x: number; row: number; offset?: number };
    want: { parent: string | null; index: number } | { place: string | null } | { after: string } | null;
  }
  const cases: DropCase[] = [
    { name: 'a chapter above the first one', drag: 'Beta', at: { x: 30, row: 0 }, want: { parent: null, index: 0 } },
    { name: 'a chapter onto its own place: no drop', drag: 'Beta', at: { x: 30, row: 1 }, want: null },
    { name: 'a scene before the scene above it, inside their chapter', drag: 'S2', at: { x: 60, row: 3 }, want: { parent: 'Gamma', index: 0 } },
    { name: 'below the last row, indented: the end of the chapter', drag: 'S1', at: { x: 28 + 22, row: 5 }, want: { parent: 'Gamma', index: 2 } },
    { name: 'below the last row, at the left edge: the end of the book', drag: 'S1', at: { x: 30, row: 5 }, want: { parent: null, index: 3 } },
    { name: 'a chapter between two scenes: no drop', drag: 'Alpha', at: { x: 80, row: 4 }, want: null },
    { name: 'a chapter under the last scene, whatever the indent: the end of the book', drag: 'Alpha', at: { x: 80, row: 4, offset: 14 }, want: { parent: null, index: 3 } },
    { name: 'outside the list: no drop', drag: 'Beta', at: { x: 400, row: 0 }, want: null },
    { name: 'a line under a place goes to its start', drag: ['s2'], at: { x: 40, row: 1 }, want: { place: 'Alpha' } },
    { name: 'a line under a line goes after it', opened: ['Alpha'], drag: ['b'], at: { x: 40, row: 2 }, want: { after: 'a' } },
    { name: 'a line after itself: no drop', opened: ['Alpha'], drag: ['a'], at: { x: 40, row: 2 }, want: null },
  ];

  it.each(cases)('$name', async ({ opened = [], drag, at, want }) => {
    const editor = await book(spec);
    const id = (text: string) => blockWithText(editor, text).id;
    const state: OpenState = { opened: new Set([...opened, 'Gamma'].map(id)), closed: new Set(), runs: new Set(), here: null };
    const rows = planRows({ editor, types: RegionTypes.fromTemplate(), open: state });
    const rects = rows.map((_, i) => ({ top: i * rowHeight, bottom: (i + 1) * rowHeight }));
    const dragged: Dragged = typeof drag === 'string' ? { region: id(drag) } : { blocks: drag.map(id) };
    const drop = dropChoice({
      rows,
      rects,
      pointer: { x: at.x, y: at.row * rowHeight + (at.offset ?? 4) },
      list: { left: 0, top: 0, right: 264, bottom: rows.length * rowHeight + 40 },
      tree: outlineTree(editor),
      order: blockOrder(editor),
      dragged,
    });
    if (want === null) return expect(drop).toBeNull();
    if ('parent' in want) expect(drop).toMatchObject({ kind: 'region', parent: want.parent && id(want.parent), index: want.index });
    else if ('place' in want) expect(drop).toMatchObject({ kind: 'blocks', to: { place: want.place && id(want.place) } });
    else expect(drop).toMatchObject({ kind: 'blocks', to: { after: id(want.after) } });
  });
});
