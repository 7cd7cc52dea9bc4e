// A long book's opening: the model cut after enough text for the first screens of
// pages, laid out alone while nothing is shown yet, so the first pages come in a
// fraction of the whole book's layout. Pages fill one after another, so the opening's
// pages are the whole book's, except the last one when the cut falls inside a chapter
// (what follows could still change it).

import { countWordsInText } from '../editor';
import type { ExportModel } from '../reading/export-model';
import { openingPages, wordsPerPage } from './formats';

export interface BookOpening {
  /** The same model with the content cut. */
  model: ExportModel;
  /** How many of the opening's first pages are the whole book's too. */
  sharedPages(pages: number): number;
}

/**
 * The opening of `model`, or null when the book is short enough to be laid out whole
 * at once: less than twice the opening's text, or less than the opening's text after it.
 */
export function bookOpening(model: ExportModel, pages = openingPages): BookOpening | null {
  const budget = pages * wordsPerPage[model.settings.style];
  if (model.words < 2 * budget) return null;
  let words = 0;
  let cut = 0;
  while (cut < model.content.length && words < budget) {
    const item = model.content[cut++];
    if (item.type === 'paragraph' || item.type === 'dialogue') {
      for (const run of item.runs) words += countWordsInText(run.text, model.language);
    }
  }
  if (cut >= model.content.length || model.words - words < budget) return null;
  const next = model.content[cut];
  // A part or a chapter starts a page of its own: the page before it is complete.
  const opens = next.type === 'heading' && next.role !== 'scene';
  return {
    // The title page counts the whole book's words.
    model: { ...model, content: model.content.slice(0, cut) },
    sharedPages: (count) => (opens ? count : Math.max(0, count - 1)),
  };
}
