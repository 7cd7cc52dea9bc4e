// Replacing a document's content from JSON, Markdown or clipboard blocks.
import type { EditorBlock } from './block';
import { degradeUnknownTypes, keepKnownMarks, readExportedBlocks, sanitizeLinks, supportedVersion, unknownTypes, type ClipboardBlock } from '../text/clipboard';
import { textRunsOnly } from '../text/delta';
import type { ExtensionEditor } from './contract';
import type { Fragment } from './editor-io';

export async function importJSON(editor: ExtensionEditor, input: unknown): Promise<void> {
  let value: unknown = input;
  if (typeof input === 'string') {
    try {
      value = JSON.parse(input);
    } catch (e) {
      editor.warn(`importJSON: not JSON (${e instanceof Error ? e.message : e}): nothing imported`);
      return;
    }
  }
  const version = value && typeof value === 'object' ? (value as Record<string, unknown>).version : undefined;
  if (!supportedVersion(version)) {
    editor.warn(`importJSON: unsupported export version ${JSON.stringify(version)} (this editor reads version 1): nothing imported`);
    return;
  }
  const list = Array.isArray(value) ? value : (value as Record<string, unknown> | null)?.blocks;
  const blocks = readExportedBlocks(list);
  if (!blocks.length) {
    editor.warn('importJSON: nothing to import');
    return;
  }
  const assets = (value as Record<string, unknown>)?.assets;
  await importFragment(editor, { blocks, assets: assets && typeof assets === 'object' ? (assets as Record<string, unknown>) : undefined });
}

export async function importMarkdown(editor: ExtensionEditor, text: string): Promise<void> {
  const interpreter = editor.registries.pasteInterpreters.find((p) => p.format === 'text/plain');
  if (!interpreter) {
    editor.warn('importMarkdown: MarkdownPasteExtension not loaded');
    return;
  }
  const result = await interpreter.interpret(String(text).split(/\r\n?|\n/).join('\n'), { editor, joinLines: true }) as { blocks?: ClipboardBlock[] } | ClipboardBlock[] | null;
  const blocks = Array.isArray(result) ? result : result?.blocks;
  if (!blocks?.length) {
    editor.warn('importMarkdown: nothing to import');
    return;
  }
  await importFragment(editor, { blocks, assets: (result as { assets?: Record<string, unknown> }).assets });
}

/** Writes a block's own text from a delta, keeping only its text runs. */
export function applyBlockDelta(block: EditorBlock, delta: unknown): void {
  const text = block.textBehaviour;
  if (!text) return;
  const runs = textRunsOnly(delta);
  if (runs.length) text.container.applyDelta(runs as never);
}

function fallbackType(editor: ExtensionEditor): string | null {
  if (editor.registries.defaultBlockType) return editor.registries.defaultBlockType;
  return editor.registries.blockTypes.has('paragraph') ? 'paragraph' : null;
}

/**
 * Blocks ready to enter the document: known marks only, safe links, their files
 * adopted from the fragment's asset table, remote media requested when the
 * fragment says so, unknown types degraded.
 */
export function conditionBlocks(editor: ExtensionEditor, blocks: ClipboardBlock[], options: { assets?: Record<string, unknown> | null; external?: boolean } = {}): ClipboardBlock[] {
  let out = sanitizeLinks(keepKnownMarks(blocks, editor.registries.markNames));
  out = editor.host.assets?.adoptAssets(out, options.assets ?? null) ?? out;
  if (options.external) out = editor.host.assets?.importRemote(out) ?? out;
  const fallback = fallbackType(editor);
  if (fallback) {
    const isKnown = (t: string) => editor.registries.blockTypes.has(t);
    const unknown = unknownTypes(out, isKnown);
    if (unknown.size) {
      editor.warn(`paste: unregistered block type(s) [${[...unknown].join(', ')}] degraded to "${fallback}"`);
      out = degradeUnknownTypes(out, isKnown, fallback);
    }
  }
  return out;
}

function createTree(editor: ExtensionEditor, blocks: ClipboardBlock[], parentId: string | null): void {
  for (const b of blocks) {
    const type = editor.registries.blockTypes.has(b.type) ? b.type : editor.registries.blockTypes.has('paragraph') ? 'paragraph' : null;
    if (!type) continue;
    const block = editor.registries.blockTypes.get(type)!.create(editor, type, b.props ?? {}, parentId);
    applyBlockDelta(block, b.delta);
    if (b.children?.length) createTree(editor, b.children, block.id);
  }
}

export async function importFragment(editor: ExtensionEditor, fragment: Fragment): Promise<void> {
  const blocks = conditionBlocks(editor, fragment.blocks ?? [], { assets: fragment.assets, external: fragment.external });
  if (!blocks.length) return;
  for (const node of editor.tree.roots()) editor.tree.delete(node.id);
  createTree(editor, blocks, null);
  await editor.commit();
  await editor.host.assets?.whenIdle();
}
