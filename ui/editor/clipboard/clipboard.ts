// Copy, cut and paste. A copy writes three forms of the selection at once:
// the editor's interchange (types, properties, marks and nesting), plain text
// (Markdown for structured content) and HTML. A paste asks the interpreters in
// priority order and inserts the first fragment one answers; pasted files
// become media blocks through the file handlers.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import type { PasteFileHandler } from '../core/contract';
import { deleteRange, readRange, type EditorRange } from '../input/range-delete';
import type { ClipboardBlock } from '../text/clipboard';
import { deltaText } from '../text/delta';
import { AssetStore } from '../assets/asset-store';
import { Cursor } from 'loro-crdt';
import { blocksToHtml, blocksToMarkdown, serializeSelection } from './serialize';
import type { Fragment } from '../core/editor-io';
import { insertFragment, insertPlainText } from './insert';
import type { DataLike, DropTarget } from '../core/transfer';
import { KELTO_JSON, refusedAsTooLarge } from './interpreters';
import { cutLongLines } from './long-lines';
import { copyPaste } from '../../lib/shell-clipboard';


interface FileHandler extends PasteFileHandler {
  accepts(file: File, editor: Editor): boolean;
  block(file: File, editor: Editor): ClipboardBlock;
}

function filesStore(editor: Editor): AssetStore | null {
  const files = editor.registries.systems.get('files');
  return files instanceof AssetStore ? files : null;
}

/** The clipboard forms of a range: interchange, plain text and HTML; null when nothing is copied. */
export function clipboardForms(editor: Editor, range: EditorRange): { json: string; text: string; html: string; blocks: ClipboardBlock[] } | null {
  const blocks = serializeSelection(range);
  if (!blocks.length) return null;
  const files = filesStore(editor);
  const assets = editor.host.assets?.embedAssets(blocks);
  const json = JSON.stringify(assets && Object.keys(assets).length ? { version: 1, blocks, assets } : { version: 1, blocks });
  const classOf = (type: string) => editor.registries.blockTypes.get(type) as unknown as { toMarkdown?: unknown; toHtml?: unknown } | undefined;
  let text: string;
  const only = blocks[0];
  if (range.startBlock === range.endBlock && blocks.length === 1 && Array.isArray(only.delta) && !only.children?.length) text = deltaText(only.delta);
  else text = blocksToMarkdown(files ? files.externalize(blocks) : blocks, classOf);
  const html = blocksToHtml(files ? files.externalize(blocks, { inline: true }) : blocks, classOf);
  return { json, text, html, blocks };
}

/** Writes the selection into a data object; answers false when nothing was written. */
export function writeSelection(editor: Editor, data: DataLike, range: EditorRange | null = readRange(editor)): boolean {
  if (!range || !data.setData) return false;
  const forms = clipboardForms(editor, range);
  if (!forms) return false;
  data.setData(KELTO_JSON, forms.json);
  data.setData('text/plain', forms.text);
  data.setData('text/html', forms.html);
  return true;
}

export function handleCopy(editor: Editor, event: ClipboardEvent): void {
  const sel = editor.selection;
  sel.sync();
  if (sel.isCollapsed || !event.clipboardData) return;
  event.preventDefault();
  writeSelection(editor, event.clipboardData);
}

export function handleCut(editor: Editor, event: ClipboardEvent): void {
  const sel = editor.selection;
  sel.sync();
  if (sel.isCollapsed || !event.clipboardData) return;
  event.preventDefault();
  const range = readRange(editor);
  writeSelection(editor, event.clipboardData, range);
  if (editor.readonly || !range) return;
  editor.host.view?.revealCaret();
  const at = deleteRange(editor, range);
  editor.history.isolate();
  void editor.commit().then(() => {
    if (at) editor.caret.place(editor.blocks.get(at.block.id) ?? at.block, at.offset);
  });
}

export function handlePaste(editor: Editor, event: ClipboardEvent): void {
  event.preventDefault();
  if (editor.readonly || !event.clipboardData) return;
  editor.host.view?.revealCaret();
  editor.selection.sync();
  const host = editor.host;
  if (!host.pasteSource) {
    void pasteData(editor, event.clipboardData);
    return;
  }
  // The event's data empties once it is handled: a copy waits for the host's forms.
  const given = copyPaste(event.clipboardData, [KELTO_JSON]);
  void host.pasteSource(given).then(
    (data) => pasteData(editor, data),
    () => pasteData(editor, given),
  );
}

/** The files a data object carries: its file list, else its items of kind file. */
export function filesOf(data: DataLike): File[] {
  const list = data.files ? Array.from(data.files) : [];
  if (list.length) return list;
  const out: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const f = item.getAsFile();
    if (f) out.push(f);
  }
  return out;
}

/** A drop target kept through a CRDT cursor, so it survives the edits made while files are staged. */
function keepTarget(editor: Editor, target: DropTarget | null | undefined): () => DropTarget | null | undefined {
  if (!target || target.side !== 'inside' || !target.block.textBehaviour) return () => target;
  const container = target.block.textBehaviour.container;
  const cursor = container.getCursor(Math.min(target.offset, container.length), 0)?.encode();
  return () => {
    const block = editor.blocks.get(target.block.id);
    if (!block || block.isDeleted || block !== target.block) return endOfDocument(editor);
    if (!cursor) return target;
    try {
      const pos = editor.doc.getCursorPos(Cursor.decode(cursor));
      return { ...target, offset: pos?.offset ?? target.offset };
    } catch {
      return target;
    }
  };
}

/** The end of the document: the end of the last visible block's text, or after it. */
export function endOfDocument(editor: Editor): DropTarget | null {
  const last = editor.lastVisibleBlock;
  if (!last) return null;
  return last.textBehaviour ? { block: last, offset: last.textBehaviour.length, side: 'inside' } : { block: last, offset: 0, side: 'after' };
}

/** Pastes a data object at a drop target, or at the selection; answers whether anything was inserted. */
export async function pasteData(editor: Editor, data: DataLike, target?: DropTarget | null): Promise<boolean> {
  const interpreters = editor.registries.pasteInterpreters;
  const types = Array.from(data.types ?? []);
  const handlers = editor.registries.pasteFileHandlers as FileHandler[];

  // Files, unless the interchange is there or an interpreter's text outranks them.
  let files: { file: File; block: ClipboardBlock }[] = [];
  if (handlers.length && !types.includes(KELTO_JSON)) {
    const found = filesOf(data);
    const outranked = found.length > 0 && interpreters.some((p) => typeof p.outranksFiles === 'function' && types.includes(p.format) && (p.outranksFiles as (d: string) => boolean)(data.getData(p.format)));
    if (!outranked) {
      for (const file of found) {
        for (const handler of handlers) {
          try {
            if (!handler.accepts(file, editor)) continue;
            files.push({ file, block: handler.block(file, editor) });
            break;
          } catch (e) {
            editor.warn('paste: a file handler failed: ', e);
          }
        }
      }
    }
  }

  // A block that takes plain text only (code).
  const block: EditorBlock | null = target ? (target.side === 'inside' ? target.block : null) : editor.selection.focusBlock === editor.selection.anchorBlock ? editor.selection.anchorBlock : null;
  if (block?.pastesAsPlainText) {
    if (types.includes('text/plain')) {
      await insertPlainText(editor, block, data.getData('text/plain'), target?.side === 'inside' ? target.offset : undefined);
      return true;
    }
    if (!files.length) return false;
  }

  if (files.length) {
    const where = keepTarget(editor, target);
    const store = AssetStore.get(editor);
    const blocks: ClipboardBlock[] = [];
    for (const { file, block: b } of files) {
      try {
        const staged = await store.stage(file);
        blocks.push({ ...b, partial: false, props: { ...(b.props ?? {}), ref: staged.ref, ...staged.props } });
      } catch (e) {
        editor.warn(`paste: could not read file "${file.name}": ${e}`);
      }
    }
    if (!blocks.length) return false;
    return insertFragment(editor, { blocks }, { at: target ? where() : undefined });
  }

  for (const interpreter of interpreters) {
    if (!types.includes(interpreter.format)) continue;
    const value = data.getData(interpreter.format);
    if (!value) continue;
    if (refusedAsTooLarge(editor, value.length)) return false;
    // A long paste is read in slices: its interpreter answers a promise of the fragment.
    const fragment = (await interpreter.interpret(value, { editor })) as Fragment | null;
    if (fragment && Array.isArray(fragment.blocks) && fragment.blocks.length) {
      if (refusedAsTooLarge(editor, 0, fragment.blocks)) return false;
      return insertFragment(editor, { ...fragment, blocks: cutLongLines(fragment.blocks) }, { at: target });
    }
  }
  editor.warn('handlePaste: no interpreter matched');
  return false;
}
