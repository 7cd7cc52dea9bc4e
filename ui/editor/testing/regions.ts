// Small trees for tests, written and read in one indented notation:
//
//   #chapter One        a region of type `chapter` titled "One"
//     #scene            an untitled scene inside it
//       p Some text     a paragraph (d: dialogue, h2: heading, toggle, list/item)
//
// `build` makes the document from it; `outline` writes a document back in it.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import type { Extension } from '../core/extension';
import { createEditor, fullPreset } from '../presets';
import { EditorRoot } from '../root';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { isRegion, type RegionBlock } from '../regions/region-block';
import { regionsExtension } from '../regions/index';

export const novelTypes = {
  part: { level: 1, name: 'Part', label: 'Part {index}', numbering: 'document' },
  chapter: { level: 2, name: 'Chapter', label: 'Chapter {index}', numbering: 'document' },
  prologue: { level: 2, name: 'Prologue', label: 'Prologue', numbering: 'none' },
  scene: { level: 3, name: 'Scene', numbering: 'parent' },
};

const SHORT: Record<string, string> = { p: 'paragraph', d: 'dialogue', toggle: 'toggle', list: 'list', item: 'list-item' };

/** An editor with the full preset and the given region types (the novel's by default). */
export function regionEditor(types: Record<string, unknown> = novelTypes, extra: Extension[] = []): Editor {
  return createEditor({
    preset: fullPreset.filter((e) => e.name !== 'region'),
    extensions: [regionsExtension({ types }), ...extra],
    platform: 'other',
    stableIds: true,
  });
}

interface Line {
  depth: number;
  text: string;
}

/** Replaces the document with the tree written in `spec`, in one commit. */
export async function build(editor: Editor, spec: string): Promise<void> {
  const lines: Line[] = spec
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => ({ depth: (l.length - l.trimStart().length) / 2, text: l.trim() }));
  const base = lines.length ? lines[0].depth : 0;
  for (const n of editor.tree.roots()) editor.tree.delete(n.id);
  const stack: (string | null)[] = [null];
  for (const line of lines) {
    const depth = line.depth - base;
    stack.length = depth + 1;
    const parentId = stack[depth] ?? null;
    const [head, ...rest] = line.text.split(' ');
    const text = rest.join(' ');
    let block: EditorBlock;
    if (head.startsWith('#')) block = editor.edits.insertPending('region', { regionType: head.slice(1) }, parentId);
    else if (/^h[1-6]$/.test(head)) block = editor.edits.insertPending('heading', { level: Number(head[1]) }, parentId);
    else if (head === 'list') block = editor.edits.insertPending('list', { listType: text || 'bullet' }, parentId);
    else block = editor.edits.insertPending(SHORT[head] ?? head, {}, parentId);
    if (text && head !== 'list') (block.textBehaviour as RichTextBehaviour).insert(0, text);
    stack.push(block.id);
  }
  await editor.commit();
}

/** The document in the notation of `build`. */
export function outline(editor: Editor): string {
  const out: string[] = [];
  const walk = (blocks: readonly EditorBlock[], depth: number) => {
    for (const b of blocks) {
      const pad = '  '.repeat(depth);
      const text = b.textBehaviour?.string ?? '';
      let head: string;
      if (isRegion(b)) head = `#${(b as RegionBlock).regionType}`;
      else if (b.type === 'heading') head = `h${b.data.get('level')}`;
      else head = Object.entries(SHORT).find(([, v]) => v === b.type)?.[0] ?? b.type;
      out.push(`${pad}${head}${text ? ' ' + text : ''}`.trimEnd());
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids) walk(kids, depth + 1);
    }
  };
  walk(editor.children, 0);
  return out.join('\n');
}

/** Writes a spec the way `outline` does, for comparisons. */
export function tidy(spec: string): string {
  const lines = spec.split('\n').filter((l) => l.trim() !== '');
  const base = lines.length ? Math.min(...lines.map((l) => l.length - l.trimStart().length)) : 0;
  return lines.map((l) => l.slice(base).trimEnd()).join('\n');
}

/** The text blocks in reading order (region titles included). */
export function textBlocks(editor: Editor): EditorBlock[] {
  const out: EditorBlock[] = [];
  const walk = (list: readonly EditorBlock[]) => {
    for (const b of list) {
      if (b.textBehaviour) out.push(b);
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      if (kids) walk(kids);
    }
  };
  walk(editor.children);
  return out;
}

/** Mounts the editor and puts the caret in the text block whose text is `text` (or at index `text`). */
export function mountWithCaret(editor: Editor, text: string | number, offset = 0): EditorRoot {
  const host = document.createElement('div');
  document.body.append(host);
  const root = new EditorRoot(host, { editor });
  placeCaret(editor, text, offset);
  return root;
}

export function placeCaret(editor: Editor, text: string | number, offset = 0): EditorBlock {
  const blocks = textBlocks(editor);
  const block = typeof text === 'number' ? blocks[text] : blocks.find((b) => b.textBehaviour!.string === text);
  if (!block) throw new Error(`no text block ${JSON.stringify(text)}`);
  (editor.selection.root as HTMLElement | null)?.focus();
  editor.selection.setCursor(block, offset === -1 ? block.textBehaviour!.length : offset);
  editor.selection.sync();
  return block;
}

/** Lets the microtasks and render ticks of a commit pass. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
