// The book an import review shows: an open book built from the analysed content
// that has no file. Every file operation of an open book is harmless on it; its
// only persistence is the pending import the review stores.
import { bindRegionTypes, createBookEditor, readStoredRegionTypes } from '../book/book-editor';
import { Typography } from '../book/typography.svelte';
import { loadCrdt } from '../lib/crdt';
import { newManifest } from '../library/app-data';
import { OpenBook, type OpenBookApp } from '../library/open-book.svelte';
import { RegionTypes } from '../structure/region-types.svelte';
import type { Editor } from '../editor/core/editor';
import type { ContentItem } from './analysis/result';
import { importContent } from './content/import-blocks';

/** What a stored review keeps of its preview (the rest of its saved state is the review's). */
export interface PreviewSavedState {
  blockIds: readonly (readonly [number, string])[];
  edited: boolean;
}

export const previewBookId = 'preview';

/** Marks a step of a build on the page's timeline, where a benchmark reads it. */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:preview:${step}`);
}

/** The JSON form of an editor's document, compared to tell whether the writer edited it. */
function serialized(editor: Editor): string {
  return JSON.stringify(editor.serialize('json'));
}

export class PreviewBook extends OpenBook {
  readonly titleOf: () => string;
  /** Content item index -> id of the block built from it. */
  blockIds = new Map<number, string>();
  /** The document right after it was built; empty when a resumed review had been edited. */
  built = '';

  constructor(app: OpenBookApp, titleOf: () => string) {
    super(app, { id: previewBookId, path: '', manifest: newManifest(''), missing: false, tooNew: false });
    this.titleOf = titleOf;
    this.planOpen = true;
  }

  override get title(): string {
    return this.titleOf();
  }

  /** True when the writer changed the document since it was built. */
  get edited(): boolean {
    return this.engine !== null && serialized(this.engine) !== this.built;
  }

  static async from(app: OpenBookApp, titleOf: () => string, content: readonly ContentItem[]): Promise<PreviewBook> {
    mark('start');
    await loadCrdt();
    const book = new PreviewBook(app, titleOf);
    const types = RegionTypes.fromTemplate();
    const editor = createBookEditor(undefined, types);
    try {
      bindRegionTypes(editor, types);
      const { blockIds } = await importContent(editor, content, types);
      mark('imported');
      types.write(editor.doc);
      Typography.fromLastChoice().write(editor.doc);
      book.typography = Typography.read(editor.doc) ?? new Typography();
      book.blockIds = blockIds;
      book.built = serialized(editor);
      mark('built');
    } catch (failure) {
      editor.destroy();
      throw failure;
    }
    book.regionTypes = types;
    book.engine = editor;
    return book;
  }

  static async fromSnapshot(app: OpenBookApp, titleOf: () => string, snapshot: Uint8Array, saved: PreviewSavedState): Promise<PreviewBook> {
    await loadCrdt();
    const book = new PreviewBook(app, titleOf);
    const types = readStoredRegionTypes(snapshot) ?? RegionTypes.fromTemplate();
    const editor = createBookEditor(snapshot, types);
    try {
      bindRegionTypes(editor, types);
      book.typography = Typography.read(editor.doc) ?? new Typography();
      book.blockIds = new Map(saved.blockIds.map(([index, id]) => [index, id] as [number, string]));
      book.built = saved.edited ? '' : serialized(editor);
    } catch (failure) {
      editor.destroy();
      throw failure;
    }
    book.regionTypes = types;
    book.engine = editor;
    return book;
  }

  override async open(): Promise<void> {
    throw new Error('a preview has no file to open');
  }

  override setPlanOpen(_open?: boolean): void {}
  override record(): void {}
  override changed(): void {}
  override save(): Promise<void> {
    return Promise.resolve();
  }
  override async write(): Promise<void> {}
  override async flush(): Promise<void> {}
}
