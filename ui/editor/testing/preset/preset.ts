// A page with a full-preset editor in its root component, driven by engine
// tests and the benchmark through `window.keltoPreset`.
import '../../styles/kelto.css';
import type { EditorBlock } from '../../blocks/block';
import type { Editor } from '../../core/editor';
import { frameScheduler } from '../../core/schedule';
import { createEditor, fullPreset } from '../../presets';
import { EditorRoot } from '../../root';
import type { TextBehavior } from '../../rich/text-behavior';
import type { TextRun } from '../../text/delta';

export interface Spec {
  type?: string;
  text?: string | TextRun[];
  props?: Record<string, unknown>;
  children?: Spec[];
}

let editor: Editor | null = null;
let root: EditorRoot | null = null;

function build(specs: (Spec | string)[], parentId: string | null) {
  for (const raw of specs) {
    const s = typeof raw === 'string' ? { type: 'paragraph', text: raw } : raw;
    const type = s.type ?? 'paragraph';
    if (!editor!.registry.has(type)) {
      editor!.createNode(parentId ?? undefined).data.set('type', type);
      continue;
    }
    const block = editor!.insertPending(type, s.props ?? {}, parentId);
    const t = block.textBehaviour as TextBehavior | null;
    if (t && s.text) t.applyDelta(typeof s.text === 'string' ? [{ insert: s.text }] : s.text);
    if (s.children) build(s.children, block.id);
  }
}

function textBlocks(): EditorBlock[] {
  const out: EditorBlock[] = [];
  const walk = (list: readonly EditorBlock[]) => {
    for (const b of list) {
      if (b.textBehaviour) out.push(b);
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids && !b.hidesChildren) walk(kids);
    }
  };
  walk(editor!.children);
  return out;
}

function outline(list: readonly EditorBlock[] = editor!.children): unknown[] {
  return list.map((b) => {
    const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
    const label = b.type === 'list' ? `list:${(b as unknown as { listType: string }).listType}` : b.type;
    const text = b.textBehaviour?.string;
    if (kids) return text !== undefined ? { [label]: text, children: outline(kids) } : { [label]: outline(kids) };
    return text !== undefined ? { [label]: text } : label;
  });
}

const api = {
  setup(specs: (Spec | string)[], options: Record<string, unknown> = {}) {
    root?.destroy();
    editor?.destroy();
    editor = createEditor({ preset: fullPreset, platform: 'other', stableIds: true, scheduler: options.frames ? frameScheduler : undefined, ...options });
    if (specs.length) {
      for (const n of editor.tree.roots()) editor.tree.delete(n.id);
      build(specs, null);
    }
    editor.doc.commit({ origin: 'kelto:silent:setup' });
    const host = document.getElementById('editor')!;
    host.replaceChildren();
    root = new EditorRoot(host, { engine: editor, label: 'Manuscript' });
    (window as unknown as { kelto: Editor }).kelto = editor;
    return outline();
  },
  outline: () => outline(),
  markdown: () => editor!.serialize('markdown'),
  html: () => editor!.children.map((b) => b.serialize('html')).join(''),
  /** Puts the caret (or a selection) at text block indexes and offsets. */
  select(a: number, ao: number, f = a, fo = ao) {
    const blocks = textBlocks();
    const pa = blocks[a].getDOMPoint(ao)!;
    const pf = blocks[f].getDOMPoint(fo)!;
    root!.element.focus();
    editor!.selection.setBaseAndExtent(pa.node, pa.offset, pf.node, pf.offset);
  },
  selection() {
    const sel = editor!.selection;
    sel.sync();
    const blocks = textBlocks();
    const s = document.getSelection()!;
    const point = (node: Node | null, offset: number) => {
      const b = sel.blockOf(node);
      if (!b) return null;
      return [blocks.indexOf(b), b.textBehaviour!.offsetOf(node!, offset)];
    };
    return { anchor: point(s.anchorNode, s.anchorOffset), focus: point(s.focusNode, s.focusOffset) };
  },
  delta: (i: number) => (textBlocks()[i].textBehaviour as TextBehavior).delta,
  storedMarks: () => editor!.storedMarks,
  chunked: () => root!.chunked,
  blockCount: () => editor!.children.length,
  rootAttributes: () => Object.fromEntries([...root!.element.attributes].map((a) => [a.name, a.value])),
  exec: (id: string, data?: unknown) => editor!.exec(id, data).then(() => true),
  readonly(v: boolean) {
    root!.update({ readonly: v });
  },
};

(window as unknown as { keltoPreset: typeof api }).keltoPreset = api;
document.body.dataset.ready = 'true';
