// The document in and out of the editor (`editor.io`): written out by a registered
// serializer, replaced from JSON, Markdown or clipboard blocks, and brought up to date
// with updates made elsewhere.
import type { LoroDoc } from 'loro-crdt';
import type { ClipboardBlock } from '../text/clipboard';

/** Clipboard blocks to take in, with the assets they name. */
export interface Fragment {
  blocks: ClipboardBlock[];
  assets?: Record<string, unknown>;
  /** Remote media named by the blocks may be fetched (pasted HTML). */
  external?: boolean;
}

export interface EditorIO {
  /** The whole document in `format`, by the serializer registered for it; null (and a warning) when none is. */
  serialize(format: string, options?: unknown): unknown;
  /** Replaces the content with the blocks of a JSON document (an object or its text). */
  importJSON(input: unknown): Promise<void>;
  /** Replaces the content with the blocks Markdown reads as (the application imports through JSON; kept for hosts that read Markdown). */
  importMarkdown(text: string): Promise<void>;
  /** Replaces the content with clipboard blocks. */
  importFragment(fragment: Fragment): Promise<void>;
  /** Imports updates from elsewhere, keeping the caret on its characters. */
  importRemote(bytes: Uint8Array): ReturnType<LoroDoc['import']>;
}
