// What the library window says of an import: its refusal code, its format label,
// the counts of what the analysis found and the sentence that sums them up.
import { messageOf } from '../../lib/report';
import type { Dictionary } from '../../lib/i18n/dictionaries';
import { countWordsInText } from '../../editor/start-up';
import type { ContentItem } from '../analysis/result';

/** The refusal codes the interface knows; "notYet" is its own, the others are the core's. */
export const refusalCodes = ['legacyDoc', 'encrypted', 'pages', 'pdf', 'rtf', 'unsupported', 'tooLarge', 'corrupt', 'notYet'] as const;
export type RefusalCode = (typeof refusalCodes)[number];

/** The format keys with a label of their own; any other is labelled `other`. */
export const importFormatKeys = ['docx', 'odt', 'markdown', 'text', 'paste', 'legacyDoc', 'pages', 'pdf', 'rtf', 'encrypted'] as const;

/** The code a failed read is shown as: the letters after "import:", or "unsupported". */
export function refusalCode(failure: unknown): RefusalCode {
  const code = /import:([A-Za-z]+)/.exec(messageOf(failure))?.[1];
  return (refusalCodes as readonly string[]).includes(code ?? '') ? (code as RefusalCode) : 'unsupported';
}

type ImportTexts = Dictionary['import'];

export function formatLabelOf(key: string, texts: ImportTexts): string {
  if (!key) return '';
  return (importFormatKeys as readonly string[]).includes(key) ? texts.format[key as (typeof importFormatKeys)[number]] : texts.format.other;
}

/** The refusal text of a code; a code without a text has the `unsupported` one. A paste too large has its own. */
export function refusalTextOf(code: string, texts: ImportTexts, pasted = false): string {
  if (pasted && code === 'tooLarge') return texts.pasteTooLarge;
  return Object.hasOwn(texts.refusal, code) ? texts.refusal[code as keyof ImportTexts['refusal']] : texts.refusal.unsupported;
}

export interface StructureCounts {
  prologue: number;
  parts: number;
  chapters: number;
  scenes: number;
}

export function structureCounts(content: readonly ContentItem[]): StructureCounts {
  const counts: StructureCounts = { prologue: 0, parts: 0, chapters: 0, scenes: 0 };
  for (const item of content) {
    if (item.type === 'sceneBreak') counts.scenes++;
    else if (item.type === 'heading') {
      if (item.placeType === 'prologue') counts.prologue++;
      else if (item.placeType === 'part') counts.parts++;
      else if (item.placeType === 'chapter') counts.chapters++;
      else if (item.placeType === 'scene') counts.scenes++;
    }
  }
  return counts;
}

export function importWords(content: readonly ContentItem[]): number {
  let words = 0;
  for (const n of itemWords(content)) words += n;
  return words;
}

/**
 * The words of each content item's text, by index (none for a heading or a break), as the
 * editor counts a block's text: the preview's document takes them instead of counting again.
 */
export function itemWords(content: readonly ContentItem[]): Uint32Array {
  const words = new Uint32Array(content.length);
  content.forEach((item, i) => {
    if ('runs' in item) words[i] = countWordsInText(item.runs.map((r) => r.text).join(''));
  });
  return words;
}

const upperFirst = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function importSummary(counts: StructureCounts, dialogue: number, texts: ImportTexts['summary'], format: (n: number) => string): string {
  const spelled = (n: number) => (n <= 12 ? texts.numbers[n] : format(n));
  const places: string[] = [];
  if (counts.prologue > 0) places.push(texts.prologue);
  if (counts.parts > 0) places.push(texts.parts(spelled(counts.parts), counts.parts));
  if (counts.chapters > 0) places.push(texts.chapters(spelled(counts.chapters), counts.chapters));
  const rhythm: string[] = [];
  if (dialogue !== 0) rhythm.push(texts.dialogue(format(dialogue), dialogue));
  if (counts.scenes > 0) rhythm.push(texts.scenes(format(counts.scenes), counts.scenes));
  let sentence = places.length ? `${upperFirst(texts.list(places))}.` : texts.noChapter;
  if (rhythm.length) sentence += ` ${upperFirst(rhythm.join(', '))}.`;
  return sentence;
}

/** The proposed title: the analysis' own, else a file's name without its last extension. */
export function proposedTitle(metaTitle: string | undefined, fileName: string, isPaste: boolean): string {
  const own = metaTitle?.trim() ?? '';
  if (own) return own;
  if (isPaste) return '';
  const dot = fileName.lastIndexOf('.');
  const ext = dot >= 0 ? fileName.slice(dot + 1) : '';
  const bare = dot >= 0 && !/[./\\]/.test(ext) ? fileName.slice(0, dot) : fileName;
  return bare.trim();
}
