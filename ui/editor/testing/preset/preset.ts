// A page with a full-preset editor in its root component, driven by engine
// tests and the benchmark through `window.keltoPreset`.
import '../../styles/kelto.css';
import type { EditorBlock } from '../../core/block';
import type { Editor } from '../../core/editor';
import { frameScheduler } from '../../core/schedule';
import { blocksPreset, createEditor, fullPreset, textPreset } from '../../presets';
import { EditorRoot } from '../../root';
import type { RichTextBehaviour } from '../../rich/text-behaviour';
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
    if (!editor!.registries.blockTypes.has(type)) {
      editor!.edits.createNode(parentId ?? undefined).data.set('type', type);
      continue;
    }
    const block = editor!.edits.insertPending(type, s.props ?? {}, parentId);
    const t = block.textBehaviour as RichTextBehaviour | null;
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

// A long paste is read in slices over many turns of the page: `paste` waits for every read
// the editor started, however many turns a busy machine makes it take, before its frames.
const reading = new WeakMap<Editor, Set<Promise<unknown>>>();
function readsOf(ed: Editor): Set<Promise<unknown>> {
  let pending = reading.get(ed);
  if (pending) return pending;
  const started = (pending = new Set());
  reading.set(ed, started);
  for (const interpreter of ed.registries.pasteInterpreters) {
    const interpret = interpreter.interpret.bind(interpreter);
    interpreter.interpret = (...args: Parameters<typeof interpret>) => {
      const read = Promise.resolve(interpret(...args));
      const kept = read.then(
        () => {},
        () => {},
      );
      started.add(kept);
      void kept.then(() => started.delete(kept));
      return read;
    };
  }
  return started;
}

const api = {
  /** `options.preset` names a preset (`text`, `blocks`; the full one without it). */
  setup(specs: (Spec | string)[], options: Record<string, unknown> = {}) {
    root?.destroy();
    editor?.destroy();
    const { preset, ...rest } = options;
    const extensions = preset === 'text' ? textPreset : preset === 'blocks' ? blocksPreset : fullPreset;
    editor = createEditor({ platform: 'other', stableIds: true, scheduler: options.frames ? frameScheduler : undefined, ...rest, preset: extensions });
    if (specs.length) {
      for (const n of editor.tree.roots()) editor.tree.delete(n.id);
      build(specs, null);
    }
    editor.doc.commit({ origin: 'kelto:silent:setup' });
    const host = document.getElementById('editor')!;
    host.replaceChildren();
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    (window as unknown as { editor: Editor }).editor = editor;
    return outline();
  },
  /**
   * Opens the document again from its snapshot, as a book is opened: no block object
   * is made, and no block drawn, before something asks for it or it nears the view.
   * With `show`, the top-level block at that position is the one the first drawing shows
   * (where the caret was left).
   */
  reopen(show?: number) {
    const bytes = editor!.doc.export({ mode: 'snapshot' });
    root?.destroy();
    editor?.destroy();
    editor = createEditor({ preset: fullPreset, platform: 'other', stableIds: true, snapshot: bytes });
    if (show !== undefined) editor.firstView = editor.index.childIds('')[show];
    const host = document.getElementById('editor')!;
    host.replaceChildren();
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    (window as unknown as { editor: Editor }).editor = editor;
    return editor.children.length;
  },
  /** Block objects made, and block elements on the page. */
  made: () => editor!.blocks.size,
  drawn: () => root!.element.querySelectorAll('[data-block-id]').length,
  onPage: (text: string) => root!.element.textContent!.includes(text),
  /** The first block in reading order, from the first (or the last) block, whose text is `text`; whether it is drawn. */
  find(text: string, backward = false) {
    const from = backward ? editor!.lastVisibleBlock! : editor!.children[0];
    const found = backward ? from.findBackward((b) => b.textBehaviour?.string === text) : from.findForward((b) => b.textBehaviour?.string === text);
    return found ? { text: found.textBehaviour!.string, drawn: found.drawnElement !== null } : null;
  },
  outline: () => outline(),
  markdown: () => editor!.io.serialize('markdown'),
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
  delta: (i: number) => (textBlocks()[i].textBehaviour as RichTextBehaviour).delta,
  storedMarks: () => editor!.storedMarks,
  chunked: () => root!.chunked,
  blockCount: () => editor!.children.length,
  rootAttributes: () => Object.fromEntries([...root!.element.attributes].map((a) => [a.name, a.value])),
  exec: (id: string, data?: unknown) => editor!.exec(id, data).then(() => true),
  /** The uid of a text block, by its index. */
  uid: (i: number) => textBlocks()[i].uid,
  /** The three forms a copy (or a cut) of the selection writes. */
  copy(kind: 'copy' | 'cut' = 'copy') {
    const data = new DataTransfer();
    const target = document.getSelection()?.anchorNode?.parentElement ?? root!.element;
    target.dispatchEvent(new ClipboardEvent(kind, { clipboardData: data, bubbles: true, cancelable: true }));
    return Object.fromEntries(data.types.map((t) => [t, data.getData(t)]));
  },
  /** Pastes data of the given types (and files) at the selection; resolves once it is drawn. */
  async paste(items: Record<string, string>, files: { name: string; type: string; base64: string }[] = []) {
    const data = new DataTransfer();
    for (const [type, value] of Object.entries(items)) data.setData(type, value);
    for (const f of files) {
      const raw = atob(f.base64);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      data.items.add(new File([bytes], f.name, { type: f.type }));
    }
    const target = document.getSelection()?.anchorNode?.parentElement ?? root!.element;
    const reads = readsOf(editor!);
    target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    while (reads.size) await Promise.all([...reads]);
    await editor!.host.assets?.whenIdle();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await editor!.host.assets?.whenIdle();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return outline();
  },
  undo: () => editor!.history.undo(),
  json: () => editor!.io.serialize('json'),
  /** The media blocks: type, ref, status and reason. */
  media: () =>
    [...editor!.blocks.values()]
      .filter((b) => !b.isDeleted && ['image', 'video', 'file'].includes(b.type))
      .map((b) => ({ type: b.type, ref: b.node.data.get('ref'), status: b.node.data.get('status'), reason: b.node.data.get('reason') ?? null })),
  assetIndex: () => editor!.doc.getMap('assetIndex').toJSON(),
  /** The window point of a text offset in a text block. */
  pointOf(i: number, offset: number) {
    const p = textBlocks()[i].getDOMPoint(offset)!;
    const range = document.createRange();
    range.setStart(p.node, p.offset);
    range.collapse(true);
    const r = range.getBoundingClientRect();
    return { x: r.left + 1, y: r.top + r.height / 2 };
  },
  /**
   * A drag from a point to another, with the editor's handlers as the web view
   * would call them: start, over, then drop (unless `dropAt` is false) and end.
   */
  drag(from: { x: number; y: number }, to: { x: number; y: number }, options: { alt?: boolean; ctrl?: boolean; drop?: boolean; data?: Record<string, string> } = {}) {
    const data = new DataTransfer();
    for (const [k, v] of Object.entries(options.data ?? {})) data.setData(k, v);
    const at = (x: number, y: number) => document.elementFromPoint(x, y) ?? root!.element;
    const event = (type: string, p: { x: number; y: number }) =>
      new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, clientX: p.x, clientY: p.y, altKey: !!options.alt, ctrlKey: !!options.ctrl });
    const source = at(from.x, from.y);
    const started = options.data ? true : source.dispatchEvent(event('dragstart', from));
    const over = at(to.x, to.y);
    over.dispatchEvent(event('dragenter', to));
    over.dispatchEvent(event('dragover', to));
    const target = api.dropTarget();
    const effect = data.dropEffect;
    if (options.drop !== false) over.dispatchEvent(event('drop', to));
    if (!options.data) source.dispatchEvent(event('dragend', to));
    return { started, target, effect };
  },
  /** Deletes top-level blocks from the end until `count` are left. */
  async keepTop(count: number) {
    for (const b of editor!.children.slice(count)) editor!.edits.delete(b);
    await editor!.commit();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  },
  chunksIn: (selector: string) => document.querySelectorAll(`${selector} .kelto-chunk`).length,
  dropTarget: () => {
    const t = editor!.dropTarget;
    return t ? { text: t.block.textBehaviour?.string ?? t.block.type, offset: t.offset, side: t.side, kind: t.kind } : null;
  },
  readonly(v: boolean) {
    root!.update({ readonly: v });
  },
};

/**
 * A generated book: headings, paragraphs, dialogue and lists, about `words` words in `blocks`
 * blocks, with the stable ids a book saved by the book editor carries.
 */
function generateBook(blocks: number, words: number): Uint8Array {
  const gen = createEditor({ preset: fullPreset, stableIds: true });
  for (const n of gen.tree.roots()) gen.tree.delete(n.id);
  const vocabulary = 'the of and a to in he was that it his her with as had for she on at by not be but from they this which all were'.split(' ');
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const perBlock = words / blocks;
  const sentence = (n: number) => Array.from({ length: n }, () => vocabulary[Math.floor(rand() * vocabulary.length)]).join(' ');
  let made = 0;
  while (made < blocks) {
    const i = made;
    const n = Math.max(1, Math.round(perBlock * (0.5 + rand())));
    if (i % 100 === 0) {
      const b = gen.edits.insertPending('heading', { level: 2 });
      (b.textBehaviour as RichTextBehaviour).insert(0, `Chapter ${i / 100 + 1}`);
      made++;
    } else if (i % 50 === 25) {
      const list = gen.edits.insertPending('list', { listType: 'bullet' });
      for (let k = 0; k < 3; k++) (gen.edits.insertPending('list-item', {}, list.id).textBehaviour as RichTextBehaviour).insert(0, sentence(n));
      made += 3;
    } else {
      const b = gen.edits.insertPending(i % 7 === 3 ? 'dialogue' : 'paragraph');
      (b.textBehaviour as RichTextBehaviour).insert(0, sentence(n));
      if (i % 11 === 0) (b.textBehaviour as RichTextBehaviour).applyMark('italic', true, { from: 0, to: 5 });
      made++;
    }
  }
  gen.doc.commit();
  const bytes = gen.doc.export({ mode: 'snapshot' });
  gen.destroy();
  return bytes;
}

let book: Uint8Array | null = null;
const bench = {
  generate(blocks: number, words: number) {
    book = generateBook(blocks, words);
    return book.length;
  },
  /** Opens the generated book: editor, root, first frame; answers milliseconds. */
  async open(stableIds = true) {
    root?.destroy();
    editor?.destroy();
    const host = document.getElementById('editor')!;
    host.replaceChildren();
    const t0 = performance.now();
    editor = createEditor({ preset: fullPreset, snapshot: book!, stableIds });
    const engine = performance.now() - t0;
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    const built = performance.now();
    await new Promise((r) => requestAnimationFrame(r));
    const framed = performance.now();
    (window as unknown as { editor: Editor }).editor = editor;
    const words = editor.children.reduce((n, b) => n + b.wordCount, 0);
    return { engine, build: built - t0, firstFrame: framed - t0, blocks: editor.blocks.size, words, chunked: root.chunked };
  },
  /** Caret into the middle text block; key timings are collected from then on. */
  caretInMiddle() {
    const blocks = textBlocks();
    const b = blocks[Math.floor(blocks.length / 2)];
    b.element!.scrollIntoView({ block: 'center' });
    api.select(blocks.indexOf(b), Math.floor(b.textBehaviour!.length / 2));
    const times: { handled: number; frame: number }[] = [];
    let t0 = 0;
    document.addEventListener('keydown', (e) => (t0 = e.timeStamp), true);
    // Bubbling to the document: the editor has handled the input by then.
    document.addEventListener('beforeinput', () => {
      const handled = performance.now() - t0;
      requestAnimationFrame(() => times.push({ handled, frame: performance.now() - t0 }));
    });
    (window as unknown as { keyTimes: typeof times }).keyTimes = times;
    return b.textBehaviour!.string.length;
  },
  keyTimes: () => (window as unknown as { keyTimes: unknown }).keyTimes,
  /** Pastes a generated HTML document of `words` words into an empty editor; answers the milliseconds to settled. */
  async pasteHtml(words: number) {
    root?.destroy();
    editor?.destroy();
    const host = document.getElementById('editor')!;
    host.replaceChildren();
    editor = createEditor({ preset: fullPreset, stableIds: true, scheduler: frameScheduler });
    root = new EditorRoot(host, { editor, label: 'Manuscript' });
    const vocabulary = 'the of and a to in he was that it his her with as had for she on at by not be but from they this which all were'.split(' ');
    const parts: string[] = [];
    let made = 0;
    for (let p = 0; made < words; p++) {
      if (p % 40 === 0) parts.push(`<h2>Chapter ${p / 40 + 1}</h2>`);
      const w = Array.from({ length: 60 }, (_, i) => vocabulary[(p * 13 + i * 7) % vocabulary.length]);
      made += w.length;
      parts.push(`<p style="margin:0">${w.slice(0, 20).join(' ')} <b>${w.slice(20, 25).join(' ')}</b> ${w.slice(25, 40).join(' ')} <a href="https://example.org/${p}">${w.slice(40, 43).join(' ')}</a> <i>${w.slice(43).join(' ')}</i></p>`);
    }
    const html = `<html><body><!--StartFragment-->${parts.join('\n')}<!--EndFragment--></body></html>`;
    await new Promise((r) => requestAnimationFrame(r));
    api.select(0, 0);
    const data = new DataTransfer();
    data.setData('text/html', html);
    const t0 = performance.now();
    const target = document.getSelection()?.anchorNode?.parentElement ?? root.element;
    target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    // Settled: the paste is committed and drawn.
    while (editor.children.length < 2) await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { ms: performance.now() - t0, blocks: editor.children.length, html: html.length };
  },
  /** Scrolls the page from the top to the bottom, one step per frame; answers the frame times. */
  async scrollThrough(step: number) {
    const frames: number[] = [];
    window.scrollTo(0, 0);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    let last = performance.now();
    const scroller = document.scrollingElement!;
    while (scroller.scrollTop + window.innerHeight < scroller.scrollHeight - 2) {
      window.scrollBy(0, step);
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      frames.push(now - last);
      last = now;
    }
    return { frames, height: scroller.scrollHeight };
  },
};

(window as unknown as { keltoPreset: typeof api; keltoBench: typeof bench }).keltoPreset = api;
(window as unknown as { keltoBench: typeof bench }).keltoBench = bench;
document.body.dataset.ready = 'true';
