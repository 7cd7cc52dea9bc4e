// The media blocks (image, video, file) show a stored or remote file instead of
// text. `MediaBlock` reads the reference and upload state from the node data
// and asks the editor's asset store for what to show.
import type { LoroTreeNode } from 'loro-crdt';
import { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { watchData } from '../blocks/transform';
import { safeAddress } from '../text/address';
import type { ClipboardBlock } from '../text/clipboard';
import { AssetStore } from '../assets/asset-store';
import { isPendingRef } from '../assets/bytes';
import { defaultReason, isMediaStatus, readReason, reason, type MediaStatus, type Reason } from '../assets/reasons';

const KEYS = ['ref', 'alt', 'status', 'name', 'reason'];

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Writes the media keys of a new node, each with its default. */
export function writeMediaProps(node: LoroTreeNode, props: Record<string, unknown>): void {
  node.data.set('ref', text(props.ref));
  node.data.set('alt', text(props.alt));
  node.data.set('status', isMediaStatus(props.status) ? props.status : 'ready');
  node.data.set('name', text(props.name));
  const why = readReason(props.reason);
  if (why) node.data.set('reason', why as never);
}

export class MediaBlock extends EditorBlock {
  /** The whole editor: a block class of the framework reaches more of it than the base block does. */
  declare readonly editor: Editor;

  #ref = '';
  #alt = '';
  #status: MediaStatus = 'ready';
  #name = '';
  #reason: Reason | null = null;
  #preview = '';
  #unwatchFiles: (() => void) | null = null;

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    const node = editor.edits.createNode(parentId ?? undefined, index);
    node.data.set('type', type);
    writeMediaProps(node, props);
    return this.load(editor, node);
  }

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#read();
    watchData(this, KEYS, () => {
      this.#read();
      this.notify('data');
    });
  }

  /** The editor's asset store (made on first use). */
  get files(): AssetStore {
    return AssetStore.get(this.editor);
  }

  #read(): void {
    const d = this.node.data;
    this.#ref = text(d.get('ref'));
    this.#alt = text(d.get('alt'));
    const status = d.get('status');
    this.#status = isMediaStatus(status) ? status : 'ready';
    this.#name = text(d.get('name'));
    this.#reason = readReason(d.get('reason'));
    if (this.#status !== 'pending' && this.#preview) this.previewUrl = '';
    if (this.#ref) this.files.warm(this.#ref);
  }

  override get positions(): number {
    return 1;
  }
  override beforeinput(): boolean {
    return true;
  }
  override absorbs(): boolean {
    return false;
  }

  get ref(): string {
    return this.#ref;
  }
  get alt(): string {
    return this.#alt;
  }
  get status(): MediaStatus {
    return this.#status;
  }
  get name(): string {
    return this.#name;
  }
  /** A local address of the picked file, shown while it is taken in. */
  get previewUrl(): string {
    return this.#preview;
  }
  set previewUrl(url: string) {
    if (url === this.#preview) return;
    if (this.#preview.startsWith('blob:')) URL.revokeObjectURL(this.#preview);
    this.#preview = url;
    this.notify('previewUrl');
  }

  get isMissing(): boolean {
    if (this.#status === 'missing') return true;
    if (this.#status !== 'ready' && this.#status !== 'pending') return false;
    const files = this.files;
    return files.state(this.#ref) === 'missing' && !files.isUploading(this.#ref);
  }
  get displayStatus(): MediaStatus {
    return this.isMissing ? 'missing' : this.#status;
  }
  get reason(): Reason | null {
    if (this.#status === 'pending') return this.isMissing ? reason('interrupted') : null;
    if (this.#status === 'ready') return this.isMissing ? reason('unavailable') : null;
    return this.#reason ?? defaultReason(this.#status);
  }
  get progress(): number | null {
    return this.files.progress(this.#ref);
  }
  retry(): Promise<boolean> | boolean {
    return this.files.retry(this.#ref);
  }
  cancel(): boolean {
    return this.files.cancel(this.#ref);
  }
  /** Keeps the file's address alive while the block is shown; answers the release. */
  holdSource(): () => void {
    const files = this.files;
    let release = files.hold(this.#ref);
    let held = this.#ref;
    const unwatch = this.watch((key) => {
      if (key !== 'data' || this.#ref === held) return;
      release();
      held = this.#ref;
      release = files.hold(held);
    });
    return () => {
      unwatch();
      release();
    };
  }

  /** What to show: the preview while pending, else the store's address; both through the media check. */
  get displaySrc(): string {
    const src = this.#status === 'pending' && this.#preview ? this.#preview : this.files.resolve(this.#ref, this.type === 'file' ? 'file' : 'show');
    return safeAddress(src, 'media') ?? '';
  }

  /** Whether the reference is a remote address the editor does not fetch by itself. */
  get isRemote(): boolean {
    return /^https?:\/\//i.test(this.#ref) && !this.files.config.resolve;
  }

  get exportProps(): Record<string, unknown> {
    const out: Record<string, unknown> = { ref: this.#ref, alt: this.#alt, name: this.#name };
    if (this.#status === 'pending') {
      if (this.#ref === '' || isPendingRef(this.#ref)) {
        out.ref = '';
        out.status = 'missing';
      }
    } else if (this.#status !== 'ready') {
      out.status = this.#status;
      if (this.#reason) out.reason = this.#reason;
    }
    return out;
  }

  get clipboardState(): Record<string, unknown> {
    return this.#status === 'rejected' ? { status: 'rejected', reason: this.#reason ?? defaultReason('rejected') } : {};
  }

  /** The properties a copy of this block carries. */
  get clipboardProps(): Record<string, unknown> {
    return { ref: this.#ref, alt: this.#alt, ...this.clipboardState };
  }

  toClipboardBlock(): ClipboardBlock {
    return { type: this.type, partial: false, props: this.clipboardProps };
  }

  setAlt(alt: string): Promise<void> {
    this.node.data.set('alt', String(alt));
    return this.commit();
  }

  /** Watches the asset store: an address becoming known changes what the block shows. */
  watchFiles(fn: () => void): () => void {
    const off = this.files.watch((key) => key === 'urls' && fn());
    this.#unwatchFiles = off;
    return off;
  }

  override dispose(): void {
    this.#unwatchFiles?.();
    this.previewUrl = '';
  }
}
