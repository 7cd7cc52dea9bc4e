import { describe, expect, it, vi } from 'vitest';
import type { RegionEntry, RichTextBehaviour } from '../editor';
import { bookLanguage, buildExportModel, defaultPageSize, headingText, type ExportOptions } from './export-model';
import { bookOf, brief, fillEmpty, madeOfTypes, mark, novelTypes, regionTitled, reopened, type TestBook } from './testing/export-books';

interface Case {
  name: string;
  spec: string;
  /** Titles of the chosen regions. */
  select?: string[];
  options?: ExportOptions;
  want: string[];
}

const selection = (book: TestBook, titles: string[] | undefined) => titles?.map((t) => (t === '?' ? 'no-such-id' : regionTitled(book, t).id));

describe('the model of a book', () => {
  const cases: Case[] = [
    {
      name: 'a book without regions is its preamble',
      spec: `
        p Il pleuvait.
        d Oui, dit-elle.`,
      want: ['p Il pleuvait.', 'd Oui, dit-elle.'],
    },
    { name: 'a selection in a book without regions leaves it empty', spec: 'p Il pleuvait.', select: ['?'], want: [] },
    {
      name: 'a selection leaves the preamble out',
      spec: `
        p Before.
        #chapter One
          p Inside.`,
      select: ['One'],
      want: ['chapter 0 Chapter 1 | One', 'p Inside.'],
    },
    {
      name: 'untitled scenes: nothing before the first, a break before each later one',
      spec: `
        #chapter One
          #scene
            p First.
          #scene
            p Second.
          #scene
            p Third.`,
      want: ['chapter 0 Chapter 1 | One', 'p First.', '***', 'p Second.', '***', 'p Third.'],
    },
    {
      name: 'a prologue titled with its name has an empty title',
      spec: `
        #prologue Prologue
          p Avant.
        #prologue The Storm`,
      want: ['chapter 0 Prologue | ', 'p Avant.', 'chapter 0 Prologue | The Storm'],
    },
    {
      name: 'with glyphs a prologue’s label carries its glyph, and the title that equals it goes',
      spec: `
        #prologue Prologue α
        #prologue Prologue`,
      options: { glyphs: true },
      want: ['chapter 0 Prologue α | ', 'chapter 0 Prologue α | '],
    },
    {
      name: 'a simple place is its title, or its type’s name when untitled',
      spec: `
        #lieu Paris
          p Rue.
        #lieu`,
      want: ['chapter 0  | Paris', 'p Rue.', 'chapter 0 Simple place | '],
    },
    {
      name: 'a chapter titled as its label has an empty title; a titled scene is a heading',
      spec: `
        #chapter Un
        #chapter Deux
        #chapter CHAPTER 3
          #scene La nuit`,
      want: ['chapter 0 Chapter 1 | Un', 'chapter 0 Chapter 2 | Deux', 'chapter 0 Chapter 3 | ', 'scene 1 Scene 1 | La nuit'],
    },
    {
      name: 'a chosen scene with its context: the headings of its part and chapter, without their text',
      spec: `
        #part Hiver
          p Part text.
          #chapter Neige
            p Chapter text.
            #scene Aube
              p Morning.
            #scene Soir
              p Evening.`,
      select: ['Soir'],
      want: ['part 0 Part I | Hiver', 'chapter 1 Chapter 1 | Neige', 'scene 2 Scene 2 | Soir', 'p Evening.'],
    },
    {
      name: 'a chosen scene without context is its heading and text only',
      spec: `
        #part Hiver
          #chapter Neige
            #scene Aube
              p Morning.
            #scene Soir
              p Evening.`,
      select: ['Soir'],
      options: { context: false },
      want: ['scene 0 Scene 2 | Soir', 'p Evening.'],
    },
    {
      name: 'a chosen untitled scene that is first among those visited gives no break',
      spec: `
        #chapter Neige
          #scene
            p Morning.
          #scene
            p Evening.`,
      select: ['Neige'],
      want: ['chapter 0 Chapter 1 | Neige', 'p Morning.', '***', 'p Evening.'],
    },
    {
      name: 'blank text (a dialogue of spaces, an empty paragraph) goes nowhere; other text blocks are paragraphs; the items of a list go out',
      spec: `
        d
        p
        h2 A heading block
        list
          item First item
          item Second item`,
      want: ['p A heading block', 'p First item', 'p Second item'],
    },
  ];

  it.each(cases)('$name', async ({ spec, select, options, want }) => {
    const book = await bookOf(spec);
    if (spec.includes('\n        d\n')) await fillEmpty(book, 'dialogue', ' \t  ');
    const model = buildExportModel(book, { ...options, selection: selection(book, select) });
    expect(brief(model.content)).toEqual(want);
  });

  // A long book's export would otherwise make every block object, and the editor keeps them.
  it.each(cases)('$name: the same, read from the book just opened, its paragraphs and dialogue lines not made', async ({ spec, select, options }) => {
    const book = await bookOf(spec);
    if (spec.includes('\n        d\n')) await fillEmpty(book, 'dialogue', ' \t  ');
    const opened = reopened(book);
    const chosen = selection(book, select);
    const owners: (RegionEntry | null)[] = [];
    const model = buildExportModel(opened, { ...options, selection: chosen, owners });
    expect(model).toEqual(buildExportModel(book, { ...options, selection: chosen }));
    expect(owners).toHaveLength(model.content.length);
    expect(madeOfTypes(opened.editor, ['paragraph', 'dialogue'])).toEqual([]);
  });

  it('counts the words of what goes out, with the book’s counter', async () => {
    const book = await bookOf(`
      p One two three.
      #chapter Titled words are not counted
        d
        p Four five — six.`);
    await fillEmpty(book, 'dialogue', '   ');
    expect(buildExportModel(book).words).toBe(6);
    expect(buildExportModel(book, { selection: [regionTitled(book, 'Titled words are not counted').id] }).words).toBe(3);
  });

  it('tells the owner of every item', async () => {
    const book = await bookOf(`
      p Preamble.
      #chapter One
        p Inside.
        #scene Two
          p Deeper.`);
    const owners: (RegionEntry | null)[] = [];
    const model = buildExportModel(book, { owners });
    expect(owners.length).toBe(model.content.length);
    expect(owners.map((o) => o?.title ?? null)).toEqual([null, 'One', 'One', 'Two', 'Two']);
  });

  it('fills the settings from the options and the book’s look, and the language from the locale', async () => {
    const book = await bookOf('p x', { title: 'Nuit' });
    const plain = buildExportModel(book, { locale: 'fr-CA' });
    expect(plain).toMatchObject({
      format: 1,
      title: 'Nuit',
      author: '',
      surname: '',
      language: 'fr',
      settings: { style: 'manuscript', titlePage: true, pageSize: 'letter', face: 'serif', paragraphs: 'english', spacing: 'tight' },
    });
    const styled = buildExportModel(
      { ...book, typography: { face: 'mono', paragraphs: 'french', spacing: 'airy' } },
      { locale: 'en-GB', style: 'book', titlePage: false, author: 'Ana Lima', surname: 'Lima', language: 'fr' },
    );
    expect(styled).toMatchObject({
      author: 'Ana Lima',
      surname: 'Lima',
      language: 'fr',
      settings: { style: 'book', titlePage: false, pageSize: 'a4', face: 'mono', paragraphs: 'french', spacing: 'airy' },
    });
  });
});

// The editor draws "* * *" before every untitled scene but the one its parent opens with;
// each shape of region says where the export puts the break.
describe('the break before an untitled scene', () => {
  const cases: Case[] = [
    {
      name: 'a scene first in its chapter has none',
      spec: `
        #chapter One
          #scene
            p First.`,
      want: ['chapter 0 Chapter 1 | One', 'p First.'],
    },
    {
      name: 'text before the first scene of a chapter gives it one',
      spec: `
        #chapter One
          p Opening.
          #scene
            p First.
          #scene
            p Second.`,
      want: ['chapter 0 Chapter 1 | One', 'p Opening.', '***', 'p First.', '***', 'p Second.'],
    },
    {
      name: 'text before the first scene of a part gives it one',
      spec: `
        #part Hiver
          p Beta text here.
          #scene
            p Gamma text here.`,
      want: ['part 0 Part I | Hiver', 'p Beta text here.', '***', 'p Gamma text here.'],
    },
    {
      name: 'text before the first scene of the book gives it one',
      spec: `
        p Before.
        #scene
          p First.`,
      want: ['p Before.', '***', 'p First.'],
    },
    {
      name: 'a list’s items before the first scene are text too',
      spec: `
        #chapter One
          list
            item An item
          #scene
            p First.`,
      want: ['chapter 0 Chapter 1 | One', 'p An item', '***', 'p First.'],
    },
    {
      name: 'blank text before the first scene gives none',
      spec: `
        #chapter One
          p
          #scene
            p First.`,
      want: ['chapter 0 Chapter 1 | One', 'p First.'],
    },
    {
      name: 'nested: a part’s text does not reach the first scene of its chapter',
      spec: `
        #part Hiver
          p Part text.
          #chapter Neige
            #scene
              p Morning.
            #scene
              p Evening.`,
      want: ['part 0 Part I | Hiver', 'p Part text.', 'chapter 1 Chapter 1 | Neige', 'p Morning.', '***', 'p Evening.'],
    },
    {
      name: 'nested: a chapter’s text before its first scene, in a part',
      spec: `
        #part Hiver
          #chapter Neige
            p Chapter text.
            #scene
              p Morning.`,
      want: ['part 0 Part I | Hiver', 'chapter 1 Chapter 1 | Neige', 'p Chapter text.', '***', 'p Morning.'],
    },
    {
      name: 'a chosen chapter keeps the break after its text',
      spec: `
        #chapter Neige
          p Chapter text.
          #scene
            p Morning.`,
      select: ['Neige'],
      want: ['chapter 0 Chapter 1 | Neige', 'p Chapter text.', '***', 'p Morning.'],
    },
  ];

  it.each(cases)('$name', async ({ spec, select, options, want }) => {
    const book = await bookOf(spec);
    const model = buildExportModel(book, { ...options, selection: selection(book, select) });
    expect(brief(model.content)).toEqual(want);
  });

  // A long book's export would otherwise make every block object, and the editor keeps them.
  it.each(cases)('$name: the same, read from the book just opened, its paragraphs and dialogue lines not made', async ({ spec, select, options }) => {
    const book = await bookOf(spec);
    if (spec.includes('\n        d\n')) await fillEmpty(book, 'dialogue', ' \t  ');
    const opened = reopened(book);
    const chosen = selection(book, select);
    const owners: (RegionEntry | null)[] = [];
    const model = buildExportModel(opened, { ...options, selection: chosen, owners });
    expect(model).toEqual(buildExportModel(book, { ...options, selection: chosen }));
    expect(owners).toHaveLength(model.content.length);
    expect(madeOfTypes(opened.editor, ['paragraph', 'dialogue'])).toEqual([]);
  });
});

describe('runs', () => {
  it('keep italic and bold only, joining neighbours that look alike', async () => {
    const book = await bookOf('p abcdef');
    await mark(book, 'bc', { italic: true });
    await mark(book, 'c', { underline: true } as never);
    await mark(book, 'e', { bold: true });
    await mark(book, 'f', { bold: true, italic: true });
    const [item] = buildExportModel(book).content;
    expect(item).toEqual({
      type: 'paragraph',
      runs: [{ text: 'a' }, { text: 'bc', italic: true }, { text: 'd' }, { text: 'e', bold: true }, { text: 'f', italic: true, bold: true }],
    });
  });

  it('read the same from the book just opened, with its words, its blocks not made', async () => {
    const book = await bookOf(`
      p Il pleuvait sur la ville.
      #chapter Un
        d Oui, dit-elle, demain.
        list
          item Du pain
        p abcdef`);
    await mark(book, 'pleuvait', { italic: true });
    await mark(book, 'dit-elle', { bold: true });
    await mark(book, 'cd', { bold: true, italic: true });
    // Looks set false, and one taken off again, read as plain text.
    await mark(book, 'sur', { bold: false } as never);
    await mark(book, 'ville', { italic: true });
    const ville = book.editor.children[0].textBehaviour as RichTextBehaviour;
    ville.container.unmark({ start: ville.string.indexOf('ville'), end: ville.string.indexOf('ville') + 5 }, 'italic');
    await book.editor.commit();
    const opened = reopened(book);
    const model = buildExportModel(opened);
    expect(model).toEqual(buildExportModel(book));
    expect(model.words).toBe(11);
    expect(model.content[0]).toEqual({ type: 'paragraph', runs: [{ text: 'Il ' }, { text: 'pleuvait', italic: true }, { text: ' sur la ville.' }] });
    expect(model.content[2]).toEqual({ type: 'dialogue', runs: [{ text: 'Oui, ' }, { text: 'dit-elle', bold: true }, { text: ', demain.' }] });
    expect(madeOfTypes(opened.editor, ['paragraph', 'dialogue'])).toEqual([]);
  });

  // The document engine lets go of the texts' states as it reads them, so that a long
  // book's export does not keep every text decoded; what is read stays the same.
  it('read the same through a long book whose texts are let go while it is read', async () => {
    const lines = (chapter: string) => Array.from({ length: 700 }, (_, i) => `    ${i % 4 === 3 ? 'd' : 'p'} ${chapter} line ${i} of the rain.`).join('\n');
    const book = await bookOf(`\n  #chapter Un\n${lines('Un')}\n  #chapter Deux\n${lines('Deux')}`);
    await mark(book, 'Deux line 650', { italic: true });
    const opened = reopened(book);
    const before = opened.editor!.doc.toJSON();
    const released = vi.spyOn(opened.editor!.doc, 'reclaimMemory');
    const want = buildExportModel(book);
    const first = buildExportModel(opened);
    expect(first).toEqual(want);
    expect(released.mock.calls.length).toBeGreaterThanOrEqual(2);
    expect(buildExportModel(opened)).toEqual(want);
    expect(opened.editor!.doc.toJSON()).toEqual(before);
    // Nor is a chapter's block made, nor the list of what it holds.
    expect(madeOfTypes(opened.editor!, ['region', 'paragraph', 'dialogue'])).toEqual([]);
    expect(first.content.find((item) => item.type === 'paragraph' && item.runs.some((r) => r.italic))).toEqual({
      type: 'paragraph',
      runs: [{ text: 'Deux line 650', italic: true }, { text: ' of the rain.' }],
    });
  });

  it('give their text and a heading its label and title', () => {
    expect(headingText({ label: 'Chapter 3', title: 'La nuit' })).toBe('Chapter 3 · La nuit');
    expect(headingText({ label: '', title: 'Paris' })).toBe('Paris');
    expect(headingText({ label: 'Prologue', title: '' })).toBe('Prologue');
  });
});

describe('the default page size', () => {
  it.each([
    ['en-US', 'letter'],
    ['fr-CA', 'letter'],
    ['en-ca', 'letter'],
    ['fr-FR', 'a4'],
    ['en', 'a4'],
    ['not a tag!', 'a4'],
    ['', 'a4'],
  ])('%j gives %s', (locale, size) => {
    expect(defaultPageSize(locale)).toBe(size);
  });
});

describe('the language of a book', () => {
  it.each([
    ['French names', novelTypes('fr').types, 'en', 'fr'],
    ['English names', novelTypes('en').types, 'fr', 'en'],
    ['names of neither', { part: { level: 1, name: 'Akt' }, chapter: { level: 2, name: 'Kapitel' } }, 'fr', 'fr'],
    ['only the names both share', { prologue: { level: 2, name: 'Prologue' } }, 'en', 'en'],
    ['French, completed with an English place type', { ...novelTypes('fr').types, lieu: novelTypes('en').types.lieu }, 'en', 'fr'],
    ['no types', null, 'fr', 'fr'],
  ] as const)('%s: %s', (_name, types, fallback, want) => {
    expect(bookLanguage(types as never, fallback)).toBe(want);
  });
});
