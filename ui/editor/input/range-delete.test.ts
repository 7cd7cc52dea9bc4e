import { describe, expect, it } from 'vitest';
import { LoroText, type LoroTreeNode } from 'loro-crdt';
import { Editor } from '../core/editor';
import { defineExtension } from '../extension';
import { plainParagraph } from '../blocks/basic-paragraph';
import { ContainerBlock } from '../blocks/container';
import { PlainTextBehaviour, TextBlock } from '../blocks/plain-text';
import type { EditorBlock } from '../blocks/block';
import { deleteRange } from './range-delete';

/** A block with text and children, like a list item holding a nested list. */
class Item extends ContainerBlock {
  constructor(editor: Editor, node: LoroTreeNode) {
    super(editor, node);
    let text = node.data.get('text');
    if (!(text instanceof LoroText)) text = node.data.setContainer('text', new LoroText());
    this.behaviors.set('text', new PlainTextBehaviour(this, text as LoroText));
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
  const ed = new Editor({
    extensions: [plainParagraph, defineExtension('item', { block: Item }), defineExtension('list', { block: List }), defineExtension('title', { block: Title })],
    stableIds: true,
  });
  const named = new Map<string, EditorBlock>();
  const make = (list: Spec[], parent: string | null) => {
    for (const spec of list) {
      const [type, text, kids] = (typeof spec === 'string' ? ['paragraph', spec] : spec) as [string, string | undefined, Spec[] | undefined];
      const b = ed.insertPending(type, {}, parent);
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
