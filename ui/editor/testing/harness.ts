// A page that builds an editor over plain paragraphs and sections and lets
// engine tests drive and inspect it through `window.keltoHarness`.
import type { EditorOptions } from '../core/editor';
import { makeEditor } from '../editor';
import type { Editor } from '../core/editor';
import { plainParagraph } from '../blocks/basic-paragraph';
import { ContainerBlock } from '../blocks/container';
import { defineExtension } from '../core/extension';
import { mountPlainSurface } from '../surface/plain-surface';
import { EditorBlock } from '../core/block';
import type { TextBlock } from '../blocks/plain-text';
import { LoroDoc } from 'loro-crdt';

class Section extends ContainerBlock {}
class Title extends (plainParagraph.block as typeof TextBlock) {
  override isolatesSelection = true;
}
class Rule extends EditorBlock {}
const section = defineExtension('section', { block: Section });
const rule = defineExtension('rule', { block: Rule });
const title = defineExtension('title', { block: Title });

type Spec = string | { type: string; text?: string; children?: Spec[] };

let editor: Editor | null = null;
let unmount: (() => void) | null = null;
let second: { editor: Editor; unmount: () => void } | null = null;

function build(specs: Spec[], parentId: string | null) {
  for (const spec of specs) {
    const s = typeof spec === 'string' ? { type: 'paragraph', text: spec } : spec;
    const block = editor!.edits.insertPending(s.type, {}, parentId);
    if (s.text) block.textBehaviour?.insert(0, s.text);
    if (s.children) build(s.children, block.id);
  }
}

function textBlocks(): EditorBlock[] {
  const out: EditorBlock[] = [];
  const walk = (list: readonly EditorBlock[]) => {
    for (const b of list) {
      if (b.textBehaviour) out.push(b);
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids) walk(kids);
    }
  };
  walk(editor!.children);
  return out;
}

function outline(list: readonly EditorBlock[] = editor!.children): unknown[] {
  return list.map((b) => {
    const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
    if (kids) return { [b.type]: outline(kids) };
    return b.textBehaviour ? b.textBehaviour.string : `<${b.type}>`;
  });
}

const harness = {
  setup(specs: Spec[], options: Partial<EditorOptions> = {}) {
    unmount?.();
    editor?.destroy();
    second?.unmount();
    second = null;
    editor = makeEditor({ extensions: [plainParagraph, section, title, rule], platform: 'other', stableIds: true, ...options });
    build(specs, null);
    editor.doc.commit({ origin: 'kelto:silent:setup' });
    unmount = mountPlainSurface(editor, document.getElementById('editor')!);
    (window as unknown as { editor: Editor }).editor = editor;
    return outline();
  },
  outline: () => outline(),
  /** A second editor on the page; selects its first block's text. */
  setupSecond(text: string) {
    second?.unmount();
    const ed = makeEditor({ extensions: [plainParagraph], platform: 'other' });
    ed.edits.insertPending('paragraph').textBehaviour!.insert(0, text);
    ed.doc.commit();
    second = { editor: ed, unmount: mountPlainSurface(ed, document.getElementById('editor2')!) };
    const b = ed.children[0];
    const a = b.getDOMPoint(0)!;
    const z = b.getDOMPoint(text.length)!;
    (document.getElementById('editor2') as HTMLElement).focus();
    ed.selection.setBaseAndExtent(a.node, a.offset, z.node, z.offset);
  },
  /** One typed character committed and undone, `runs` times, in the mounted document (figures in ms). */
  async benchCommit(blockIndex: number, runs: number) {
    const block = editor!.children[blockIndex];
    const text = block.textBehaviour!;
    editor!.history.manager.setMergeInterval(0);
    const commits: number[] = [];
    const undos: number[] = [];
    for (let i = 0; i < runs; i++) {
      const at = Math.floor(text.length / 2);
      const t0 = performance.now();
      text.insert(at, 'x');
      await editor!.commit();
      const t1 = performance.now();
      editor!.history.undo();
      const t2 = performance.now();
      await Promise.resolve();
      commits.push(t1 - t0);
      undos.push(t2 - t1);
    }
    // For comparison: the same change drawn and laid out, without the editor's commit.
    const layouts: number[] = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      text.insert(0, 'x');
      editor!.doc.commit({ origin: 'kelto:silent:bench' });
      void document.body.offsetHeight;
      layouts.push(performance.now() - t0);
      text.delete(0, 1);
      editor!.doc.commit({ origin: 'kelto:silent:bench' });
    }
    return { commits, undos, layouts };
  },
  mirrors: () => {
    editor!.selection.sync();
    second?.editor.selection.sync();
    return {
      first: { is: editor!.selection.is, marked: editor!.children.filter((b) => b.selected).length },
      second: { is: second?.editor.selection.is ?? false, marked: second?.editor.children.filter((b) => b.selected).length ?? 0 },
    };
  },
  /** Caret or selection as [text block index, offset] pairs. */
  selection() {
    const sel = editor!.selection;
    sel.sync();
    const blocks = textBlocks();
    const point = (node: Node | null, offset: number) => {
      const b = sel.blockOf(node);
      if (!b) return null;
      return [blocks.indexOf(b), b.textBehaviour!.offsetOf(node!, offset)];
    };
    const s = document.getSelection()!;
    return { anchor: point(s.anchorNode, s.anchorOffset), focus: point(s.focusNode, s.focusOffset) };
  },
  select(a: number, ao: number, f = a, fo = ao) {
    const blocks = textBlocks();
    const pa = blocks[a].getDOMPoint(ao)!;
    const pf = blocks[f].getDOMPoint(fo)!;
    (document.getElementById('editor') as HTMLElement).focus();
    editor!.selection.setBaseAndExtent(pa.node, pa.offset, pf.node, pf.offset);
  },
  selectedBlocks: () => editor!.children.flatMap((b) => [b, ...((b as EditorBlock & { children?: EditorBlock[] }).children ?? [])]).filter((b) => b.selected).map((b) => b.textBehaviour?.string ?? b.type),
  domText: () => textBlocks().map((b) => b.element!.querySelector('[data-kelto-text]')!.textContent),
  /** A peer edits the first text block at `offset`. */
  remoteInsert(blockIndex: number, offset: number, text: string) {
    const peer = new LoroDoc();
    peer.import(editor!.doc.export({ mode: 'snapshot' }));
    const id = textBlocks()[blockIndex].id;
    const node = peer.getTree('blocks').getNodeByID(id as never)!;
    (node.data.get('text') as { insert(i: number, s: string): void }).insert(offset, text);
    peer.commit();
    editor!.io.importRemote(peer.export({ mode: 'update', from: editor!.doc.oplogVersion() }));
  },
  uids: () => textBlocks().map((b) => b.uid),
  /** Puts the page caret on an element point of the n-th block without text. */
  caretOnBlock(n: number, offset: number) {
    const el = [...document.querySelectorAll('[data-kelto-type="rule"]')][n]!;
    (document.getElementById('editor') as HTMLElement).focus();
    document.getSelection()!.setBaseAndExtent(el, offset, el, offset);
  },
  /** An input-rule shortcut: typed text, then a transformation, as two undo steps. */
  async shortcut(blockIndex: number, typed: string) {
    const block = textBlocks()[blockIndex];
    await editor!.shortcut(block, typed, (text) => {
      const t = text as { delete(a: number, b: number): void; length: number };
      t.delete(0, t.length);
      block.retype('title');
    });
  },
  readonly(v: boolean) {
    editor!.readonly = v;
  },
  canUndo: () => editor!.history.manager.canUndo(),
  activeId: () => document.activeElement?.id ?? '',
};

(window as unknown as { keltoHarness: typeof harness }).keltoHarness = harness;
document.body.dataset.ready = 'true';
