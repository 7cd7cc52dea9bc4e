import { describe, expect, it, vi } from 'vitest';
import { makeEditor } from '../editor';
import type { Editor } from '../core/editor';
import { defineExtension } from '../core/extension';
import { plainParagraph } from './basic-paragraph';
import { ContainerBlock } from './container';
import { wrapOrphan } from './wrap-orphan';
import { EditorBlock } from '../core/block';
import { TextBlock } from './plain-text';

class List extends ContainerBlock {
  static override create(ed: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number) {
    const block = super.create(ed, type, props, parentId, index);
    for (const [k, v] of Object.entries(props)) block.data.set(k, v as never);
    return block;
  }
}
class Item extends TextBlock {
  override get requiredParent() {
    return { type: 'list', props: () => ({ listType: 'bullet' }) };
  }
}
class Rule extends EditorBlock {}

function editor(options = {}) {
  return makeEditor({
    extensions: [plainParagraph, defineExtension('list', { block: List }), defineExtension('item', { block: Item }), defineExtension('rule', { block: Rule })],
    ...options,
  });
}
const add = (ed: Editor, type: string, text?: string, parent?: string) => {
  const b = ed.edits.insertPending(type, {}, parent ?? null);
  if (text) b.textBehaviour!.insert(0, text);
  return b;
};

describe('block objects', () => {
  it('brings a deleted container back with its old object and its children after undo', async () => {
    const ed = editor();
    add(ed, 'paragraph', 'a');
    await ed.commit();
    const list = add(ed, 'list');
    const item = add(ed, 'item', 'x', list.id);
    await ed.commit();
    list.destroy();
    await ed.commit();
    expect(ed.children.map((b) => b.type)).toEqual(['paragraph']);
    ed.history.undo();
    expect(ed.children[1]).toBe(list);
    expect((list as List).children.map((b) => b.textBehaviour?.string)).toEqual(['x']);
    expect(ed.blocks.get(item.id)!.parent).toBe(list);
  });

  it('wraps an orphan that needs a parent, at its place', async () => {
    const ed = editor();
    add(ed, 'paragraph', 'a');
    const item = add(ed, 'item', 'x');
    add(ed, 'paragraph', 'b');
    await ed.commit();
    const wrapper = wrapOrphan(ed, item)!;
    await ed.commit();
    expect(ed.children.map((b) => b.type)).toEqual(['paragraph', 'list', 'paragraph']);
    expect(wrapper.data.get('listType')).toBe('bullet');
    expect((wrapper as List).children).toEqual([item]);
    expect(wrapOrphan(ed, item)).toBeUndefined();
  });

  it('consumes blocks: the keeper takes the text and the children follow it', async () => {
    const ed = editor();
    const a = add(ed, 'paragraph', 'one');
    const b = add(ed, 'paragraph', 'two');
    await ed.commit();
    expect(a.consume(b)).toBe(a);
    await ed.commit();
    expect(ed.children).toEqual([a]);
    expect(a.textBehaviour!.string).toBe('onetwo');
    const r = add(ed, 'rule');
    await ed.commit();
    expect(r.consume(a, 'into')).toBe(a);
  });

  it('resolves document positions across blocks, a text block counting its length plus one', async () => {
    const ed = editor();
    const a = add(ed, 'paragraph', 'abc');
    const list = add(ed, 'list');
    const i = add(ed, 'item', 'de', list.id);
    await ed.commit();
    expect(ed.positions).toBe(7);
    expect(ed.caret.pointAt(2)).toEqual({ block: a, offset: 2 });
    expect(ed.caret.pointAt(5)).toEqual({ block: i, offset: 1 });
    expect(ed.caret.pointAt(99)).toEqual({ block: i, offset: 2 });
  });

  it('ascends to the parent first, then to hooks of its own type, then to others', () => {
    const order: string[] = [];
    const ed = makeEditor({
      extensions: [
        defineExtension('other', { hooks: { onSplit: () => (order.push('other'), false) } }),
        defineExtension('paragraph', { block: plainParagraph.block, hooks: { onSplit: () => (order.push('own'), 'done') } }),
      ],
    });
    const p = ed.edits.insertPending('paragraph');
    expect(p.ascend('onSplit', 1)).toBe('done');
    expect(order).toEqual(['own']);
  });

  it('shows placeholders only for empty text blocks, per type, unless disabled', () => {
    const ed = editor({ placeholders: { show: 'empty', text: { paragraph: 'Write…', item: false } } });
    const p = add(ed, 'paragraph');
    const i = add(ed, 'item');
    expect(p.placeholder).toBe('Write…');
    expect(i.placeholder).toBe('');
    p.textBehaviour!.insert(0, 'x');
    expect(p.placeholder).toBe('');
    expect(editor({ placeholders: false }).placeholders.enabled).toBe(false);
  });

  it('warns through warn() only while debugging', () => {
    const spy = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const ed = editor();
    const r = add(ed, 'rule');
    r.serialize('markdown');
    expect(spy).not.toHaveBeenCalled();
    ed.debugging = true;
    r.serialize('markdown');
    expect(spy).toHaveBeenCalledWith('[Kelto]', 'No serializer found for format "markdown" on block type "rule"');
    spy.mockRestore();
  });
});
