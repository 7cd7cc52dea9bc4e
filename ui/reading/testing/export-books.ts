// Books for the tests of the export model and of the export: a real book editor built from the indented notation of
// the regions' tests, with the novel's region types, and small readers of its parts.
import type { Editor, EditorBlock, RichTextBehaviour } from '../../editor';
import { build } from '../../editor/testing';
import { lookupIn } from '../../lib/i18n/lookup';
import type { Manifest } from '../../lib/core';
import { createBookEditor, bindRegionTypes } from '../../book/book-editor';
import { RegionTypes } from '../../structure/region-types.svelte';
import { regionTypeTemplates } from '../../structure/region-template';
import type { ExportBlock, ExportSource } from '../export-model';

/** The novel's region types as a book made in that interface language stores them. */
export function novelTypes(locale: 'en' | 'fr' = 'en'): RegionTypes {
  return new RegionTypes(
    regionTypeTemplates.novel((key) => {
      const value = lookupIn(locale, key.split('.'));
      return typeof value === 'string' ? value : key;
    }),
  );
}

export interface TestBook extends ExportSource {
  manifest(): Manifest;
  readonly editor: Editor;
  readonly regionTypes: RegionTypes;
}

/** A book whose text is the notation `spec`; each text block is one paragraph, dialogue line or region. */
export async function bookOf(spec: string, options: { title?: string; types?: RegionTypes; manifest?: Partial<Manifest> } = {}): Promise<TestBook> {
  const types = options.types ?? novelTypes();
  const editor = createBookEditor(undefined, types);
  bindRegionTypes(editor, types);
  await build(editor, spec);
  const title = options.title ?? 'Nuit';
  return {
    editor,
    regionTypes: types,
    title,
    typography: null,
    manifest: () => ({ format: 1, id: 'b0000000-0000-4000-8000-000000000001', title, ...options.manifest }) as Manifest,
  };
}

/**
 * The same book opened again from its snapshot, as an opening reads a file: its editor
 * has made no block object yet.
 */
export function reopened(book: TestBook): TestBook {
  const editor = createBookEditor(book.editor.doc.export({ mode: 'snapshot' }), book.regionTypes);
  bindRegionTypes(editor, book.regionTypes);
  return { ...book, editor };
}

/** The ids of the blocks of `types` whose block objects exist. */
export function madeOfTypes(editor: Editor, types: readonly string[]): string[] {
  return [...editor.index.ids()].filter((id) => types.includes(editor.index.typeOf(id) ?? '') && editor.blocks.peek(id) !== undefined);
}

/** The region block whose title is `title`. */
export function regionTitled(book: TestBook, title: string): EditorBlock {
  const entry = book.editor.regions.list.find((e) => e.title === title);
  if (!entry) throw new Error(`no region titled ${title}`);
  return entry.block;
}

/** Marks `part` of the first text block holding it (italic, bold or both). */
export async function mark(book: TestBook, part: string, marks: Record<string, true>): Promise<void> {
  const walk = (blocks: readonly EditorBlock[]): EditorBlock | undefined => {
    for (const b of blocks) {
      if (b.textBehaviour?.string.includes(part)) return b;
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      const found = kids && walk(kids);
      if (found) return found;
    }
    return undefined;
  };
  const block = walk(book.editor.children);
  if (!block) throw new Error(`no text holds ${part}`);
  const text = block.textBehaviour as RichTextBehaviour;
  const start = text.string.indexOf(part);
  for (const [name, value] of Object.entries(marks)) text.container.mark({ start, end: start + part.length }, name, value);
  await book.editor.commit();
}

/** Content items as short lines: "chapter 0 Chapter 1 | One", "p Text", "d Text", "***". */
export function brief(content: readonly ExportBlock[]): string[] {
  return content.map((b) => {
    switch (b.type) {
      case 'heading':
        return `${b.role} ${b.depth} ${b.label} | ${b.title}`;
      case 'sceneBreak':
        return '***';
      default:
        return `${b.type === 'dialogue' ? 'd' : 'p'} ${b.runs.map((r) => r.text).join('')}`;
    }
  });
}

/** Types `text` into the first empty block of `type` (the notation cannot write blank text). */
export async function fillEmpty(book: TestBook, type: string, text: string): Promise<void> {
  const walk = (blocks: readonly EditorBlock[]): EditorBlock | undefined => {
    for (const b of blocks) {
      if (b.type === type && b.textBehaviour?.string === '') return b;
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      const found = kids && walk(kids);
      if (found) return found;
    }
    return undefined;
  };
  const block = walk(book.editor.children);
  if (!block) throw new Error(`no empty ${type}`);
  (block.textBehaviour as RichTextBehaviour).insert(0, text);
  await book.editor.commit();
}
