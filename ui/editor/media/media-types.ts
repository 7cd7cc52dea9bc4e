// The three media block types: their classes, copies in Markdown and HTML,
// reading rules, file handlers, slash commands and the pick and insert actions.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { defineExtension, type Extension } from '../core/extension';
import { escapeHtml } from '../text/html';
import { linkDestination, deltaToMarkdown } from '../text/markdown';
import { safeAddress } from '../text/address';
import type { ClipboardBlock } from '../text/clipboard';
import { AssetStore } from '../assets/asset-store';
import { FileRejectedError, uploadFailedReason } from '../assets/reasons';
import { MediaBlock } from './media-block';
import { mediaView } from './media-view';
import { imageHtmlRules, imageMarkdownRules, videoHtmlRules, fileHtmlRules } from './media-rules';

export type MediaType = 'image' | 'video' | 'file';

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** Escapes text for inline Markdown (a label or alt text). */
function inlineText(text: string): string {
  return deltaToMarkdown([{ insert: text }]);
}

export class ImageBlock extends MediaBlock {
  static override markdownRules = imageMarkdownRules;
  static override htmlRules = imageHtmlRules;
  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    installSerializers(this, ImageBlock);
  }
  static override toMarkdown(block: ClipboardBlock): string {
    const ref = str(block.props?.ref);
    const alt = str(block.props?.alt);
    return ref ? `![${inlineText(alt)}](${linkDestination(ref)})` : inlineText(alt);
  }
  static override toHtml(block: ClipboardBlock): string {
    const src = safeAddress(str(block.props?.ref), 'media');
    const alt = str(block.props?.alt);
    if (src) return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}">`;
    return alt ? `<p>${escapeHtml(alt)}</p>` : '';
  }
}

export class VideoBlock extends MediaBlock {
  static override htmlRules = videoHtmlRules;
  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    installSerializers(this, VideoBlock);
  }
  override get clipboardProps(): Record<string, unknown> {
    return { ref: this.ref, alt: this.alt, name: this.name, ...this.clipboardState };
  }
  static override toMarkdown(block: ClipboardBlock): string {
    const ref = str(block.props?.ref);
    const label = str(block.props?.alt) || str(block.props?.name);
    if (ref) return `[${inlineText(label || 'video')}](${linkDestination(ref)})`;
    return label ? inlineText(label) : '';
  }
  static override toHtml(block: ClipboardBlock): string {
    const src = safeAddress(str(block.props?.ref), 'media');
    const label = str(block.props?.alt) || str(block.props?.name);
    if (src) return `<video src="${escapeHtml(src)}" controls></video>`;
    return label ? `<p>${escapeHtml(label)}</p>` : '';
  }
}

export class FileBlock extends MediaBlock {
  static override htmlRules = fileHtmlRules;
  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    installSerializers(this, FileBlock);
  }
  override get clipboardProps(): Record<string, unknown> {
    return { ref: this.ref, name: this.name, ...this.clipboardState };
  }
  static override toMarkdown(block: ClipboardBlock): string {
    const ref = str(block.props?.ref);
    const name = str(block.props?.name) || 'file';
    return ref ? `[${inlineText(name)}](${linkDestination(ref)})` : inlineText(name);
  }
  static override toHtml(block: ClipboardBlock): string {
    const href = safeAddress(str(block.props?.ref), 'media');
    const name = str(block.props?.name);
    if (href) return `<a href="${escapeHtml(href)}" download="${escapeHtml(name)}">${escapeHtml(name || 'file')}</a>`;
    return `<p>${escapeHtml(name || 'file')}</p>`;
  }
}

function installSerializers(block: MediaBlock, Class: { toMarkdown(b: ClipboardBlock): string; toHtml(b: ClipboardBlock): string }): void {
  block.serializers.set('json', (b) => ({ id: b.id, type: b.type, props: block.exportProps }));
  block.serializers.set('application/x-kelto+json', () => block.toClipboardBlock());
  block.serializers.set('markdown', () => Class.toMarkdown(block.toClipboardBlock()));
  block.serializers.set('html', () => Class.toHtml(block.toClipboardBlock()));
}

// ---- adding files -------------------------------------------------------------------

/** Where a new block goes: after the anchor block, else at the start of the document. */
function placeAfterAnchor(editor: Editor): { parentId: string | null; index: number } {
  const anchor = editor.selection.anchorBlock;
  if (!anchor) return { parentId: null, index: 0 };
  return { parentId: anchor.node.parent()?.id ?? null, index: (anchor.node.index() ?? 0) + 1 };
}

const living = (editor: Editor, block: EditorBlock) => editor.blocks.get(block.id) === block && !block.isDeleted;

/** Adds a file of `type` after the anchor block: refused at once, or shown from a local preview while it is taken in. */
export async function addFile(editor: Editor, type: MediaType, file: File): Promise<EditorBlock | null> {
  if (!editor.registries.blockTypes.has(type)) return null;
  const files = AssetStore.get(editor);
  const place = placeAfterAnchor(editor);
  const refused = files.checkSize(file.size);
  if (refused) {
    const block = editor.edits.insertPending(type, { status: 'rejected', name: file.name, reason: refused }, place.parentId, place.index);
    editor.warn(`file "${file.name}" refused: ${refused.message}`);
    await editor.commit();
    return block;
  }
  const block = editor.edits.insertPending(type, { status: 'pending', name: file.name }, place.parentId, place.index) as MediaBlock;
  block.previewUrl = URL.createObjectURL(file);
  await editor.commit();
  let data: Record<string, unknown>;
  try {
    const { id, ref } = await files.ingest(file);
    data = { ref, status: files.initialStatus(id) };
    files.uploads?.request();
  } catch (e) {
    data = e instanceof FileRejectedError ? { status: 'rejected', reason: e.reason } : { status: 'error', reason: uploadFailedReason(e) };
  }
  if (!living(editor, block)) return block;
  for (const [k, v] of Object.entries(data)) block.node.data.set(k, v as never);
  await editor.commit();
  return block;
}

/** Opens a hidden file picker with an accept filter; answers the first chosen file. */
export function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.display = 'none';
    input.addEventListener('change', () => {
      resolve(input.files?.[0] ?? null);
      input.remove();
    });
    input.addEventListener('cancel', () => {
      resolve(null);
      input.remove();
    });
    document.body.append(input);
    input.click();
  });
}

interface InsertData {
  ref?: unknown;
  alt?: unknown;
  name?: unknown;
}

function insertMedia(editor: Editor, type: MediaType, data: unknown): EditorBlock | null {
  const d = (data ?? {}) as InsertData;
  if (typeof d.ref !== 'string' || d.ref === '') return null;
  const place = placeAfterAnchor(editor);
  const block = editor.edits.insertPending(type, { ref: d.ref, alt: str(d.alt), name: str(d.name), status: 'ready' }, place.parentId, place.index);
  void editor.commit();
  return block;
}

const MEDIA: Record<MediaType, { Class: typeof MediaBlock; accept: string; handler: { priority: number; accepts: (f: File) => boolean }; slash: Record<string, unknown> }> = {
  image: {
    Class: ImageBlock,
    accept: 'image/*',
    handler: { priority: 20, accepts: (f) => f.type.startsWith('image/') },
    slash: { title: 'Image', icon: '▢', aliases: ['image', 'img', 'photo', 'picture'], order: 0 },
  },
  video: {
    Class: VideoBlock,
    accept: 'video/*',
    handler: { priority: 20, accepts: (f) => f.type.startsWith('video/') },
    slash: { title: 'Video', icon: '▷', aliases: ['video', 'movie', 'mp4'], order: 10 },
  },
  file: {
    Class: FileBlock,
    accept: '*/*',
    handler: { priority: 0, accepts: (f) => f.size > 0 || f.type !== '' },
    slash: { title: 'File', icon: '⎘', aliases: ['file', 'attachment', 'upload', 'document'], order: 20 },
  },
};

function mediaExtension(type: MediaType): Extension {
  const m = MEDIA[type];
  return defineExtension(type, {
    block: m.Class,
    component: mediaView,
    slashCommands: [{ id: type, ...m.slash, group: 'media', action: `${type}:pick` }],
    pasteFileHandlers: [
      {
        priority: m.handler.priority,
        accepts: (file: File) => m.handler.accepts(file),
        block: (file: File): ClipboardBlock => ({ type, partial: false, props: { name: file.name, alt: '' } }),
      },
    ],
    actions: {
      [`${type}:pick`]: async (editor: Editor) => {
        const file = await pickFile(m.accept);
        return file ? addFile(editor, type, file) : null;
      },
      [`${type}:insert`]: (editor: Editor, data) => insertMedia(editor, type, data),
    },
    hooks: {
      onInit(editor: Editor) {
        AssetStore.get(editor);
      },
    },
  });
}

export const imageExtension = mediaExtension('image');
export const videoExtension = mediaExtension('video');
export const fileExtension = mediaExtension('file');

