import { describe, expect, it } from 'vitest';
import { hookPoints, type TextBlock } from '../editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { setAppData } from '../structure/app-data';
import { bindRegionTypes, blockByRef, createBookEditor, hasOptionalTitle, readStoredRegionTypes, stableBlockId } from './book-editor';

function book(texts: string[]) {
  const editor = createBookEditor(undefined, RegionTypes.fromTemplate());
  for (const t of texts) (editor.edits.insertPending('paragraph') as TextBlock).text.insert(0, t);
  editor.doc.commit();
  return editor;
}

describe('book editor', () => {
  it('takes its dialogue and gesture hooks and commands away when it is destroyed', () => {
    const editor = book(['un']);
    const owners = () => (Object.keys(hookPoints) as (keyof typeof hookPoints)[]).flatMap((name) => editor.hooks.entriesAt(name).map((e) => e.owner));
    expect(owners()).toEqual(expect.arrayContaining(['velnor-dialogue', 'velnor-gestures']));
    expect(editor.commands.has('velnor:title-enter')).toBe(true);
    editor.destroy();
    expect(owners()).toEqual([]);
    expect(editor.commands.has('velnor:title-enter')).toBe(false);
  });

  it('finds blocks by uid or by tree id, and nothing for a deleted uid', () => {
    const editor = book(['un', 'deux']);
    const [a, b] = editor.children;
    expect(stableBlockId(a)).toBe(`u:${a.id}`);
    expect(blockByRef(editor, stableBlockId(b))).toBe(b);
    expect(blockByRef(editor, b.id)).toBe(b);
    const uid = stableBlockId(a);
    editor.edits.delete(a);
    editor.doc.commit();
    expect(blockByRef(editor, uid)).toBeUndefined();
    expect(blockByRef(editor, 'u:404@1')).toBeUndefined();
  });

  it('answers optional titles only from bound types holding exactly true', () => {
    const editor = book([]);
    expect(hasOptionalTitle(editor, 'prologue')).toBe(false);
    const types = RegionTypes.fromTemplate();
    types.types.chapter = { ...types.types.chapter, optionalTitle: 'yes' as never };
    bindRegionTypes(editor, types);
    expect(hasOptionalTitle(editor, 'prologue')).toBe(true);
    expect(hasOptionalTitle(editor, 'chapter')).toBe(false);
  });

  it('reads the stored region types of a snapshot, null for an empty object', () => {
    const editor = book(['un']);
    expect(readStoredRegionTypes(editor.doc.export({ mode: 'snapshot' }))).toBeNull();
    setAppData(editor.doc, 'regionTypes', {});
    expect(readStoredRegionTypes(editor.doc.export({ mode: 'snapshot' }))).toBeNull();
    RegionTypes.fromTemplate().write(editor.doc);
    expect(Object.keys(readStoredRegionTypes(editor.doc.export({ mode: 'snapshot' }))!.types)).toContain('chapter');
  });
});
