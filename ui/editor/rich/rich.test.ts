// Marks, their keys and commands, and the typing rules, over the editor's
// own input path (the block's input handler with an explicit caret).
import { afterEach, describe, expect, it } from 'vitest';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK, hookPoints } from '../core/hooks';
import { createEditor, textPreset, minimalPreset } from '../presets';
import type { TextRun } from '../text/delta';
import type { RichTextBehaviour } from './text-behaviour';
import { MARK_COMMANDS } from './marks';
import { markClasses } from './rich-text';

let editor: Editor;
afterEach(() => editor?.destroy());

/** An editor with one paragraph holding `runs`; `caret` follows the editor's caret placements. */
function setup(runs: TextRun[] | string, preset = textPreset) {
  editor = createEditor({ preset, platform: 'other' });
  const block = editor.children[0];
  const text = block.textBehaviour as RichTextBehaviour;
  text.applyDelta(typeof runs === 'string' ? [{ insert: runs }] : runs);
  editor.doc.commit({ origin: 'kelto:silent:test' });
  const state = { caret: text.length };
  const place = editor.caret.place.bind(editor.caret);
  editor.caret.place = (b: EditorBlock, offset: number) => {
    state.caret = offset;
    place(b, offset);
  };
  return { block, text, state };
}

function input(block: EditorBlock, inputType: string, data: string | null, from: number, to = from) {
  const event = { inputType, data, dataTransfer: null, getTargetRanges: () => [], preventDefault() {} } as unknown as InputEvent;
  (block.textBehaviour as RichTextBehaviour).handleBeforeInput(event, { from, to, isCollapsed: from === to });
}

/** Types `typed` at `at` one character at a time, the caret following each edit. */
function type(s: ReturnType<typeof setup>, typed: string, at = s.state.caret) {
  s.state.caret = at;
  for (const ch of typed) input(s.block, 'insertText', ch, s.state.caret);
}

describe('marks', () => {
  it('has the six marks with their commands, keys and classes', () => {
    editor = createEditor({ preset: textPreset });
    expect([...editor.registries.markNames].sort()).toEqual(['bold', 'code', 'italic', 'link', 'strikethrough', 'underline']);
    const commands = MARK_COMMANDS.map((c) => [c.id, editor.commands.get(c.id)?.label, c.keys.join(' ')]);
    expect(commands).toEqual([
      ['mark:bold', 'Bold', 'Mod-b'],
      ['mark:italic', 'Italic', 'Mod-i'],
      ['mark:underline', 'Underline', 'Mod-u'],
      ['mark:code', 'Code', 'Mod-e'],
      ['mark:strikethrough', 'Strikethrough', 'Mod-Shift-x'],
    ]);
    expect(markClasses({ strikethrough: true, bold: true, code: true, italic: true, underline: true })).toBe('kelto-bold kelto-italic kelto-underline kelto-code kelto-strikethrough');
  });

  it('the minimal preset has no mark commands and no marks', () => {
    editor = createEditor({ preset: minimalPreset });
    expect(editor.tabDefault).toBe('focus');
    expect(editor.registries.markNames.size).toBe(0);
    expect(editor.commands.has('mark:bold')).toBe(false);
  });

  it('applies, detects and toggles marks on ranges; collapsed ranges change nothing', () => {
    const { text } = setup('Hello world');
    expect(text.applyMark('bold', true, { from: 6, to: 6 })).toBe(false);
    text.applyMark('bold', true, { from: 0, to: 5 });
    expect(text.isMarkActive('bold', { from: 0, to: 5 })).toBe(true);
    expect(text.isMarkActive('bold', { from: 0, to: 6 })).toBe(false);
    text.toggleMark('bold', true, { from: 0, to: 5 });
    expect(text.delta).toEqual([{ insert: 'Hello world' }]);
  });

  it('refuses a link with a forbidden scheme and never renders it', () => {
    const { text } = setup('click');
    expect(text.applyMark('link', 'javascript:alert(1)', { from: 0, to: 5 })).toBe(false);
    expect(text.applyMark('link', 'https://example.org/', { from: 0, to: 5 })).toBe(true);
    expect(text.delta).toEqual([{ insert: 'click', attributes: { link: 'https://example.org/' } }]);
  });
});

describe('typed text and its marks', () => {
  const bold = (t: string): TextRun => ({ insert: t, attributes: { bold: true } });
  const cases: { name: string; runs: TextRun[]; at: number; typed: string; stored?: Record<string, boolean>; want: TextRun[] }[] = [
    { name: 'after the last character of a bold word: plain', runs: [{ insert: 'a ' }, bold('word')], at: 6, typed: 'x', want: [{ insert: 'a ' }, bold('word'), { insert: 'x' }] },
    { name: 'before a bold word: plain', runs: [{ insert: 'a ' }, bold('word')], at: 2, typed: 'x', want: [{ insert: 'a x' }, bold('word')] },
    { name: 'between two bold characters: bold', runs: [bold('word')], at: 2, typed: 'x', want: [bold('woxrd')] },
    { name: 'stored bold at a caret: bold until cleared', runs: [{ insert: 'ab' }], at: 2, typed: 'cd', stored: { bold: true }, want: [{ insert: 'ab' }, bold('cd')] },
    { name: 'stored bold off inside bold: plain', runs: [bold('word')], at: 2, typed: 'x', stored: { bold: false }, want: [bold('wo'), { insert: 'x' }, bold('rd')] },
    {
      name: 'a link extends only between two characters of the same link',
      runs: [{ insert: 'go', attributes: { link: 'https://a.example/' } }, { insert: 'ne', attributes: { link: 'https://b.example/' } }],
      at: 2,
      typed: 'x',
      want: [{ insert: 'go', attributes: { link: 'https://a.example/' } }, { insert: 'x' }, { insert: 'ne', attributes: { link: 'https://b.example/' } }],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const s = setup(c.runs);
      editor.storedMarks = c.stored ?? null;
      type(s, c.typed, c.at);
      expect(s.text.delta).toEqual(c.want);
    });
  }
});

describe('typing rules', () => {
  const b = (t: string): TextRun => ({ insert: t, attributes: { bold: true } });
  const i = (t: string): TextRun => ({ insert: t, attributes: { italic: true } });
  const cases: { name: string; before: string; after?: string; typed: string; want: TextRun[]; caret: number }[] = [
    { name: 'a letter, two hyphens and a space: em dash and space', before: 'a--', typed: ' ', want: [{ insert: 'a— ' }], caret: 3 },
    { name: 'three hyphens and a space stay as typed', before: 'a---', typed: ' ', want: [{ insert: 'a--- ' }], caret: 5 },
    { name: 'two hyphens before another character stay', before: 'a--', typed: 'b', want: [{ insert: 'a--b' }], caret: 4 },
    { name: '**word* then * is bold', before: 'x **word*', typed: '*', want: [{ insert: 'x ' }, b('word')], caret: 6 },
    { name: 'bold also when text follows the caret', before: '**word*', after: ' tail', typed: '*', want: [b('word'), { insert: ' tail' }], caret: 4 },
    { name: '*word then * is italic', before: '*word', typed: '*', want: [i('word')], caret: 4 },
    { name: '***word** then * is bold and italic', before: '***word**', typed: '*', want: [{ insert: 'word', attributes: { bold: true, italic: true } }], caret: 4 },
    { name: '_word then _ is italic', before: 'say _word', typed: '_', want: [{ insert: 'say ' }, i('word')], caret: 8 },
    { name: '__word_ then _ is bold', before: '__word_', typed: '_', want: [b('word')], caret: 4 },
    { name: 'an underscore inside a word changes nothing', before: 'snake_case', typed: '_', want: [{ insert: 'snake_case_' }], caret: 11 },
    { name: 'an underscore before a letter after the caret changes nothing', before: '_wor', after: 'd', typed: '_', want: [{ insert: '_wor_d' }], caret: 5 },
    { name: 'backtick code', before: 'run `ls -l', typed: '`', want: [{ insert: 'run ' }, { insert: 'ls -l', attributes: { code: true } }], caret: 9 },
    { name: '~~gone~ then ~ is struck through', before: '~~gone~', typed: '~', want: [{ insert: 'gone', attributes: { strikethrough: true } }], caret: 4 },
    { name: 'content may not begin with a space', before: '* word', typed: '*', want: [{ insert: '* word*' }], caret: 7 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const s = setup(c.before + (c.after ?? ''));
      editor.storedMarks = { underline: true };
      type(s, c.typed, c.before.length);
      expect(s.text.delta.map((r) => (r.attributes?.underline ? { insert: r.insert } : r)).reduce<TextRun[]>((acc, r) => {
        const last = acc[acc.length - 1];
        if (last && JSON.stringify(last.attributes) === JSON.stringify(r.attributes)) last.insert += r.insert;
        else acc.push({ ...r });
        return acc;
      }, [])).toEqual(c.want);
      expect(s.state.caret).toBe(c.caret);
    });
  }

  it('an applied rule clears the stored marks; plain typing keeps them', () => {
    const s = setup('*word');
    editor.storedMarks = { bold: true };
    type(s, 'x', 5);
    expect(editor.storedMarks).toEqual({ bold: true });
    type(s, '*', 6);
    expect(s.text.text).toBe('wordx');
    expect(editor.storedMarks).toBeNull();
  });
});

describe('other input', () => {
  it('transposes the two graphemes at the end; a line break on either side changes nothing', () => {
    const s = setup('ab');
    input(s.block, 'insertTranspose', null, 2);
    expect(s.text.text).toBe('ba');
    const t = setup('a\nb');
    input(t.block, 'insertTranspose', null, 1);
    expect(t.text.text).toBe('a\nb');
  });

  it('Backspace deletes a whole grapheme cluster', () => {
    const s = setup('a👍🏽');
    input(s.block, 'deleteContentBackward', null, s.text.length);
    expect(s.text.text).toBe('a');
  });

  it('formatRemove at a caret stores the five marks as off', () => {
    editor = createEditor({ preset: textPreset });
    const event = { inputType: 'formatRemove', preventDefault() {} } as unknown as InputEvent;
    const hook = editor.hooks.entries(hookPoints.onBeforeInput).find((h) => h.owner === 'rich-text')!.handler;
    expect(hook(editor, event, editor.children[0])).toBe(BREAK);
    expect(editor.storedMarks).toEqual({ bold: false, italic: false, underline: false, strikethrough: false, code: false });
  });

  it('Backspace at the start of the first block does nothing; between two paragraphs it joins them with their marks', async () => {
    const s = setup([{ insert: 'one', attributes: { italic: true } }]);
    input(s.block, 'deleteContentBackward', null, 0);
    expect(editor.children.length).toBe(1);
    const second = editor.edits.insertPending('paragraph');
    (second.textBehaviour as RichTextBehaviour).applyDelta([{ insert: 'two', attributes: { bold: true } }]);
    await editor.commit();
    input(editor.children[1], 'deleteContentBackward', null, 0);
    await Promise.resolve();
    expect(editor.children.length).toBe(1);
    expect((editor.children[0].textBehaviour as RichTextBehaviour).delta).toEqual([
      { insert: 'one', attributes: { italic: true } },
      { insert: 'two', attributes: { bold: true } },
    ]);
  });
});
