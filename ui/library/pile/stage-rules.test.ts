import { describe, expect, it } from 'vitest';
import type { ListedEntry } from '../library.svelte';
import { pileFigures, StageRules, type FigureTexts, type StageInput } from './stage-rules';

function book(id: string, words: number | undefined, extra: Partial<ListedEntry> = {}, manifest: Record<string, unknown> = {}): ListedEntry {
  return { id, path: '', missing: false, tooNew: false, manifest: { format: 1, id, title: `T ${id}`, words, ...manifest }, ...extra } as ListedEntry;
}

function recorder() {
  const calls: string[] = [];
  const rules = new StageRules({
    show: (words, mode) => calls.push(`${mode} ${words}`),
    title: (text, fresh, untitled, caret) => calls.push(`title "${text}"${fresh ? ' fresh' : ''}${untitled ? ' untitled' : ''}${caret ? ' caret' : ''}`),
  });
  const at = (input: Partial<StageInput>) => {
    calls.length = 0;
    rules.update({ book: null, draft: null, renaming: null, arrival: null, ...input });
    return calls.filter((c) => !c.startsWith('title')).join(', ') || 'no show';
  };
  return { at, calls };
}

describe('what the stage shows', () => {
  it('settles another book, and only retitles the same one', () => {
    const { at } = recorder();
    expect(at({ book: book('a', 5000) })).toBe('settle 5000');
    expect(at({ book: book('a', 5000) })).toBe('no show');
    expect(at({ book: book('b', Number.NaN) })).toBe('settle 0');
  });

  it('lets a draft fall once, again when an import starts reading, and once more when its words are known', () => {
    const { at, calls } = recorder();
    expect(at({ draft: '' })).toBe('fall 0');
    expect(at({ draft: 'La' })).toBe('no show');
    expect(calls).toEqual(['title "La" fresh']);
    expect(at({ draft: 'La', arrival: { phase: 'reading', words: 0, chapters: 0, dialogue: 0 } })).toBe('fall 0');
    expect(at({ draft: 'La', arrival: { phase: 'reading', words: 0, chapters: 0, dialogue: 0 } })).toBe('no show');
    expect(at({ draft: 'La', arrival: { phase: 'ready', words: 42000, chapters: 9, dialogue: 3 } })).toBe('fall 42000');
    at({ draft: 'La', arrival: { phase: 'refused', words: 0, chapters: 0, dialogue: 0 } });
    expect(calls[0]).toBe('title "La"');
  });

  it('keeps the sheet that fell for the draft when the new book appears, but settles a different one', () => {
    const made = recorder();
    made.at({ draft: '  Hiver ' });
    expect(made.at({ book: { ...book('n', 0), manifest: { format: 1, id: 'n', title: 'Hiver', words: 0 } } })).toBe('no show');
    const other = recorder();
    other.at({ draft: 'Hiver' });
    expect(other.at({ book: book('x', 0) })).toBe('settle 0');
  });

  it('shows a rename with a caret, greyed while blank, without a new pile', () => {
    const { at, calls } = recorder();
    at({ book: book('a', 10) });
    expect(at({ book: book('a', 10), renaming: '  ' })).toBe('no show');
    expect(calls).toEqual(['title "  " untitled caret']);
  });
});

describe('the figures', () => {
  const texts: FigureTexts = {
    number: (n) => String(n),
    words: (n) => (n === 1 ? 'word' : 'words'),
    chapters: () => 'chapters',
    dialogue: () => 'lines',
    days: () => 'days',
    intact: () => 'words, intact',
    points: () => 'points',
    month: (iso) => `in ${iso.slice(0, 7)}`,
    relative: () => 'yesterday',
    today: 'today',
    started: 'started',
    imported: 'imported',
    tooNewWords: 'words',
    writtenWith: 'written with',
    here: 'here',
    version: (v) => `Velnor ${v}`,
  };
  const fig = (input: Parameters<typeof pileFigures>[0]) => pileFigures(input, texts).map((f) => `${f.value} ${f.label}`);
  const base = { arrival: null, failed: false, runningVersion: '0.3.3' };

  it.each([
    ['a book', { ...base, book: book('a', 1, {}, { writingDays: 4, createdAt: '2026-03-02T00:00:00Z' }) }, ['1 word', '4 days', 'in 2026-03 started']],
    ['a damaged count', { ...base, book: book('a', -5, {}, { writingDays: Number.NaN }) }, ['0 words', '0 days', 'today started']],
    ['a too new book', { ...base, book: book('a', 7, { tooNew: true }, { writtenBy: { velnor: '0.9.0' } }) }, ['7 words', 'Velnor 0.9.0 written with', 'Velnor 0.3.3 here']],
    ['a too new book of unknown origin', { ...base, book: book('a', 7, { tooNew: true }, { writtenBy: { velnor: 'unknown' } }) }, ['7 words', 'Velnor 0.3.3 here']],
    ['a failed book', { ...base, failed: true, book: book('a', 12) }, ['12 words, intact', 'today started']],
    ['a pending import', { ...base, book: book('a', 0, { pending: true, meta: { points: 3, createdAt: 'x' } as never }) }, ['3 points', 'yesterday imported']],
    ['an import ready', { ...base, book: null, arrival: { phase: 'ready', words: 900, chapters: 4, dialogue: 12 } }, ['900 words', '4 chapters', '12 lines']],
  ] as const)('%s', (_, input, figures) => {
    expect(fig(input as never)).toEqual(figures);
  });
});
