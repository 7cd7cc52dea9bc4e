// The six text marks and how their styles are configured on a document: the editor
// configures them, and a document written outside the editor (an import's preview) takes the same.
import type { CrdtTextStyle } from '../core/contract';

export const MARKS = ['bold', 'italic', 'underline', 'code', 'strikethrough', 'link'] as const;
export type MarkName = (typeof MARKS)[number];

export const markTextStyles: Record<string, CrdtTextStyle> = Object.fromEntries(MARKS.map((m) => [m, { expand: 'none' }]));
