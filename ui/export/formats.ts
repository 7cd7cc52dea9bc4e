// The five ways a book leaves the application, in the toolbar's order, and the
// figures the dialog lays its previews out with.

import type { ExportFormat as FileFormat } from '../lib/core';
import type { ExportStyle, PageSize } from '../reading/export-model';

export type ExportFormatId = FileFormat | 'net';

export interface ExportFormatSpec {
  id: ExportFormatId;
  extension: string;
  /** Previewed as laid-out pages. */
  paged: boolean;
  /** The layout style and the title page apply. */
  layout: boolean;
}

export const exportFormats: readonly ExportFormatSpec[] = [
  { id: 'docx', extension: 'docx', paged: true, layout: true },
  { id: 'pdf', extension: 'pdf', paged: true, layout: true },
  { id: 'epub', extension: 'epub', paged: false, layout: true },
  { id: 'md', extension: 'md', paged: false, layout: false },
  { id: 'net', extension: 'velnor', paged: false, layout: false },
];

export const exportFormatIds: readonly ExportFormatId[] = exportFormats.map((f) => f.id);

export function formatSpec(id: ExportFormatId): ExportFormatSpec {
  return exportFormats.find((f) => f.id === id) ?? exportFormats[1];
}

/** Words a page holds, for the estimate shown before the pages are laid out. */
export const wordsPerPage: Record<ExportStyle, number> = { manuscript: 250, book: 290 };

/** The width of a preview page, in CSS pixels. */
export const pageBoxWidths: Record<ExportStyle, number> = { manuscript: 357, book: 319 };

/** Height over width of a page: the two manuscript papers and the book's fixed page. */
export const pageRatios: Record<PageSize | 'book', number> = { a4: 297 / 210, letter: 11 / 8.5, book: 20 / 13 };

/**
 * Where the previews begin, in CSS pixels from the top: 122, or lower when the help line
 * (96 from the top) runs longer than one line, so that it never covers them.
 */
export const previewTop = (helpHeight: number): number => Math.max(122, 96 + helpHeight + 9);

/** Page boxes this far above or below the visible area count as visible. */
export const visibilityMargin = 300;

/** The Markdown preview shows this many characters, then "…". */
export const markdownPreviewLength = 12_000;

/**
 * Pages of a long book laid out first, alone, when the dialog has none to show yet:
 * more than a large window shows with its margin.
 */
export const openingPages = 24;

/** The model is rebuilt this long after the last change. */
export const refreshDelayMs = 300;
