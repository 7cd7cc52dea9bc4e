import { describe, expect, it } from 'vitest';
import type { ExportBlock, ExportModel } from '../reading/export-model';
import { bookOpening } from './opening';

const words = (n: number) => Array.from({ length: n }, () => 'mot').join(' ');
const chapter = (label: string): ExportBlock => ({ type: 'heading', role: 'chapter', depth: 0, label, title: '' });
const scene: ExportBlock = { type: 'heading', role: 'scene', depth: 1, label: '', title: 'Night' };
const text = (n: number, type: 'paragraph' | 'dialogue' = 'paragraph'): ExportBlock => ({ type, runs: [{ text: words(n) }] });

function model(content: ExportBlock[], style: 'manuscript' | 'book' = 'manuscript'): ExportModel {
  const total = content.reduce((n, b) => n + (b.type === 'paragraph' || b.type === 'dialogue' ? b.runs[0].text.split(' ').length : 0), 0);
  return {
    format: 1,
    title: 'Nuit',
    author: 'Ana Lima',
    surname: 'Lima',
    language: 'fr',
    words: total,
    settings: { style, titlePage: true, pageSize: 'a4', face: 'serif', paragraphs: 'french', spacing: 'tight' },
    content,
  };
}

describe('a book’s opening', () => {
  // Two pages' words: 500 in the manuscript style, 580 in the book style.
  it.each([
    {
      what: 'cut inside a chapter: all its pages but the last are the book’s',
      content: [chapter('1'), text(300), text(300), text(300), chapter('2'), text(400)],
      kept: 3,
      shared: 6,
    },
    {
      what: 'cut before a chapter: every page is the book’s',
      content: [chapter('1'), text(200), text(300), chapter('2'), text(300), text(400), text(300)],
      kept: 3,
      shared: 7,
    },
    {
      what: 'a dialogue line counts, a scene heading next leaves the last page out',
      content: [chapter('1'), text(250), text(250, 'dialogue'), scene, text(600)],
      kept: 3,
      shared: 6,
    },
    {
      what: 'the book style fills a page with more words',
      content: [chapter('1'), text(250), text(250), text(250), text(500), text(400)],
      style: 'book' as const,
      kept: 4,
      shared: 6,
    },
  ])('$what', ({ content, style, kept, shared }) => {
    const whole = model(content, style);
    const opening = bookOpening(whole, 2)!;
    expect(opening.model.content).toEqual(content.slice(0, kept));
    // Everything but the content is the book's: the title page counts all its words.
    expect({ ...opening.model, content: [] }).toEqual({ ...whole, content: [] });
    expect(opening.sharedPages(7)).toBe(shared);
  });

  it.each([
    ['shorter than twice the opening', [chapter('1'), text(400), text(500)]],
    ['whose text ends within the opening', [chapter('1'), text(1000)]],
    ['whose opening holds nearly all its text', [chapter('1'), text(1000), chapter('2'), text(100)]],
  ])('is none for a book %s: it is laid out whole at once', (_, content) => {
    expect(bookOpening(model(content), 2)).toBeNull();
  });
});
