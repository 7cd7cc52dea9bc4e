import { describe, expect, it } from 'vitest';
import { LoroText, type LoroTreeNode } from 'loro-crdt';
import { makeEditor } from '../editor';
import type { Editor } from '../core/editor';
import { defineExtension } from '../core/extension';
import { plainParagraph } from '../blocks/basic-paragraph';
import { ContainerBlock } from '../blocks/container';
import { PlainTextBehaviour, TextBlock } from '../blocks/plain-text';
import type { EditorBlock } from '../core/block';
import { createEditor, fullPreset } from '../presets';
import { deleteRange } from './range-delete';

/** A block with text and children, like a list item holding a nested list. */
class Item extends ContainerBlock {
  constructor(editor: Editor, node: LoroTreeNode) {
    super(editor, node);
    let text = node.data.get('text');
    if (!(text instanceof LoroText)) text = node.data.setContainer('text', new LoroText());
    this.behaviours.set('text', new PlainTextBehaviour(this, text as LoroText));
  }
  override absorbs(other: EditorBlock): boolean {
    const t = other.textBehaviour;
    if (!t) return false;
    this.textBehaviour!.append(t);
    return true;
  }
}
class List extends ContainerBlock {}
class Title extends TextBlock {
  override isolatesSelection = true;
}

type Spec = string | SpecTuple;
interface SpecTuple extends Array<string | Spec[] | undefined> {
  0: string;
  1?: string;
  2?: Spec[];
}

function build(specs: Spec[]) {
  const ed = makeEditor({
    extensions: [plainParagraph, defineExtension('item', { block: Item }), defineExtension('list', { block: List }), defineExtension('title', { block: Title })],
    stableIds: true,
  });
  const named = new Map<string, EditorBlock>();
  const make = (list: Spec[], parent: string | null) => {
    for (const spec of list) {
      const [type, text, kids] = (typeof spec === 'string' ? ['paragraph', spec] : spec) as [string, string | undefined, Spec[] | undefined];
      const b = ed.edits.insertPending(type, {}, parent);
      if (text) {
        b.textBehaviour!.insert(0, text);
        named.set(text, b);
      }
      if (kids) make(kids, b.id);
    }
  };
  make(specs, null);
  ed.doc.commit();
  return { ed, named };
}

function shape(list: readonly EditorBlock[]): unknown[] {
  return list.map((b) => {
    const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
    const text = b.textBehaviour?.string;
    if (!kids || (!kids.length && text !== undefined)) return text;
    return text === undefined ? { [b.type]: shape(kids) } : { [text]: shape(kids) };
  });
}

async function run(specs: Spec[], from: [string, number], to: [string, number]) {
  const { ed, named } = build(specs);
  const at = deleteRange(ed, { startBlock: named.get(from[0])!, startOffset: from[1], endBlock: named.get(to[0])!, endOffset: to[1] });
  await ed.commit();
  return { ed, at, shape: shape(ed.children) };
}

const nested: Spec[] = [['list', undefined, [['item', 'alpha', [['list', undefined, [['item', 'beta'], ['item', 'gamma']]]]], ['item', 'delta']]]];

describe('deleting a range across blocks', () => {
  it.each<[string, Spec[], [string, number], [string, number], unknown[]]>([
    ['two paragraphs', ['one', 'two'], ['one', 1], ['two', 2], ['oo']],
    ['into a nested item: its tail joins, its siblings stay', nested, ['alpha', 2], ['beta', 2], [{ list: [{ alta: [{ list: ['gamma'] }] }, 'delta'] }]],
    ['out of a nested item: what lies between goes', nested, ['beta', 1], ['delta', 2], [{ list: [{ alpha: [{ list: ['blta'] }] }] }]],
    ['across a title: both sides lose text, the title stays', ['alpha', ['title', 'Title'], 'omega'], ['alpha', 2], ['omega', 3], ['al', 'Title', 'ga']],
  ])('%s', async (_, specs, from, to, expected) => {
    const { shape: result } = await run(specs, from, to);
    expect(result).toEqual(expected);
  });

  it('puts the caret at the start and keeps the uid with the surviving text', async () => {
    const { ed, named } = build(['', 'tail text']);
    const tailUid = named.get('tail text')!.uid;
    const first = ed.children[0];
    const at = deleteRange(ed, { startBlock: first, startOffset: 0, endBlock: named.get('tail text')!, endOffset: 5 });
    await ed.commit();
    expect(at).toEqual({ block: first, offset: 0 });
    expect(shape(ed.children)).toEqual(['text']);
    expect(first.uid).toBe(tailUid);
  });

  it('answers null when the end lies above the start', async () => {
    const { ed, named } = build(nested);
    expect(deleteRange(ed, { startBlock: named.get('beta')!, startOffset: 0, endBlock: named.get('alpha')!, endOffset: 1 })).toBeNull();
  });
});

// Selections across list depths in a full-preset editor, with its list normaliser: the
// text between the two ends goes, and every other text block keeps its id and its text,
// in reading order.
describe('deleting a range across list depths', () => {
  type Node = string | { text?: string; type?: string; props?: Record<string, unknown>; children: Node[] };
  const L = (...children: Node[]): Node => ({ type: 'list', props: { listType: 'bullet' }, children });
  const I = (text: string, ...sub: Node[]): Node => ({ type: 'list-item', text, children: sub });
  const P = (text: string): Node => ({ type: 'paragraph', text, children: [] });

  function build(editor: Editor, nodes: Node[], parentId: string | null) {
    for (const n of nodes) {
      const spec = typeof n === 'string' ? { type: 'list-item', text: n, children: [] as Node[] } : n;
      const b = editor.edits.insertPending(spec.type!, spec.props ?? {}, parentId);
      if (spec.text) b.textBehaviour!.insert(0, spec.text);
      build(editor, spec.children, b.id);
    }
  }

  /** Text blocks in reading order, as [id, text]. */
  function reading(editor: Editor): [string, string][] {
    const out: [string, string][] = [];
    const walk = (list: readonly EditorBlock[]) => {
      for (const b of list) {
        if (b.textBehaviour) out.push([b.id, b.textBehaviour.string]);
        walk((b as EditorBlock & { children?: EditorBlock[] }).children ?? []);
      }
    };
    walk(editor.children);
    return out;
  }

  const cases: [string, Node[], [string, number], [string, number], string[]][] = [
    ['into an item two levels down (Alpha › Xray › Echo, Foxtrot)', [L(I('Alpha', L(I('Xray', L('Echo', 'Foxtrot')))))], ['Alpha', 2], ['Echo', 2], ['Alho', 'Foxtrot']],
    [
      'into an item three levels down, with blocks after at every level',
      [L(I('Alpha', L(I('Xray', L(I('Yank', L('Echo', 'Foxtrot')), 'Zulu')), 'Xray2')), 'Omega')],
      ['Alpha', 2],
      ['Echo', 2],
      ['Alho', 'Foxtrot', 'Zulu', 'Xray2', 'Omega'],
    ],
    ['into an item that holds a sub-list', [L(I('Alpha', L(I('Xray', L(I('Echo', L('Kid')), 'Foxtrot')))))], ['Alpha', 2], ['Echo', 2], ['Alho', 'Kid', 'Foxtrot']],
    [
      'from a deep item into a deep item of a later one',
      [L(I('alpha', L(I('bravo', L('charlie', 'chase')))), I('delta', L(I('echo', L('foxtrot', 'golf')))))],
      ['charlie', 2],
      ['foxtrot', 3],
      ['alpha', 'bravo', 'chtrot', 'golf'],
    ],
    [
      'from a deep item into a deep item of a later one, with blocks after at two levels',
      [L(I('alpha', L(I('bravo', L('charlie')))), I('delta', L(I('echo', L('foxtrot', 'golf')), 'echo2')))],
      ['charlie', 2],
      ['foxtrot', 3],
      ['alpha', 'bravo', 'chtrot', 'golf', 'echo2'],
    ],
    ['from a paragraph into a deep item', [P('papa'), L(I('alpha', L(I('bravo', L('echo', 'fox'))))), P('zulu')], ['papa', 2], ['echo', 1], ['pacho', 'fox', 'zulu']],
    ['from a deep item out to a paragraph', [L(I('alpha', L(I('bravo', L('charlie', 'chase'))))), P('delta'), P('echo')], ['bravo', 2], ['delta', 2], ['alpha', 'brlta', 'echo']],
    ['from an item into the sub-list of a later sibling', [L('alpha', I('bravo', L(I('charlie', L('delta', 'echo')))), 'foxtrot')], ['alpha', 2], ['delta', 2], ['allta', 'echo', 'foxtrot']],
    ['from an item into its own sub-list', [L(I('alpha', L('bravo', 'charlie')), 'delta')], ['alpha', 2], ['bravo', 2], ['alavo', 'charlie', 'delta']],
  ];

  it.each(cases)('%s', async (_, nodes, [from, s], [to, e], texts) => {
    const editor = createEditor({ preset: fullPreset });
    for (const n of editor.tree.roots()) editor.tree.delete(n.id);
    build(editor, nodes, null);
    await editor.commit();
    const before = reading(editor);
    const idOf = (text: string) => before.find(([, t]) => t === text)![0];
    const S = editor.blocks.get(idOf(from))!;
    const E = editor.blocks.get(idOf(to))!;
    deleteRange(editor, { startBlock: S, startOffset: s, endBlock: E, endOffset: e });
    await editor.commit();

    const iS = before.findIndex(([id]) => id === S.id);
    const iE = before.findIndex(([id]) => id === E.id);
    const expected: [string, string][] = [...before.slice(0, iS), [S.id, from.slice(0, s) + to.slice(e)], ...before.slice(iE + 1)];
    expect(reading(editor)).toEqual(expected);
    expect(expected.map(([, t]) => t)).toEqual(texts);
    editor.destroy();
  });
});
