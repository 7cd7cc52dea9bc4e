// What the editor reaches outside itself through, as one typed object handed in at
// construction (`EditorOptions.host`, kept as `editor.host`): the application's own
// services, and a slot each for the view drawing the editor and the asset system of its
// files, which fill them when they are made and empty them when they go. Every entry is
// optional: an editor with none of them edits, and the features that need one do without.
import type { EditorBlock } from './block';
import type { PastedData } from '../../lib/shell-clipboard';
import type { DataLike } from './transfer';
import type { ClipboardBlock } from '../text/clipboard';

/** The view drawing the editor (`EditorRoot`), while it is mounted. */
export interface EditorView {
  /** Keeps the caret visible at the next frame. */
  revealCaret(): void;
  /** Renders pending changes at once. */
  flush?(): void;
  /** Draws a made block that waits off the page, so that it has an element. */
  request(block: EditorBlock): void;
  /** Calls `fn` whenever it drew more of the document (what decorates blocks on the page does it again); answers the way to stop. */
  onDrawn(fn: () => void): () => void;
  /** Draws at once what waits off the page within the view (after a jump). */
  fill(anchor?: Element | null): void;
  /** Makes up at once for heights that changed above the view since its last frame (before the view is read). */
  keepPlace(): void;
}

/** The asset system of the editor's files (`AssetStore`), once they are first used. */
export interface EditorAssets {
  /** The asset table of exported blocks. */
  embedAssets(blocks: readonly ClipboardBlock[]): Record<string, unknown> | undefined;
  /** Adopts the file references of incoming blocks, with the table of their bytes. */
  adoptAssets(blocks: ClipboardBlock[], table?: Record<string, unknown> | null): ClipboardBlock[];
  /** Remote media of pasted content, fetched when the editor is configured to. */
  importRemote(blocks: ClipboardBlock[]): ClipboardBlock[];
  /** Resolves when no upload or read is running. */
  whenIdle(): Promise<void>;
}

export interface EditorHost {
  /** Opens a link outside the page (a click with the command key held, or in a read-only editor); links open nothing without it. */
  openLink?(href: string): void;
  /** For a web view whose drag events leave the modifier keys out: the keys held at the drop. */
  dragModifiers?(): { alt: boolean; ctrl: boolean } | null;
  /** For a web view that hands the page a cleaned or empty paste: the paste's forms as the desktop's clipboard holds them. */
  pasteSource?(given: PastedData): Promise<DataLike>;
  /** The view, set by it while it is mounted. */
  view?: EditorView;
  /** The asset system, set by it when the editor's files are first used. */
  assets?: EditorAssets;
}
