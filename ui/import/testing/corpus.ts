// The manuscript corpus of tests/fixtures/manuscripts: what each file must give, and
// the comparison of an analysis with it, shared by the unit, engine and end-to-end tests.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { ImportSource } from '../../lib/core';
import type { AnalysisResult } from '../analysis/result';
import type { ReadManuscript } from '../read/model';

export const corpusDir = join(import.meta.dirname, '../../../tests/fixtures/manuscripts');

export interface CorpusFile {
  file: string;
  behaviour: string;
  refusal?: string;
  meta?: Record<string, unknown>;
  outline?: string[];
  removed?: Record<string, number>;
  contains?: string[];
  footnotes?: number;
  tocRemoved?: boolean;
  trackedChanges?: boolean;
}

export const corpus: CorpusFile[] = JSON.parse(readFileSync(join(corpusDir, 'expected.json'), 'utf8')).files;
export const sources: Record<string, ImportSource> = JSON.parse(readFileSync(join(corpusDir, 'sources.json'), 'utf8'));

/** The content as short strings: "chapter|label|title", "p", "d" and "*". */
export function outlineOf(result: AnalysisResult): string[] {
  return result.content.map((item) => {
    if (item.type === 'heading') return `${item.placeType}|${item.label}|${item.title}`;
    return item.type === 'paragraph' ? 'p' : item.type === 'dialogue' ? 'd' : '*';
  });
}

/** JSON with object keys sorted, so that key order never matters. */
function canonical(value: unknown): string {
  return JSON.stringify(value, (_, v) => (v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : 1))) : v));
}

/** What of the expectation a read and its analysis miss; empty when they match. */
export function mismatches(expected: CorpusFile, read: ReadManuscript, result: AnalysisResult): string[] {
  const out: string[] = [];
  const same = (what: string, got: unknown, want: unknown) => {
    if (canonical(got) !== canonical(want)) out.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  };
  if (expected.outline) same('outline', outlineOf(result), expected.outline);
  if (expected.meta) same('meta', result.meta, expected.meta);
  if (expected.removed) {
    const removed = Object.fromEntries(result.removed.map((r) => [r.kind, r.count]));
    for (const [kind, count] of Object.entries(expected.removed)) same(`removed ${kind}`, removed[kind], count);
  }
  const texts = result.content.map((c) => ('runs' in c ? c.runs.map((r) => r.text).join('') : '')).join('\n');
  for (const text of expected.contains ?? []) if (!texts.includes(text)) out.push(`no text ${JSON.stringify(text)}`);
  if (expected.footnotes !== undefined) same('footnotes', read.counts.footnotes, expected.footnotes);
  if (expected.tocRemoved !== undefined) same('tocRemoved', read.counts.tocRemoved, expected.tocRemoved);
  if (expected.trackedChanges !== undefined) same('trackedChanges', read.counts.trackedChanges, expected.trackedChanges);
  return out;
}
