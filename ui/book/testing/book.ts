// A page with the book editor in its root component, driven by the engine
// tests through `window.velnorBook`.
import '../../editor/styles/kelto.css';
import '../manuscript.css';
import type { Editor } from '../../editor/core/editor';
import { EditorRoot } from '../../editor/root';
import { build, outline, placeCaret } from '../../editor/regions/testing';
import { RegionTypes } from '../../structure/region-types.svelte';
import { bindRegionTypes, createBookEditor } from '../book-editor';
import { markOptionalTitles, watchTitleOpen, clickIntoEmptyTitle } from '../structure-display';

let editor: Editor | null = null;
let root: EditorRoot | null = null;
let unwatch: (() => void) | null = null;
let types: RegionTypes = RegionTypes.fromTemplate();

const api = {
  async setup(spec: string) {
    unwatch?.();
    root?.destroy();
    editor?.destroy();
    types = RegionTypes.fromTemplate();
    editor = createBookEditor(undefined, types);
    bindRegionTypes(editor, types);
    if (spec.trim()) await build(editor, spec);
    const host = document.getElementById('manuscript')!;
    host.replaceChildren();
    root = new EditorRoot(host, { engine: editor, label: 'Manuscript' });
    unwatch = watchTitleOpen(host);
    host.onclick = (e) => clickIntoEmptyTitle(editor!, e);
    await new Promise((r) => requestAnimationFrame(r));
    markOptionalTitles(editor.regions, types);
    (window as unknown as { kelto: Editor }).kelto = editor;
    return outline(editor);
  },
  outline: () => outline(editor!),
  /** Caret into the text block whose text is `text` (or its index), at `offset` (-1: the end). */
  caret(text: string | number, offset = 0) {
    placeCaret(editor!, text, offset);
  },
  caretText: () => {
    const sel = editor!.selection;
    sel.sync();
    const b = sel.anchorBlock;
    return b ? { text: b.textBehaviour?.string ?? null, type: b.type, offset: b.selection?.from ?? null } : null;
  },
  mark: () => markOptionalTitles(editor!.regions, types),
  markdown: () => editor!.serialize('markdown'),
};

(window as unknown as { velnorBook: typeof api }).velnorBook = api;
document.body.dataset.ready = 'true';
