// The toggle's paste at its summary and its collapsed state.
import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '../core/editor';
import { createEditor, fullPreset } from '../presets';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import type { ToggleBlock } from './toggle';

let editor: Editor;
afterEach(() => editor?.destroy());

async function toggle(summary: string) {
  editor = createEditor({ preset: fullPreset });
  for (const n of editor.tree.roots()) editor.tree.delete(n.id);
  const t = editor.edits.insertPending('toggle', { collapsed: true }) as ToggleBlock;
  t.text.insert(0, summary);
  await editor.commit();
  return editor.children[0] as ToggleBlock;
}

describe('toggle paste at the summary', () => {
  it('plain text joins the summary, the other blocks become its first children, the tail follows them', async () => {
    const t = await toggle('Sumtail');
    t.acceptPaste(
      [
        { type: 'paragraph', delta: [{ insert: 'X' }] },
        { type: 'heading', props: { level: 2 }, delta: [{ insert: 'H' }] },
        { type: 'paragraph', delta: [{ insert: 'end' }], partial: 'end' },
      ],
      { offset: 3 },
    );
    await editor.commit();
    expect(editor.io.serialize('markdown')).toBe('<details open>\n<summary>SumX</summary>\n\n## H\n\nendtail\n\n</details>');
  });

  it('a single block without children is left to the generic paste', async () => {
    const t = await toggle('S');
    expect(t.acceptPaste([{ type: 'paragraph', delta: [{ insert: 'X' }] }], { offset: 1 })).toBeNull();
  });

  it('a read-only reader collapses and expands it only locally', async () => {
    const t = await toggle('S');
    editor.readonly = true;
    t.setCollapsed(false);
    expect(t.collapsed).toBe(false);
    expect(t.node.data.get('collapsed')).toBe(true);
    expect((t.textBehaviour as RichTextBehaviour).text).toBe('S');
  });
});
