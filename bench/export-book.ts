// The book of the export benchmarks: chapters (of 2,500 words unless told) in scenes of
// five paragraphs of 100 words, every fourth paragraph a dialogue line, every third with
// italics, in English words unless told, its export settings the PDF of the given style
// (the manuscript's unless told).
import type { EditorBlock, RichTextBehaviour } from '../ui/editor';
import { regionEditor } from '../ui/editor/testing';
import { lookupIn } from '../ui/lib/i18n/lookup';
import { regionTypeTemplates } from '../ui/structure/region-template';
import { frameBook } from '../ui/lib/framing';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import { pageUntil, sleep } from '../tests/e2e/wait';
import { openBookThrough } from './heap-snapshot';

const english = 'the wind turned over the moor and Martha watched the sea rise under the grey clouds'.split(' ');

export interface ExportBookShape {
  style?: 'manuscript' | 'book';
  chapters?: number;
  /** The words its paragraphs are made of, in turn. */
  vocabulary?: string[];
}

export function exportBook(words: number, { style = 'manuscript', chapters = words / 2500, vocabulary = english }: ExportBookShape = {}): Uint8Array {
  const types = regionTypeTemplates.novel((key) => {
    const value = lookupIn('en', key.split('.'));
    return typeof value === 'string' ? value : key;
  });
  const editor = regionEditor(types);
  for (const n of editor.tree.roots()) editor.tree.delete(n.id);
  const perParagraph = 100;
  const perChapter = words / perParagraph / chapters;
  let written = 0;
  for (let c = 0; c < chapters; c++) {
    const chapter = editor.edits.insertPending('region', { regionType: 'chapter' });
    (chapter.textBehaviour as RichTextBehaviour).insert(0, `Chapter title ${c + 1}`);
    let scene: EditorBlock | null = null;
    for (let p = 0; p < perChapter; p++) {
      if (p % 5 === 0) scene = editor.edits.insertPending('region', { regionType: 'scene' }, chapter.id);
      const block = editor.edits.insertPending(p % 4 === 1 ? 'dialogue' : 'paragraph', {}, scene!.id);
      const text = block.textBehaviour as RichTextBehaviour;
      text.insert(0, Array.from({ length: perParagraph }, (_, w) => vocabulary[(written + w * 7) % vocabulary.length]).join(' ') + '.');
      if (p % 3 === 0) text.container.mark({ start: 4, end: 12 }, 'italic', true);
      written += perParagraph;
    }
  }
  const data = editor.doc.getMap('velnor');
  data.set('regionTypes', types as never);
  for (const k of ['schema:2', 'schema:3']) data.set(k, { app: '0.3.3' });
  data.set('exportSettings', { format: 'pdf', style, titlePage: true, selection: null } as never);
  editor.doc.commit();
  const snapshot = editor.doc.export({ mode: 'snapshot' });
  editor.destroy();
  return snapshot;
}

/**
 * A library holding `snapshot` as the book "The Long Winter" of `words` words, made by an
 * application started and stopped on it: the stopped app, its home kept.
 */
export async function exportBookHome(snapshot: Uint8Array, words: number, id: string): Promise<VelnorApp> {
  const setup = await startApp();
  const now = new Date().toISOString();
  await setup.invoke('book_create', frameBook({ format: 1, schema: 3, id, title: 'The Long Winter', words, createdAt: now, updatedAt: now }, snapshot));
  await setup.stop({ keepHome: true });
  return setup;
}

/**
 * Starts the application on a library holding `snapshot` as the book "The Long Winter"
 * of `words` words, its window 1400 × 900, and opens the book by its row: the app, its
 * manuscript ready for typing.
 */
export async function openedExportBook(snapshot: Uint8Array, words: number, id: string): Promise<VelnorApp> {
  const setup = await exportBookHome(snapshot, words, id);
  const app = await startApp({ home: setup.home });
  await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
  for (let i = 0; i < 100; i++) {
    if (await app.script<boolean>(`return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"]')`)) break;
    await app.script(`document.querySelector('.row .title')?.click()`);
    await sleep(500);
  }
  return app;
}

/**
 * Starts `binary` (the build's when undefined) on `home`, its window 1400 × 900, and opens
 * the book `id` by its row: the app once the book is at rest (no save under way).
 */
export async function bookAtRest(home: string, id: string, binary: string | undefined): Promise<VelnorApp> {
  const app = await startApp({ home, binary });
  try {
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1400, height: 900 });
    await openBookThrough((s) => app.script(`return ${s}`), id);
    await pageUntil(app, 'the book at rest', `return document.querySelector('.status[data-status]')?.dataset.status !== 'saving'`, 120_000, 100);
    return app;
  } catch (failure) {
    await app.stop({ keepHome: true });
    throw failure;
  }
}
