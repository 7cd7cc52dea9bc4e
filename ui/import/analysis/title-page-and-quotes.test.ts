// An English novel as a converter writes it: title and author as its first lines in plain
// text, front matter in Markdown, and dialogue in curly quotation marks. The same book
// must come out alike from either file.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { readMarkdown } from '../text/read-markdown';
import { readText } from '../text/read-text';
import { analyseStructure } from './analyse';
import { analyse, outline, prose } from './testing';

// saltby.txt is `pandoc -s saltby.md -t plain --wrap=none`.
const fixture = (name: string) => readFileSync(join(import.meta.dirname, '../../../tests/fixtures/import-review', name), 'utf8');

describe('an English novel with a title page and quoted dialogue', () => {
  test.each([
    ['Markdown with front matter', () => readMarkdown(fixture('saltby.md'))],
    ['plain text, title and author on its first lines', () => readText(fixture('saltby.txt'))],
  ])('%s: its title, its author, both chapters and four lines of dialogue', (_name, read) => {
    const result = analyseStructure(read());
    expect(result.meta).toMatchObject({ title: 'The Lighthouse', author: 'Ann Lee', language: 'en' });
    expect(outline(result).filter((line) => line.startsWith('chapter'))).toEqual(['chapter|Chapter One|', 'chapter|Chapter Two|']);
    expect(result.stats.dialogueLines).toBe(4);
    // The quoted lines stay paragraphs with their marks: a dialogue line would draw a dash.
    expect(JSON.stringify(result.content)).toContain('“Is this Saltby?” asked the woman with the basket.');
    expect(result.content.some((item) => item.type === 'dialogue')).toBe(false);
    // Nothing of the title page is left in the text.
    expect(JSON.stringify(result.content)).not.toContain('Ann Lee');
  });
});

describe('speech in quotation marks counts as dialogue', () => {
  const chapter = (line: string) => analyse(['Chapter One', '', prose(320, 'en'), '', line, '', prose(320, 'en')]);
  test.each([
    ['“Is this Saltby?” asked the woman.', 1],
    ['"It is," said the porter.', 1],
    ['‘I don’t know,’ she said.', 1],
    ['She said “yes” and left.', 0],
    ['“ Loose marks” do not open speech.', 0],
    ['‘Twas the night before the storm.', 0],
    ['“An opening mark that never closes.', 0],
  ])('%j: %i', (line, count) => {
    expect(chapter(line).stats.dialogueLines).toBe(count);
  });

  test('a dash line is counted once, as the dialogue line it becomes', () => {
    expect(chapter('— “Is this Saltby?” she asked.').stats.dialogueLines).toBe(1);
  });
});

describe('the first lines of a plain text as its title page', () => {
  const text = (...front: string[]) => analyse([...front, '', 'Chapter One', '', prose(320, 'en'), '', 'Chapter Two', '', prose(320, 'en')]);
  test.each([
    { name: 'a title over a name', front: ['The Lighthouse', 'Ann Lee'], meta: { title: 'The Lighthouse', author: 'Ann Lee' }, removed: 2 },
    { name: 'a title over a line that is no name', front: ['The Lighthouse', 'a novel in three storms'], meta: {}, removed: 0 },
    { name: 'one short line alone', front: ['For my mother'], meta: {}, removed: 0 },
  ])('$name', ({ front, meta, removed }) => {
    const result = text(...front);
    expect(outline(result).filter((line) => line.startsWith('chapter'))).toEqual(['chapter|Chapter One|', 'chapter|Chapter Two|']);
    expect({ title: result.meta.title, author: result.meta.author }).toEqual({ title: undefined, author: undefined, ...meta });
    expect(result.removed.find((r) => r.kind === 'titlePage')?.count ?? 0).toBe(removed);
  });

  test('sizes still choose the title where the manuscript has them', () => {
    const result = analyse([{ text: 'Ann Lee' }, { text: 'The Lighthouse', sizeRatio: 2 }, '', 'Chapter One', '', prose(320, 'en'), '', 'Chapter Two', '', prose(320, 'en')]);
    expect(result.meta.title).toBe('The Lighthouse');
  });
});
