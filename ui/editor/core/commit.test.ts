// A silent commit (a change that is no writing) never takes what the writer left pending:
// that is committed first as the writer's own undo step.
import { LoroDoc } from 'loro-crdt';
import { describe, expect, it } from 'vitest';
import { makeEditor } from '../editor';
import type { Editor } from './editor';
import { plainParagraph } from '../blocks/basic-paragraph';
import type { TextBlock } from '../blocks/plain-text';
import { commitSilently } from './commit';

/** An editor over one paragraph, "Some text", with nothing to undo. */
function editorOverText(): { editor: Editor; block: TextBlock } {
  const editor = makeEditor({ extensions: [plainParagraph] });
  const block = editor.edits.insertPending('paragraph') as TextBlock;
  block.text.insert(0, 'Some text');
  editor.doc.commit({ origin: 'kelto:silent:setup' });
  return { editor, block };
}

const settings = (doc: LoroDoc) => doc.getMap('settings');

describe('a silent commit of the editor’s document', () => {
  it.each([
    ['through the editor', (editor: Editor) => editor.commitSilently(() => settings(editor.doc).set('look', 'dark'), 'kelto:silent:look')],
    ['naming only the document', (editor: Editor) => commitSilently(editor.doc, () => settings(editor.doc).set('look', 'dark'), 'kelto:silent:look')],
  ])('%s commits the pending edit first, as a step of its own the writer can undo', async (_, silent) => {
    const { editor, block } = editorOverText();
    block.text.insert(9, ' typed');
    const origins: (string | undefined)[] = [];
    editor.doc.subscribe((batch) => origins.push(batch.origin));
    await silent(editor);
    expect(origins).toEqual(['', 'kelto:silent:look']);
    expect(editor.history.undo()).toBe(true);
    expect(block.textBehaviour!.string).toBe('Some text');
    expect(settings(editor.doc).get('look')).toBe('dark');
    expect(editor.history.undo()).toBe(false);
  });

  it('with nothing pending makes the one silent commit, which undo leaves alone', async () => {
    const { editor } = editorOverText();
    const origins: (string | undefined)[] = [];
    editor.doc.subscribe((batch) => origins.push(batch.origin));
    await editor.commitSilently(() => settings(editor.doc).set('look', 'dark'), 'kelto:silent:look');
    expect(origins).toEqual(['kelto:silent:look']);
    expect(editor.history.undo()).toBe(false);
  });

  it('of a document no editor edits (any more) commits it alone', async () => {
    const { editor, block } = editorOverText();
    editor.destroy();
    block.text.insert(9, ' typed');
    const origins: (string | undefined)[] = [];
    editor.doc.subscribe((batch) => origins.push(batch.origin));
    await commitSilently(editor.doc, () => settings(editor.doc).set('look', 'dark'), 'kelto:silent:look');
    expect(origins).toEqual(['kelto:silent:look']);
    const alone = new LoroDoc();
    await commitSilently(alone, () => settings(alone).set('look', 'light'));
    expect(settings(alone).get('look')).toBe('light');
    expect(alone.getPendingTxnLength()).toBe(0);
  });

  it('refuses an origin that undo would take for writing, and changes nothing', () => {
    const { editor } = editorOverText();
    expect(() => editor.commitSilently(() => settings(editor.doc).set('look', 'dark'), 'velnor:look')).toThrow(/begins "kelto:silent"/);
    expect(() => editor.commitSilently(() => settings(editor.doc).set('look', 'dark'), 'kelto:silently')).toThrow();
    expect(settings(editor.doc).get('look')).toBeUndefined();
  });
});
