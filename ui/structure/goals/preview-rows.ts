// The fixed sample plan of the goals settings: eight rows of a book in two parts.

export interface PreviewRow {
  kind: 'part' | 'chapter' | 'scene';
  number: number | null;
  words: number;
  goal?: number;
  open?: boolean;
  here?: boolean;
  current?: boolean;
}

export const goalsPreviewRows: readonly PreviewRow[] = [
  { kind: 'part', number: null, words: 18240, goal: 25000 },
  { kind: 'chapter', number: 1, words: 3000, goal: 3000 },
  { kind: 'chapter', number: 2, words: 2340, goal: 4500, open: true, here: true },
  { kind: 'scene', number: 1, words: 1480 },
  { kind: 'scene', number: 2, words: 860, goal: 1200, here: true, current: true },
  { kind: 'chapter', number: 3, words: 5920 },
  { kind: 'part', number: null, words: 15960, goal: 20000 },
  { kind: 'chapter', number: 4, words: 4870, goal: 4500 },
];

/** Where a sample row's progress line starts. */
export const previewLineStart = { part: 4, chapter: 48, scene: 70 } as const;
