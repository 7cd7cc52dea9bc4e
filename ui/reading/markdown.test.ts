import { spawnSync } from 'node:child_process';
import { Parser, type Node } from 'commonmark';
import { describe, expect, it } from 'vitest';
import type { ExportBlock, ExportModel, Run } from './export-model';
import { escapeMarkdown, modelToMarkdown, runMarkdown } from './markdown';

const model = (content: ExportBlock[], title = ''): ExportModel => ({
  format: 1,
  title,
  author: '',
  surname: '',
  language: 'en',
  words: 0,
  settings: { style: 'manuscript', titlePage: true, pageSize: 'a4', face: 'serif', paragraphs: 'english', spacing: 'tight' },
  content,
});
const paragraph = (...runs: Run[]): ExportBlock => ({ type: 'paragraph', runs });

/** The text as a CommonMark reader gives it back: each line ending (LF, CR, CRLF) a line feed, no outer white space. */
const asRead = (text: string) => text.replace(/\r\n?/g, '\n').trim();

/** The blocks a CommonMark reader sees, each as its kind and its text. */
function readBack(markdown: string): { kind: string; text: string; marks: string[] }[] {
  const doc = new Parser().parse(markdown);
  const blocks: { kind: string; text: string; marks: string[] }[] = [];
  for (let block: Node | null = doc.firstChild; block; block = block.next) {
    let text = '';
    const marks: string[] = [];
    const walker = block.walker();
    for (let step = walker.next(); step; step = walker.next()) {
      const node = step.node;
      if (!step.entering) continue;
      if (node.type === 'text' || node.type === 'code') text += node.literal ?? '';
      else if (node.type === 'softbreak') text += '\n';
      else if (node.type === 'emph' || node.type === 'strong') marks.push(node.type);
      else if (node.type !== block.type) marks.push(node.type);
    }
    // A reader drops a paragraph's outer white space; so does the comparison.
    blocks.push({ kind: block.type === 'heading' ? `heading${block.level}` : block.type, text: (block.type === 'code_block' ? (block.literal ?? '') : text).trim(), marks });
  }
  return blocks;
}

describe('the Markdown of a model', () => {
  it('writes a line per item, blank lines between, one line feed at the end', () => {
    const text = modelToMarkdown(
      model(
        [
          { type: 'heading', role: 'part', depth: 0, label: 'Part I', title: 'Hiver' },
          { type: 'heading', role: 'chapter', depth: 1, label: '', title: 'Paris | Nord' },
          { type: 'heading', role: 'scene', depth: 2, label: 'Scene 1', title: '' },
          paragraph({ text: 'Il ' }, { text: 'pleuvait', italic: true }, { text: '.' }),
          { type: 'sceneBreak' },
          { type: 'dialogue', runs: [{ text: 'Oui', bold: true }, { text: ', dit-elle.' }] },
        ],
        'Nuit #2',
      ),
    );
    expect(text).toBe(
      '# Nuit \\#2\n\n## Part I · Hiver\n\n### Paris | Nord\n\n#### Scene 1\n\nIl *pleuvait*.\n\n* * *\n\n— **Oui**, dit-elle.\n',
    );
    expect(modelToMarkdown(model([]))).toBe('\n');
  });

  it('writes only the beginning asked for, a beginning of the whole text, the whole text when shorter', () => {
    const book = model(
      Array.from({ length: 40 }, (_, i) => paragraph({ text: `Line ${i} ` }, { text: 'said', italic: true })),
      'Nuit',
    );
    const whole = modelToMarkdown(book);
    for (const upTo of [0, 5, 6, 7, 100, whole.length - 2, whole.length - 1]) {
      const start = modelToMarkdown(book, upTo);
      expect(whole.startsWith(start), `up to ${upTo}`).toBe(true);
      expect(start.length, `up to ${upTo}`).toBeGreaterThan(upTo);
      expect(start.length, `up to ${upTo}`).toBeLessThan(upTo + 20);
    }
    expect([whole.length, whole.length + 1, Infinity].map((upTo) => modelToMarkdown(book, upTo))).toEqual([whole, whole, whole]);
  });

  it.each([
    [{ text: '  hello ', bold: true }, '  **hello** '],
    [{ text: 'both', bold: true, italic: true }, '***both***'],
    [{ text: '   ', italic: true }, '   '],
    [{ text: '*' }, '\\*'],
    [{ text: '1. Go' }, '1\\. Go'],
    [{ text: '- x' }, '\\- x'],
    [{ text: 'a|b' }, 'a\\|b'],
    [{ text: '\u0000 \u0007', italic: true }, ' '],
    [{ text: '\u000B\u000Cword\u0000', italic: true }, '*word*'],
  ] as [Run, string][])('a run %j is %j', (run, markdown) => {
    expect(runMarkdown(run)).toBe(markdown);
  });

  it.each([
    ['- x', '\\- x'],
    ['+ x', '\\+ x'],
    ['-', '\\-'],
    ['+', '\\+'],
    ['12) x', '12\\) x'],
    ['1.', '1\\.'],
    ['---', '\\---'],
    ['===', '\\==='],
    ['1.5 litres', '1.5 litres'],
    ['a\n- b\n  2. c', 'a\n\\- b\n  2\\. c'],
    ['    code', '&#32;   code'],
    ['\tcode', '&#9;code'],
    ['Tom &amp; Jerry &#38; &#x26; & co', 'Tom \\&amp; Jerry &\\#38; &\\#x26; & co'],
    ['<b>_x_</b> `y` ~z~ [l](u) {c} #h \\', '\\<b\\>\\_x\\_\\</b\\> \\`y\\` \\~z\\~ \\[l\\](u) \\{c\\} \\#h \\\\'],
    // A "$" that could open TeX math; one before white space cannot.
    ['$x^2 + y$', '\\$x^2 + y\\$'],
    ['$$a$$', '\\$\\$a\\$\\$'],
    ['it cost $ 5, or 5 $', 'it cost $ 5, or 5 \\$'],
    // Controls are left out as the other writers do; TAB, LF and CR stay.
    ['a\u0000b\u0001c\u000Bd\u000Ce\u001Ff\uFFFEg\uFFFF', 'abcdefg'],
    ['a\tb\rc', 'a\tb\rc'],
    // A lone CR and a CRLF end a line as a line feed does: what follows is guarded the same way.
    ['a\r- b\r\n+ c\r2. d\r    e\r===', 'a\r\\- b\r\n\\+ c\r2\\. d\r&#32;   e\r\\==='],
  ])('escapes %j as %j', (text, escaped) => {
    expect(escapeMarkdown(text)).toBe(escaped);
  });

  it('leaves "|" alone when told to', () => {
    expect(escapeMarkdown('a|b', false)).toBe('a|b');
  });

  // Texts a writer may type that a Markdown reader would otherwise take as markup.
  const tricky = [
    'Plain words, nothing more.',
    '- a dash starts this line',
    '+ a plus',
    '-',
    '+',
    '1. a list?',
    '2) another',
    '1.',
    '7)',
    '---',
    '***',
    '* * *',
    '___',
    '===',
    '# not a heading',
    '> not a quote',
    '    not code',
    '\tnot code either',
    '```',
    '~~~',
    '<div>not html</div>',
    '<https://example.org>',
    '[not](a link)',
    '![not](an image)',
    'Tom &amp; Jerry &copy; &#169; &#xA9;',
    'back\\slash and `ticks` and *stars* and _under_',
    'a line\n- then a dash\n===',
    'a line\r- after a CR\r\n+ after a CRLF\r1. one\r    two\r===',
    'a | b | c',
    '$x^2 + y$',
    '$$\\sum_i x_i$$',
    'between $5 and $6',
  ];

  it.each(tricky)('a paragraph %j reads back as its text', (text) => {
    const blocks = readBack(modelToMarkdown(model([paragraph({ text })])));
    expect(blocks).toEqual([{ kind: 'paragraph', text: asRead(text), marks: [] }]);
  });

  it.each(tricky)('an italic, a bold and a dialogue %j read back as their text and marks', (text) => {
    const markdown = modelToMarkdown(
      model([paragraph({ text: 'x ' }, { text, italic: true }), paragraph({ text, bold: true }), { type: 'dialogue', runs: [{ text }] }]),
    );
    const [italic, bold, dialogue] = readBack(markdown);
    expect(italic).toEqual({ kind: 'paragraph', text: asRead(`x ${text}`), marks: ['emph'] });
    expect(bold).toEqual({ kind: 'paragraph', text: asRead(text), marks: ['strong'] });
    expect(dialogue).toEqual({ kind: 'paragraph', text: asRead(`— ${text}`), marks: [] });
  });

  it.each(tricky)('a title and a heading %j read back as their text', (text) => {
    const line = text.replace(/\r\n?|\n/g, ' ');
    const markdown = modelToMarkdown(model([{ type: 'heading', role: 'chapter', depth: 0, label: 'Chapter 1', title: line }], line));
    const [title, heading] = readBack(markdown);
    expect(title).toEqual({ kind: 'heading1', text: line.trim(), marks: [] });
    expect(heading).toEqual({ kind: 'heading3', text: `Chapter 1 · ${line}`.trim(), marks: [] });
  });

  it('gives a reader with TeX math (pandoc) no math to find', () => {
    const texts = ['$x^2 + y$', '$$\\sum_i x_i$$', 'between $5 and $6$', 'a $b$ c'];
    const markdown = modelToMarkdown(model([...texts.map((text) => paragraph({ text })), paragraph({ text: '$x', italic: true }, { text: '$' })]));
    const read = spawnSync('pandoc', ['-f', 'markdown', '-t', 'json'], { input: markdown, encoding: 'utf8' });
    expect(read.status, read.stderr).toBe(0);
    expect(read.stdout).not.toContain('"Math"');
    expect(read.stdout).toContain('"$x^2"');
  });

  it('leaves out the control characters a writer cannot see', () => {
    const markdown = modelToMarkdown(
      model([paragraph({ text: 'nul\u0000 here' }, { text: '\u0008', bold: true }), { type: 'heading', role: 'chapter', depth: 0, label: 'One\u001F', title: '' }], 'T\u0000'),
    );
    expect(markdown).toBe('# T\n\nnul here\n\n### One\n');
  });

  it('keeps a paragraph indented by four spaces out of a code block', () => {
    expect(readBack(modelToMarkdown(model([paragraph({ text: '    ' }, { text: 'inset', bold: true })])))).toEqual([
      { kind: 'paragraph', text: 'inset', marks: ['strong'] },
    ]);
  });
});
