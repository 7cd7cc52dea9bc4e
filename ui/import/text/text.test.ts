import { describe, expect, test } from 'vitest';
import { parseInline } from './inline';
import { readMarkdown } from './read-markdown';
import { readText } from './read-text';

const texts = (md: string) => readMarkdown(md).paragraphs.map((p) => p.runs.map((r) => r.text).join(''));

describe('plain text', () => {
  test('one paragraph per line, blank lines kept, a final line end adds nothing', () => {
    expect(readText('un\n\ntrois\n').paragraphs).toEqual([{ runs: [{ text: 'un' }] }, { runs: [] }, { runs: [{ text: 'trois' }] }]);
    expect(readText('a\r\nb\rc').paragraphs).toHaveLength(3);
    expect(readText('  \t ').paragraphs).toEqual([{ runs: [] }]);
    expect(readText('').paragraphs).toEqual([{ runs: [] }]);
  });
});

describe('inline Markdown', () => {
  const runs = (src: string) => parseInline(src).runs;
  test.each([
    ['un *mot* en italique et **gras**', [{ text: 'un ' }, { text: 'mot', italic: true }, { text: ' en italique et ' }, { text: 'gras', bold: true }]],
    ['snake_case_word', [{ text: 'snake_case_word' }]],
    ['2 * 3 * 4', [{ text: '2 * 3 * 4' }]],
    ['***tout***', [{ text: 'tout', italic: true, bold: true }]],
    ['**gras *et italique***', [{ text: 'gras ', bold: true }, { text: 'et italique', bold: true, italic: true }]],
    ['_un_ et __deux__', [{ text: 'un', italic: true }, { text: ' et ' }, { text: 'deux', bold: true }]],
    ['\\*pas\\* italique', [{ text: '*pas* italique' }]],
    ['*ouvert sans fin', [{ text: '*ouvert sans fin' }]],
    ['un [lien *vif*](http://x.y) ici', [{ text: 'un lien ' }, { text: 'vif', italic: true }, { text: ' ici' }]],
    ['image ![alt](a.png) ôtée', [{ text: 'image  ôtée' }]],
    ['[[Page cible|alias]] et [[Seule]]', [{ text: 'alias et Seule' }]],
    ['note[^1] là', [{ text: 'note là' }]],
    ['[crochets] seuls', [{ text: '[crochets] seuls' }]],
  ])('%j', (src, expected) => {
    expect(runs(src)).toEqual(expected);
  });

  test('stays linear on hostile emphasis and brackets', () => {
    const star = parseInline('*a'.repeat(250_000));
    expect(star.runs.map((r) => r.text).join('').length).toBeGreaterThan(0);
    expect(parseInline('['.repeat(200_000)).runs[0].text).toHaveLength(200_000);
    expect(parseInline('**_'.repeat(100_000)).runs.length).toBeGreaterThan(0);
  }, 120_000);
});

describe('Markdown', () => {
  test('front matter gives title and author and leaves no line', () => {
    const doc = readMarkdown('---\ntitle: "Le Titre"\nAuthor: Jeanne Martin\ntags:\n  - roman\n- liste\n...\nTexte');
    expect(doc.meta).toEqual({ title: 'Le Titre', author: 'Jeanne Martin' });
    expect(doc.paragraphs.map((p) => p.runs[0]?.text)).toEqual(['Texte']);
  });

  test('a first block of prose between rules is no front matter; without a closer neither', () => {
    expect(readMarkdown('---\nIl pleuvait ce soir-là.\n---\nSuite').meta).toEqual({});
    expect(texts('---\nIl pleuvait ce soir-là.\n---\nSuite')).toEqual(['---', 'Il pleuvait ce soir-là.', 'Suite']);
    expect(texts('---\ntitle: x\nTexte')).toEqual(['---', 'title: x Texte']);
  });

  test('headings: ATX with closing hashes, underlined, and a rule after a blank line', () => {
    const doc = readMarkdown('## Chapitre 2 ##\n\nChapitre 1\n===\n\ntexte\n\n---\n\nautre\n---\n\n#pas un titre');
    expect(doc.paragraphs.map((p) => [p.runs.map((r) => r.text).join(''), p.heading ?? (p.ornament ? 'ornament' : '')])).toEqual([
      ['Chapitre 2', 2], ['', ''], ['Chapitre 1', 1], ['', ''], ['texte', ''], ['', ''], ['---', 'ornament'], ['', ''], ['autre', 2], ['', ''], ['#pas un titre', ''],
    ]);
  });

  test('blank lines: two give two blank paragraphs; a comment line between counts for nothing', () => {
    expect(texts('a\n\n\nb')).toEqual(['a', '', '', 'b']);
    expect(texts('a\n\n<!-- note -->\n\nb')).toEqual(['a', '', 'b']);
    expect(texts('a\n\n%% une\nnote %%\n\nb')).toEqual(['a', '', 'b']);
  });

  test('comments are removed, an opener without a closer is text', () => {
    expect(texts('un <!-- caché --> mot')).toEqual(['un  mot']);
    expect(texts('un <!-- sans fin\nsuite')).toEqual(['un <!-- sans fin suite']);
    expect(texts('50 %% de plus')).toEqual(['50 %% de plus']);
  });

  test('quotations, bullets and hard line breaks', () => {
    const doc = readMarkdown('> > cité\n- premier\nsuite de liste\n* second\nligne  \ncassée\\\nici');
    expect(doc.paragraphs.map((p) => [p.runs.map((r) => r.text).join(''), p.listText ?? ''])).toEqual([
      ['cité', ''], ['premier suite de liste', '-'], ['second ligne\ncassée\nici', '-'],
    ]);
    expect(texts('ligne  \ncassée\\\nici')).toEqual(['ligne\ncassée\nici']);
  });

  test('footnotes leave no text and count once each', () => {
    const doc = readMarkdown('Texte[^a] et encore[^a].\n\n[^a]: La note.\n    suite de la note.\n\n[^b]: Autre.\n\nFin');
    expect(doc.paragraphs.map((p) => p.runs.map((r) => r.text).join(''))).toEqual(['Texte et encore.', '', 'Fin']);
    expect(doc.counts.footnotes).toBe(2);
  });

  test('a paragraph left without text gives nothing; trailing blanks are dropped', () => {
    expect(texts('![image](a.png)\n\nTexte\n\n\n')).toEqual(['Texte']);
  });
});
