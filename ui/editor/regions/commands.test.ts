// @vitest-environment happy-dom
// The region commands on small trees: what each does, and that a refusal changes nothing.
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '../core/editor';
import { build, mountWithCaret, outline, regionEditor, settle, tidy } from '../testing/regions';

let editor: Editor;
afterEach(() => {
  editor?.destroy();
  document.body.replaceChildren();
});

interface Case {
  name: string;
  command: string;
  doc: string;
  caret: [string, number];
  data?: Record<string, unknown>;
  want: string;
  answer?: boolean;
  caretAfter?: string;
}

const cases: Case[] = [
  {
    name: 'create: a chapter from inside scene 1 follows chapter 1 and takes the rest of scene 1 and the later scenes',
    command: 'region:create',
    doc: `
      #chapter A
        #scene
          p one
          p rest
        #scene
          p two`,
    caret: ['one', 1],
    data: { type: 'chapter' },
    want: `
      #chapter A
        #scene
          p one
      #chapter
        p rest
        #scene
          p two`,
  },
  {
    name: 'create: a deeper region goes in place of an empty trigger line',
    command: 'region:create',
    doc: `
      #chapter A
        p one
        p :::`,
    caret: [':::', 3],
    data: { type: 'scene' },
    want: `
      #chapter A
        p one
        #scene
          p`,
  },
  {
    name: 'create: without a type, the shallowest type deeper than the parent',
    command: 'region:create',
    doc: `
      #part
        p x`,
    caret: ['x', 1],
    want: `
      #part
        p x
        #chapter
          p`,
  },
  {
    name: 'merge-previous: a scene joins the scene before it',
    command: 'region:merge-previous',
    doc: `
      #chapter A
        #scene
          p one
        #scene
          p two`,
    caret: ['two', 0],
    want: `
      #chapter A
        #scene
          p one
          p two`,
    caretAfter: 'two',
  },
  {
    name: 'merge-previous: a chapter after a part is dissolved instead',
    command: 'region:merge-previous',
    doc: `
      #part I
        p intro
      #chapter A
        p one`,
    caret: ['A', 0],
    want: `
      #part I
        p intro
      p one`,
    caretAfter: 'one',
  },
  {
    name: 'merge-next: the next chapter merges into this one',
    command: 'region:merge-next',
    doc: `
      #chapter A
        p one
      #chapter B
        p two`,
    caret: ['one', 3],
    want: `
      #chapter A
        p one
        p two`,
  },
  {
    name: 'move up: two chapters swap, the paragraph between them stays',
    command: 'region:move-up',
    doc: `
      #chapter A
        p one
      p between
      #chapter B
        p two`,
    caret: ['two', 0],
    want: `
      #chapter B
        p two
      p between
      #chapter A
        p one`,
  },
  {
    name: 'move down: a chapter over a part refuses (levels differ)',
    command: 'region:move',
    data: { direction: 'down' },
    doc: `
      #chapter A
      #part I`,
    caret: ['A', 0],
    want: `
      #chapter A
      #part I`,
    answer: false,
  },
  {
    name: 'split: the text from the caret and what follows become a new scene after this one',
    command: 'region:split',
    doc: `
      #scene
        p onetwo
        p three`,
    caret: ['onetwo', 3],
    want: `
      #scene
        p one
      #scene
        p two
        p three`,
    caretAfter: 'two',
  },
  {
    name: 'split at the top level: a region of the default type takes the blocks up to the next region',
    command: 'region:split',
    doc: `
      p a
      p b
      #chapter C`,
    caret: ['b', 0],
    want: `
      p a
      #part
        p b
      #chapter C`,
  },
  {
    name: 'exit: an empty last line moves out after the region',
    command: 'region:exit',
    doc: `
      #chapter A
        p one
        p`,
    caret: [2 as never, 0],
    want: `
      #chapter A
        p one
      p`,
  },
  {
    name: 'demote: a chapter becomes a scene of the chapter before it; its scenes follow it',
    command: 'region:demote',
    doc: `
      #chapter A
        p one
      #chapter B
        p two
        #scene
          p three`,
    caret: ['B', 0],
    want: `
      #chapter A
        p one
        #scene B
          p two
        #scene
          p three`,
  },
  {
    name: 'promote: a scene becomes a chapter after its chapter, taking the scenes after it',
    command: 'region:promote',
    doc: `
      #chapter A
        #scene S1
        #scene S2
          p two
        #scene S3`,
    caret: ['S2', 0],
    want: `
      #chapter A
        #scene S1
      #chapter S2
        p two
        #scene S3`,
  },
  {
    name: 'unwrap: the title becomes a paragraph, the body follows',
    command: 'region:unwrap',
    doc: `
      #chapter A
        p one`,
    caret: ['A', 1],
    want: `
      p A
      p one`,
  },
  {
    name: 'insert inside: the shallowest deeper type at the given index',
    command: 'region:insert',
    data: { at: 'inside', index: 0, title: 'New' },
    doc: `
      #chapter A
        p one`,
    caret: ['one', 0],
    want: `
      #chapter A
        #scene New
        p one`,
  },
  {
    name: 'insert: a type that is not deeper is refused',
    command: 'region:insert',
    data: { at: 'inside', type: 'part' },
    doc: '#chapter A',
    caret: ['A', 0],
    want: '#chapter A',
    answer: false,
  },
  {
    name: 'insert: an unknown place is refused',
    command: 'region:insert',
    data: { at: 'around' },
    doc: '#chapter A',
    caret: ['A', 0],
    want: '#chapter A',
    answer: false,
  },
  {
    name: 'close: the trigger closes the scene; the text after it follows the scene',
    command: 'region:close',
    doc: `
      #chapter A
        #scene
          p one
          p :::
          p after`,
    caret: [':::', 3],
    data: { region: 'scene' },
    want: `
      #chapter A
        #scene
          p one
        p after`,
    caretAfter: 'after',
  },
  {
    name: 'close: closing the chapter from a scene takes the later scenes out too; an empty line follows when nothing holds text',
    command: 'region:close',
    doc: `
      #chapter A
        #scene
          p one
          p`,
    caret: [3 as never, 0],
    data: { region: 'chapter' },
    want: `
      #chapter A
        #scene
          p one
      p`,
  },
];

describe('region commands', () => {
  it.each(cases)('$name', async ({ command, doc, caret, data, want, answer, caretAfter }) => {
    editor = regionEditor();
    await build(editor, doc);
    mountWithCaret(editor, caret[0], caret[1]);
    const resolved = { ...data };
    if (typeof resolved.region === 'string') {
      resolved.region = editor.regions.list.find((e) => e.type === resolved.region)!.block.id;
    }
    const entry = editor.commands.entries.get(command)!;
    const result = await entry.def.run(editor, editor.commands.context(null), resolved);
    await settle();
    await settle();
    expect(result !== false).toBe(answer ?? true);
    expect(outline(editor)).toBe(tidy(want));
    if (caretAfter) expect(editor.selection.anchorBlock?.textBehaviour?.string).toBe(caretAfter);
  });

  it('are enabled where their context says, and refused without a direction', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
        p one
      #chapter B
        p two`);
    mountWithCaret(editor, 'A', 0);
    const available = (id: string) => editor.commands.get(id)!.available;
    // The document's very first block can neither merge nor dissolve.
    expect([available('region:merge-previous'), available('region:demote'), available('region:split')]).toEqual([false, true, false]);
    mountWithCaret(editor, 'two', 0);
    expect([available('region:merge-previous'), available('region:demote'), available('region:split')]).toEqual([true, false, true]);
    expect(editor.commands.get('region:merge-previous')!.label).toBe('Merge with “A”');
    const before = outline(editor);
    expect(editor.commands.entries.get('region:move')!.def.run(editor, editor.commands.context(null), { direction: 'left' })).toBe(false);
    expect(outline(editor)).toBe(before);
  });

  it('offer a chooser of every type under "Here" at the top level, with the prefix each would get', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
      p :::`);
    mountWithCaret(editor, ':::', 3);
    editor.commands.offer('region:create');
    const pending = editor.commandConfirm.pending!;
    expect(pending.options.map((o) => [o.label, o.group, o.detail])).toEqual([
      ['Part', 'Here', 'Part 1'],
      ['Chapter', 'Here', 'Chapter 2'],
      ['Prologue', 'Here', 'Prologue'],
      ['Scene', 'Here', '1'],
    ]);
    expect(pending.message).toMatch(/^Create a region: 4 types\./);
  });

  it('the typed ::: and space opens the chooser; in a scene it offers the deeper types here and the others next', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
        p :::`);
    mountWithCaret(editor, ':::', 3);
    editor.handle(new InputEvent('beforeinput', { inputType: 'insertText', data: ' ', cancelable: true }));
    await settle();
    await settle();
    const pending = editor.commandConfirm.pending;
    expect(pending?.id).toBe('region:create');
    expect(pending!.options.map((o) => `${o.group}:${o.label}`)).toEqual(['Here:Scene', 'Next:Next chapter', 'Next:Next part', 'Next:Next prologue']);
  });
});
