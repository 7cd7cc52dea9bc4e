// @vitest-environment happy-dom
// Pasted paragraphs that begin with a dash become dialogue lines, within the
// paste window only; the whole-book conversion.
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor, EditorRoot } from '../editor';
import { build, mountWithCaret, outline, regionEditor, settle, tidy } from '../editor/testing';
import { convertDialogueLines, dialogueGestureExtension } from './dialogue';

let editor: Editor;
let root: EditorRoot;
let now = 0;
afterEach(() => {
  root?.destroy();
  editor?.destroy();
  document.body.replaceChildren();
});

async function setup(doc: string, caret: string) {
  editor = regionEditor(undefined, [dialogueGestureExtension({ now: () => now })]);
  await build(editor, doc);
  root = mountWithCaret(editor, caret, 0);
}

/** A paste event at the caret, then the pasted paragraphs arrive `lateMs` later. */
async function paste(texts: string[], lateMs = 0, target: Element = root.element) {
  target.dispatchEvent(new Event('paste', { bubbles: true, cancelable: true }));
  now += lateMs;
  const anchor = editor.selection.anchorBlock!;
  texts.forEach((text, i) => {
    const b = i === 0 && anchor.textBehaviour!.length === 0 ? anchor : editor.edits.insertPending('paragraph', {}, anchor.parent?.id ?? null, anchor.index + i);
    b.textBehaviour!.insert(0, text);
  });
  await editor.commit();
  await settle();
}

describe('the paste watch', () => {
  it.each([
    { name: 'converts only the new paragraph that begins with a dash', texts: ['a', '–\u00a0b', 'c'], late: 0, want: 'p a\nd b\np c\np – old' },
    { name: 'converts the empty paragraph the paste filled', texts: ['— Yes'], late: 0, want: 'd Yes\np – old' },
    { name: 'leaves blocks that arrive after the window', texts: ['— Late'], late: 1001, want: 'p — Late\np – old' },
  ])('$name', async ({ texts, late, want }) => {
    await setup('p\np – old', '');
    await paste(texts, late);
    expect(outline(editor)).toBe(tidy(want));
  });

  it('a paste into another editor arms nothing here', async () => {
    await setup('p', '');
    const elsewhere = document.createElement('div');
    elsewhere.className = 'kelto-editor';
    document.body.append(elsewhere);
    await paste(['— Yes'], 0, elsewhere);
    expect(outline(editor)).toBe('p — Yes');
  });
});

describe('velnor:dialogue-lines', () => {
  it('converts every prefixed paragraph in one commit, never deleted ones, and commits nothing when none', async () => {
    await setup('p -- a\n#chapter C\n  p — b\n  p —c\n  h2 — d\np — gone', '-- a');
    const gone = editor.children[2];
    editor.edits.delete(gone);
    await editor.commit();
    let commits = 0;
    editor.doc.subscribe(() => commits++);
    expect(convertDialogueLines(editor)).toBe(2);
    await settle();
    expect(commits).toBe(1);
    expect(outline(editor)).toBe(tidy('d a\n#chapter C\n  d b\n  p —c\n  h2 — d'));
    expect(convertDialogueLines(editor)).toBe(0);
    await settle();
    expect(commits).toBe(1);
  });
});
