// A page with the book editor in its root component, driven by the engine
// tests through `window.velnorBook`.
import '../../editor/styles/kelto.css';
import '../manuscript.css';
import { type Editor, EditorRoot } from '../../editor';
import { build, outline, placeCaret } from '../../editor/testing';
import { RegionTypes } from '../../structure/region-types.svelte';
import { bindRegionTypes, createBookEditor } from '../book-editor';
import { writeGeneratedBook } from './generated-book';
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
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    unwatch = watchTitleOpen(host);
    host.onclick = (e) => clickIntoEmptyTitle(editor!, e);
    await new Promise((r) => requestAnimationFrame(r));
    markOptionalTitles(editor.regions, types);
    (window as unknown as { editor: Editor }).editor = editor;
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
  markdown: () => editor!.io.serialize('markdown'),
};

/** Benchmarks: a generated book of chapters of scenes in the book editor, with the manuscript's stylesheet. */
const bench = {
  async open(chapters: number, words: number) {
    await api.setup('');
    const e = editor!;
    writeGeneratedBook(e, chapters, words);
    e.doc.commit();
    const bytes = e.doc.export({ mode: 'snapshot' });
    unwatch?.();
    root?.destroy();
    e.destroy();
    const t0 = performance.now();
    editor = createBookEditor(bytes, types);
    bindRegionTypes(editor, types);
    const host = document.getElementById('manuscript')!;
    host.replaceChildren();
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    await new Promise((r) => requestAnimationFrame(r));
    (window as unknown as { editor: Editor }).editor = editor;
    return { ms: performance.now() - t0, blocks: editor.blocks.size, regions: editor.regions.count, words: editor.children.reduce((n, b) => n + b.wordCount, 0) };
  },
  caretInMiddle() {
    const blocks = [...editor!.blocks.values()].filter((b) => b.type === 'paragraph');
    const b = blocks[Math.floor(blocks.length / 2)];
    b.element!.scrollIntoView({ block: 'center' });
    placeCaret(editor!, b.textBehaviour!.string, 3);
    const times: number[] = [];
    let t0 = 0;
    document.addEventListener('keydown', (e) => (t0 = e.timeStamp), true);
    document.addEventListener('beforeinput', () => requestAnimationFrame(() => times.push(performance.now() - t0)));
    (window as unknown as { keyTimes: number[] }).keyTimes = times;
  },
  keyTimes: () => (window as unknown as { keyTimes: number[] }).keyTimes,
  /** Moves a chapter down, then times the first read of the outline. */
  async numbering() {
    const e = editor!;
    const chapter = e.regions.tree[Math.floor(e.regions.tree.length / 2)].block;
    const next = e.children[chapter.index + 1];
    chapter.node.moveAfter(next.node);
    await e.commit();
    // The views read the outline after the commit already: this times the recompute itself.
    e.regions.invalidate();
    const t0 = performance.now();
    const count = e.regions.list.length;
    return { ms: performance.now() - t0, count };
  },
  /** The hidden re-layout of a face change: the manuscript takes another font and is laid out again. */
  relayout(font: string) {
    const host = document.getElementById('manuscript')!;
    const t0 = performance.now();
    host.style.setProperty('--text-font', font);
    void host.offsetHeight;
    return performance.now() - t0;
  },
};

(window as unknown as { velnorBook: typeof api; velnorBench: typeof bench }).velnorBook = api;
(window as unknown as { velnorBench: typeof bench }).velnorBench = bench;
document.body.dataset.ready = 'true';
