// The small book the assistant's tests read, built in memory: text before the first
// place, a part holding a 20,000-word chapter and a chapter of two untitled scenes
// (so one scene break), dialogue, "L’été" and an ellipsis, and a simple place.
import { build } from '../../editor/testing';
import { bindRegionTypes, createBookEditor } from '../../book/book-editor';
import { editorWordCount, type RegionEntry } from '../../editor';
import type { ReadableBook } from '../../reading/readable-book';
import { emptyWritingStats } from '../../structure/stats';
import { RegionTypes } from '../../structure/region-types.svelte';

/** Paragraph `n` of the long chapter: 500 words, the first one naming its number. */
export function longParagraph(n: number): string {
  return [`marque${n}`, ...Array.from({ length: 499 }, () => 'mot')].join(' ');
}

/** Paragraphs of the long chapter: 40 of 500 words. */
export const longParagraphs = 40;

export const novelSpec = `
p Une note avant tout.
#part La ville
  #chapter Les peupliers
${Array.from({ length: longParagraphs }, (_, i) => `    p ${longParagraph(i + 1)}`).join('\n')}
  #chapter
    #scene
      d Bonjour, dit-elle.
      p L’été arrivait… Elles sont là, les filles, dit-il.
    #scene
      p BONJOUR à toi, « Jeanne » ; les autres…
#lieu Paris
  p Rue des Martyrs.
`;

/** A readable book over `spec` (the novel by default), with the novel's region types. */
export async function readableBook(spec = novelSpec, title = 'Nuit'): Promise<ReadableBook> {
  const regionTypes = RegionTypes.fromTemplate();
  const editor = createBookEditor(undefined, regionTypes);
  bindRegionTypes(editor, regionTypes);
  await build(editor, spec);
  return { title, editor, regionTypes, typography: null, writing: emptyWritingStats(0, 0), words: editorWordCount(editor) };
}

/** The place whose title, or else whose label, is `name`. */
export function placeNamed(book: ReadableBook, name: string): RegionEntry {
  const entry = book.editor.regions.list.find((e) => e.title === name) ?? book.editor.regions.list.find((e) => e.label === name || e.prefix === name);
  if (!entry) throw new Error(`no place named ${name}`);
  return entry;
}
