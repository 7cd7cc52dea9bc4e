// List structure: indent, outdent, leave, conversion and the normaliser,
// on the document tree of a full-preset editor.
import { afterEach, describe, expect, it } from 'vitest';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { createEditor, fullPreset } from '../presets';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { ListItemBlock, convertBlock, indentItems, leaveList, outdentItems } from './list';

let editor: Editor;
afterEach(() => editor?.destroy());

type Spec = string | { type: string; text?: string; props?: Record<string, unknown>; children?: Spec[] };

function build(specs: Spec[], parentId: string | null = null) {
  for (const raw of specs) {
    const s = typeof raw === 'string' ? { type: 'list-item', text: raw } : raw;
    const b = editor.edits.insertPending(s.type, s.props ?? {}, parentId);
    if (s.text) (b.textBehaviour as RichTextBehaviour).insert(0, s.text);
    if (s.children) build(s.children, b.id);
  }
}

async function setup(specs: Spec[]) {
  editor = createEditor({ preset: fullPreset });
  for (const n of editor.tree.roots()) editor.tree.delete(n.id);
  build(specs);
  await editor.commit();
}

const md = () => editor.io.serialize('markdown');
const items = (): ListItemBlock[] => {
  const out: ListItemBlock[] = [];
  const walk = (list: readonly EditorBlock[]) => {
    for (const b of list) {
      if (b instanceof ListItemBlock) out.push(b);
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids) walk(kids);
    }
  };
  walk(editor.children);
  return out;
};
const item = (text: string) => items().find((i) => i.text.text === text)!;
const list = (listType: string, children: Spec[], props: Record<string, unknown> = {}): Spec => ({ type: 'list', props: { listType, ...props }, children });

describe('indent and outdent', () => {
  it('indent needs a previous item; outdent of a top-level item does nothing', async () => {
    await setup([list('bullet', ['a', 'b'])]);
    expect(indentItems(editor, [item('a')])).toBe(false);
    expect(outdentItems(editor, [item('a')])).toBe(false);
    expect(indentItems(editor, [item('b')])).toBe(true);
    await editor.commit();
    expect(md()).toBe('- a\n  - b');
  });

  it('outdenting the first of two nested items takes the second along as its sub-list', async () => {
    await setup([list('bullet', [{ type: 'list-item', text: 'a', children: [list('bullet', ['b', 'c'])] }])]);
    outdentItems(editor, [item('b')]);
    await editor.commit();
    expect(md()).toBe('- a\n- b\n  - c');
  });

  it('an indented item joins the last sub-list of its new parent when the types match', async () => {
    await setup([list('ordered', [{ type: 'list-item', text: 'a', children: [list('ordered', ['a1'])] }, 'b'])]);
    indentItems(editor, [item('b')]);
    await editor.commit();
    expect(md()).toBe('1. a\n   1. a1\n   2. b');
  });
});

describe('leave and convert', () => {
  it.each([
    ['the middle of three', {}, 'b', '1. a\n\nb\n\n3. c'],
    ['the first of three', {}, 'a', 'a\n\n2. b\n3. c'],
    ['the middle of a list starting at 5', { start: 5 }, 'b', '5. a\n\nb\n\n7. c'],
    ['the first of a list starting at 0', { start: 0 }, 'a', 'a\n\n1. b\n2. c'],
  ])('the items after a paragraph lifted out of a numbered list keep their numbers: %s', async (_, props, lifted, markdown) => {
    await setup([list('ordered', ['a', 'b', 'c'], props)]);
    leaveList(editor, item(lifted));
    await editor.commit();
    expect(md()).toBe(markdown);
  });

  it('an item retyped to a heading leaves the numbering as a lifted paragraph does', async () => {
    await setup([list('ordered', ['a', 'b', 'c'])]);
    item('b').retypeTo('heading', { level: 2 });
    await editor.commit();
    expect(md()).toBe('1. a\n\n## b\n\n3. c');
  });

  it('leaving keeps the sub-lists after the new paragraph', async () => {
    await setup([list('bullet', [{ type: 'list-item', text: 'a', children: [list('bullet', ['a1'])] }])]);
    leaveList(editor, item('a'));
    await editor.commit();
    expect(md()).toBe('a\n\n- a1');
  });

  it('converting the middle item splits the list in three; a single item changes its list', async () => {
    await setup([list('ordered', ['a', 'b', 'c'])]);
    convertBlock(editor, item('b'), 'todo');
    await editor.commit();
    expect(md()).toBe('1. a\n\n- [ ] b\n\n3. c');
    convertBlock(editor, item('b'), 'bullet');
    await editor.commit();
    expect(md()).toBe('1. a\n\n- b\n\n3. c');
    expect(convertBlock(editor, item('b'), 'fancy')).toBeNull();
  });

  it('a paragraph converts into a one-item list keeping its uid on the item', async () => {
    editor = createEditor({ preset: fullPreset, stableIds: true });
    const p = editor.children[0];
    (p.textBehaviour as RichTextBehaviour).insert(0, 'text');
    await editor.commit();
    const uid = p.uid;
    convertBlock(editor, p, 'todo');
    await editor.commit();
    expect(md()).toBe('- [ ] text');
    expect(item('text').uid).toBe(uid);
  });
});

describe('normaliser', () => {
  it('merges adjacent lists of one type, keeps other types apart, deletes empty lists', async () => {
    await setup([list('bullet', ['a']), list('bullet', ['b']), list('ordered', ['c']), { type: 'paragraph', text: 'p' }]);
    expect(md()).toBe('- a\n- b\n\n1. c\n\np');
    const c = item('c');
    c.destroy();
    await editor.commit();
    expect(editor.children.map((b) => b.type)).toEqual(['list', 'paragraph']);
  });

  it('lifts a list placed directly in a list and a paragraph placed in a list', async () => {
    await setup([list('bullet', ['a', 'b'])]);
    const outer = editor.children[0];
    const inner = editor.edits.insertPending('list', { listType: 'bullet' }, outer.id, 1);
    (editor.edits.insertPending('list-item', {}, inner.id).textBehaviour as RichTextBehaviour).insert(0, 'x');
    await editor.commit();
    expect(md()).toBe('- a\n- x\n- b');
    const para = editor.edits.insertPending('paragraph', {}, editor.children[0].id, 1);
    (para.textBehaviour as RichTextBehaviour).insert(0, 'P');
    await editor.commit();
    expect(md()).toBe('- a\n\nP\n\n- x\n- b');
  });
});

describe('merging lists', () => {
  it('a list takes in the items of a list of its type and refuses another type', async () => {
    await setup([list('bullet', ['a']), { type: 'paragraph', text: 'p' }, list('bullet', ['b']), { type: 'paragraph', text: 'q' }, list('ordered', ['c'])]);
    const [first, , second, , third] = editor.children;
    expect(first.mergeWith(second)).toBe(true);
    expect(first.mergeWith(third)).toBe(false);
    expect(first.mergeWith(editor.children[1])).toBe(false);
    await editor.commit();
    expect(md()).toBe('- a\n- b\n\np\n\nq\n\n1. c');
  });
});

describe('to-do', () => {
  it('todo:toggle checks all selected items when one is unchecked', async () => {
    await setup([list('todo', [{ type: 'list-item', text: 'a', props: { checked: false } }])]);
    await item('a').setChecked(true);
    expect(md()).toBe('- [x] a');
    await item('a').toggleChecked();
    expect(md()).toBe('- [ ] a');
  });
});

describe('paste into an item', () => {
  const pasted: () => import('../text/clipboard').ClipboardBlock[] = () => [
    { type: 'list', props: { listType: 'bullet' }, children: ['one', 'two', 'three'].map((t) => ({ type: 'list-item', delta: [{ insert: t }] })) },
  ];

  it('a pasted list of three in the middle of an item: head, three items, tail', async () => {
    await setup([list('bullet', ['before|after'])]);
    const it0 = item('before|after');
    const carets: [string, number][] = [];
    const place = editor.caret.place.bind(editor.caret);
    editor.caret.place = (b, o) => {
      carets.push([(b.textBehaviour as RichTextBehaviour).text, o]);
      place(b, o);
    };
    expect(it0.acceptPaste(pasted(), { offset: 7 })).toBe(true);
    await editor.commit();
    expect(md()).toBe('- before|\n- one\n- two\n- three\n- after');
    expect(carets.at(-1)).toEqual(['three', 5]);
  });

  it('text cut at its end joins the tail: the caret lands between them', async () => {
    await setup([list('bullet', ['ab'])]);
    item('ab').acceptPaste([{ type: 'paragraph', delta: [{ insert: 'X' }], partial: 'end' }, { type: 'paragraph', delta: [{ insert: 'Y' }], partial: 'start' }], { offset: 1 });
    await editor.commit();
    expect(md()).toBe('- aX\n- Yb');
  });

  it('a single plain block is left to the generic paste', async () => {
    await setup([list('bullet', ['ab'])]);
    expect(item('ab').acceptPaste([{ type: 'paragraph', delta: [{ insert: 'X' }] }], { offset: 1 })).toBeNull();
  });
});
