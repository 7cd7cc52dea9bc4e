import { describe, expect, it, vi } from 'vitest';
import { LoroDoc, LoroText } from 'loro-crdt';
import { makeEditor } from '../editor';
import type { Editor } from './editor';
import { plainParagraph } from '../blocks/basic-paragraph';
import { ContainerBlock } from '../blocks/container';
import { defineExtension } from './extension';
import type { TextBlock } from '../blocks/plain-text';

class Section extends ContainerBlock {}
const section = defineExtension('section', { block: Section });

function editorWith(text: string[], options = {}) {
  const ed = makeEditor({ extensions: [plainParagraph, section], ...options });
  for (const t of text) {
    const b = ed.edits.insertPending('paragraph') as TextBlock;
    b.text.insert(0, t);
  }
  ed.doc.commit({ origin: 'kelto:silent:setup' });
  return ed;
}
const texts = (ed: Editor) => ed.children.map((b) => b.textBehaviour?.string);

describe('Editor core', () => {
  it('mirrors the tree: inserts, moves, deletes and retypes keep block objects in step', async () => {
    const ed = editorWith(['a', 'b', 'c']);
    const [a, b, c] = ed.children;
    c.node.moveBefore(a.node);
    await ed.commit();
    expect(ed.children).toEqual([c, a, b]);
    expect(ed.children.map((x) => x.index)).toEqual([0, 1, 2]);
    const s = ed.edits.insertPending('section');
    b.node.move(s.node, 0);
    await ed.commit();
    expect(ed.children.map((x) => x.type)).toEqual(['paragraph', 'paragraph', 'section']);
    expect((s as Section).children).toEqual([b]);
    expect(b.parent).toBe(s);
    expect(s.wordCount).toBe(1);
    a.retype('section');
    await ed.commit();
    expect(ed.children[1]).not.toBe(a);
    expect(ed.children[1]).toBeInstanceOf(Section);
    expect(ed.blocks.get(a.id)).toBe(ed.children[1]);
  });

  it('moves children out of a block that cannot hold them', async () => {
    const ed = editorWith(['p', 'q']);
    const [p, q] = ed.children;
    q.node.move(p.node, 0);
    await ed.commit();
    expect(ed.children).toEqual([p, q]);
    expect(q.parent).toBeNull();
  });

  it('finds blocks in reading order and neighbours of top-level blocks', async () => {
    const ed = editorWith(['a']);
    const s = ed.edits.insertPending('section');
    const inner = ed.edits.insertPending('paragraph', {}, s.id);
    ed.edits.insertPending('paragraph');
    await ed.commit();
    const [a, , last] = ed.children;
    const isText = (b: { textBehaviour: unknown }) => !!b.textBehaviour;
    expect(a.findForward(isText)).toBe(inner);
    expect(inner.findForward(isText)).toBe(last);
    expect(last.findBackward(isText)).toBe(inner);
    expect(inner.findBackward(isText)).toBe(a);
    expect(a.previous).toBeNull();
    expect(s.getAdjacentSiblings().previous).toBe(a);
    expect(s.getAdjacentSiblings().next).toBe(last);
  });

  it('groups typing into one undo step and isolates structural commits', async () => {
    const ed = editorWith(['']);
    const p = ed.children[0] as TextBlock;
    for (const ch of 'abc') {
      p.text.insert(p.text.length, ch);
      await ed.commit();
    }
    const q = p.split(3) as TextBlock;
    await ed.commit();
    for (const ch of 'de') {
      q.text.insert(q.text.length, ch);
      await ed.commit();
    }
    expect(texts(ed)).toEqual(['abc', 'de']);
    ed.history.undo();
    expect(texts(ed)).toEqual(['abc', '']);
    ed.history.undo();
    expect(texts(ed)).toEqual(['abc']);
    ed.history.undo();
    expect(texts(ed)).toEqual(['']);
    ed.history.redo();
    expect(texts(ed)).toEqual(['abc']);
  });

  it('never undoes kelto:silent commits', async () => {
    const ed = editorWith(['x']);
    const p = ed.children[0] as TextBlock;
    p.text.insert(1, 'y');
    await ed.commit({ origin: 'kelto:silent:uids' });
    ed.content.set('k', 1);
    await ed.commit({ origin: 'kelto:silent:velnor' });
    expect(ed.history.manager.canUndo()).toBe(false);
  });

  it('throws for unknown types and answers null for unknown serializers', () => {
    const ed = editorWith([]);
    expect(() => ed.edits.insert('nope')).toThrow('Block type "nope" not registered.');
    expect(ed.io.serialize('docx')).toBeNull();
  });

  it('serialises to Markdown, JSON and text', () => {
    const ed = editorWith(['# one', 'two']);
    expect(ed.io.serialize('markdown')).toBe('\\# one\n\ntwo');
    expect(ed.io.serialize('text')).toBe('# one\n\ntwo');
    const json = ed.io.serialize('json') as { version: string; blocks: { type: string }[] };
    expect(json.version).toBe('1');
    expect(json.blocks.map((b) => b.type)).toEqual(['paragraph', 'paragraph']);
  });

  it('imports JSON of version 1 or none, drops uids and refuses other versions', async () => {
    const ed = editorWith(['old'], { stableIds: true });
    await ed.io.importJSON({ version: '2', blocks: [{ type: 'paragraph', content: 'new' }] });
    expect(texts(ed)).toEqual(['old']);
    await ed.io.importJSON(JSON.stringify({ blocks: [{ type: 'paragraph', uid: 'u:1@1', content: [{ text: 'a' }, { text: 'b', bold: true }] }, { type: 'mystery', content: 'm' }] }));
    expect(texts(ed)).toEqual(['ab', 'm']);
    expect(ed.children[0].uid).toBe('u:' + ed.children[0].id);
  });

  it('imports a fragment whose delta holds embedded objects', async () => {
    const ed = editorWith([]);
    await ed.io.importFragment({ blocks: [{ type: 'paragraph', delta: [{ insert: 'a' }, { insert: { image: 'x' } }, { insert: 'b' }] }] });
    expect(texts(ed)).toEqual(['ab']);
  });

  it('runs actions and commands through the bus, not while read-only', async () => {
    const action = vi.fn(() => 'did');
    const run = vi.fn(() => true);
    const ext = defineExtension('feature', { actions: { 'feature:act': action }, commands: { 'feature:cmd': { label: 'Cmd', when: () => false, run } } });
    const ed = makeEditor({ extensions: [plainParagraph, ext] });
    expect((await ed.exec('feature:act', 1)).responses).toEqual(['did']);
    await ed.exec('feature:cmd', { x: 1 });
    expect(run).toHaveBeenCalledWith(ed, expect.anything(), { x: 1 });
    expect((await ed.exec('unknown:id')).responses).toEqual([]);
    ed.readonly = true;
    await ed.exec('feature:act');
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('checks its options', () => {
    const ed = makeEditor({ lang: 'fr-CA', countWords: 5 as never, tab: 'nest' as never });
    expect(ed.lang).toBe('fr-CA');
    ed.lang = 'not a tag';
    expect(ed.lang).toBe('fr-CA');
    expect(typeof ed.countWords).toBe('function');
    expect(ed.tab).toBe('focus');
  });

  it('keeps its mirror when a peer moves and edits blocks', async () => {
    const ed = editorWith(['one', 'two']);
    const other = new LoroDoc();
    other.import(ed.doc.export({ mode: 'snapshot' }));
    const tree = other.getTree('blocks');
    const [n1, n2] = tree.roots();
    n2.moveBefore(n1);
    (n1.data.get('text') as LoroText).insert(3, '!');
    other.commit();
    ed.io.importRemote(other.export({ mode: 'update', from: ed.doc.oplogVersion() }));
    expect(texts(ed)).toEqual(['two', 'one!']);
  });
});

type Listened = { text: { onChange(fn: () => void): () => void } };

describe('texts following the document', () => {
  // Rich texts of the full preset listen through the editor's one tree subscription.
  const richEditor = async (texts: string[]) => {
    const { createEditor, fullPreset } = await import('../presets');
    const doc = new LoroDoc();
    const tree = doc.getTree('blocks');
    for (const text of texts) {
      const node = tree.createNode();
      node.data.set('type', 'paragraph');
      node.data.setContainer('text', new LoroText()).insert(0, text);
    }
    doc.commit();
    return createEditor({ preset: fullPreset, snapshot: doc.export({ mode: 'snapshot' }) });
  };

  it('reads again every text a batch from another copy changed, and only those', async () => {
    const ed = await richEditor(['one', 'two', 'three']);
    const other = new LoroDoc();
    other.import(ed.doc.export({ mode: 'snapshot' }));
    const roots = other.getTree('blocks').roots();
    (roots[0].data.get('text') as LoroText).insert(3, '!');
    (roots[2].data.get('text') as LoroText).insert(0, '>');
    other.commit();
    expect(texts(ed)).toEqual(['one', 'two', 'three']);
    const changed = vi.fn();
    (ed.children[1] as unknown as Listened).text.onChange(changed);
    ed.doc.import(other.export({ mode: 'update', from: ed.doc.oplogVersion() }));
    await Promise.resolve();
    expect(texts(ed)).toEqual(['one!', 'two', '>three']);
    expect(changed).not.toHaveBeenCalled();
  });

  it('follows the texts of blocks below containers, and of containers with a text of their own', async () => {
    const { createEditor, fullPreset } = await import('../presets');
    const doc = new LoroDoc();
    const tree = doc.getTree('blocks');
    const toggle = tree.createNode();
    toggle.data.set('type', 'toggle');
    toggle.data.setContainer('text', new LoroText()).insert(0, 'summary');
    const inner = tree.createNode(toggle.id);
    inner.data.set('type', 'paragraph');
    inner.data.setContainer('text', new LoroText()).insert(0, 'inside');
    doc.commit();
    const ed = createEditor({ preset: fullPreset, snapshot: doc.export({ mode: 'snapshot' }) });
    const [own, kid] = [ed.blocks.get(toggle.id)!, ed.blocks.get(inner.id)!];
    expect([own.textBehaviour?.string, kid.textBehaviour?.string]).toEqual(['summary', 'inside']);
    (toggle.data.get('text') as LoroText).insert(7, '!');
    (inner.data.get('text') as LoroText).insert(0, '>');
    doc.commit();
    ed.doc.import(doc.export({ mode: 'update', from: ed.doc.oplogVersion() }));
    await Promise.resolve();
    expect([own.textBehaviour?.string, kid.textBehaviour?.string]).toEqual(['summary!', '>inside']);
  });

  it('a listener that fails keeps neither the other texts nor the tree from following', async () => {
    const ed = await richEditor(['a', 'b']);
    (ed.children[0] as unknown as Listened).text.onChange(() => {
      throw new Error('broken view');
    });
    const thrown: unknown[] = [];
    const spy = vi.spyOn(globalThis, 'queueMicrotask').mockImplementation((fn) => {
      try {
        fn();
      } catch (failure) {
        thrown.push(failure);
      }
    });
    try {
      const roots = ed.tree.roots();
      (roots[0].data.get('text') as LoroText).insert(1, '1');
      (roots[1].data.get('text') as LoroText).insert(1, '2');
      ed.tree.createNode().data.set('type', 'paragraph');
      ed.doc.commit();
      await Promise.resolve();
    } finally {
      spy.mockRestore();
    }
    expect(texts(ed).slice(0, 2)).toEqual(['a1', 'b2']);
    expect(ed.children).toHaveLength(3);
    expect(thrown).toEqual([new Error('broken view')]);
  });
});
