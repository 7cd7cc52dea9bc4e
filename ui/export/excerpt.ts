// The e-reader preview's text: the book's first chapter as an e-reader would open it,
// its heading, then its paragraphs and breaks up to the next chapter or part.

import { dialogueDash } from '../reading/markdown';
import type { ExportHeading, ExportModel, Run } from '../reading/export-model';
import { bindSpaces, spaceRules } from './bound-spaces';

export const excerptLength = 40;

export interface ExcerptBlock {
  runs: Run[];
  /** Without the first-line indent: the first after the opening or a break, and breaks. */
  flush: boolean;
  /** A scene break, or a scene heading shown as one. */
  break: boolean;
}

export interface Excerpt {
  label: string;
  title: string;
  blocks: ExcerptBlock[];
}

export function epubExcerpt(model: ExportModel): Excerpt {
  const content = model.content;
  const isHeading = (b: ExportModel['content'][number]): b is ExportHeading => b.type === 'heading';
  let start = content.findIndex((b) => isHeading(b) && b.role === 'chapter');
  if (start < 0) start = content.findIndex(isHeading);
  const opening = start >= 0 ? (content[start] as ExportHeading) : null;
  const blocks: ExcerptBlock[] = [];
  let flush = true;
  for (let i = start + 1; i < content.length && blocks.length < excerptLength; i++) {
    const item = content[i];
    if (item.type === 'heading') {
      if (item.role !== 'scene') break;
      blocks.push({ runs: [{ text: item.title || item.label }], flush: true, break: true });
      flush = true;
    } else if (item.type === 'sceneBreak') {
      blocks.push({ runs: [{ text: '* * *' }], flush: true, break: true });
      flush = true;
    } else {
      const runs = item.type === 'dialogue' ? [{ text: dialogueDash }, ...item.runs] : item.runs;
      blocks.push({ runs, flush, break: false });
      flush = false;
    }
  }
  return { label: opening?.label ?? '', title: opening?.title ?? '', blocks };
}

/** The excerpt with the spaces the e-reader's file binds made no-break spaces, by the book's language. */
export function boundExcerpt(excerpt: Excerpt, language: string): Excerpt {
  const rules = spaceRules(language);
  return { ...excerpt, blocks: excerpt.blocks.map((b) => (b.break ? b : { ...b, runs: bindSpaces(b.runs, rules) })) };
}
