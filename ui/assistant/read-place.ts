// `read_place`: the text of one place as Markdown, a page of about 8000 words at a
// time, numbered by the same items as `search` so a passage found can be read.

import type { ExportBlock } from '../reading/export-model';
import { modelToMarkdown } from '../reading/markdown';
import { runsText } from '../reading/export-model';
import { countWordsInText } from '../editor';
import type { ReadableBook } from '../reading/readable-book';
import { findPlace, placeModel } from './places';
import { ToolError, toolTexts } from './tool-result';

/** Words per page, past the first item which is always given. */
export const readPlaceWords = 8000;

function wordsOf(item: ExportBlock): number {
  return item.type === 'paragraph' || item.type === 'dialogue' ? countWordsInText(runsText(item.runs)) : 0;
}

export function readPlace(book: ReadableBook, placeId: string, from = 0): string {
  const place = findPlace(book, placeId);
  if (!place) throw new ToolError(toolTexts.noPlace);
  const { model } = placeModel(book, place);
  const items = model.content;
  const count = items.length;
  if (count === 0) {
    if (from > 0) throw new ToolError(`${toolTexts.emptyPlace} Nothing to read from paragraph ${from}.`);
    return toolTexts.emptyPlace;
  }
  if (from >= count) {
    throw new ToolError(`"from" is past the end: this place has ${count} paragraphs, so from must be between 0 and ${count - 1}.`);
  }
  let end = from + 1;
  let words = wordsOf(items[from]);
  while (end < count) {
    const next = words + wordsOf(items[end]);
    if (next > readPlaceWords) break;
    words = next;
    end++;
  }
  const markdown = modelToMarkdown({ ...model, title: '', content: items.slice(from, end) }).trim();
  const rest = end < count ? `The place continues: call read_place again with from=${end}.` : 'End of the place.';
  return `${markdown}\n\n[Paragraphs ${from} to ${end - 1} of ${count}. ${rest}]`;
}
