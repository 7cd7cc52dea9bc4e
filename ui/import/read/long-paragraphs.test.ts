// Over-long paragraphs cut into pieces the editor can hold: where the cuts fall, what a
// piece keeps of its paragraph, and that no text, mark or note is lost on the way.
import { describe, expect, it } from 'vitest';
import { AnalysisThread } from '../work/analysis-thread';
import { cutLongParagraphs, longestParagraph, paragraphPieces } from './long-paragraphs';
import type { ReadParagraph, ReadRun } from './model';

const texts = (pieces: ReadParagraph[]) => pieces.map((p) => p.runs.map((r) => r.text).join(''));
const plain = (text: string): ReadParagraph => ({ runs: [{ text }] });

describe('cutting a paragraph', () => {
  it.each([
    ['at the last sentence end past the half', 'Il pleut. Elle court vite vers le port. Puis rien du tout ici', 40, ['Il pleut. Elle court vite vers le port.', 'Puis rien du tout ici']],
    ['after a closing quote', '« Viens ici, vite ! » Elle hésita sur le seuil noir.', 40, ['« Viens ici, vite ! »', 'Elle hésita sur le seuil noir.']],
    ['at a line break', 'une ligne sans point\nune autre ligne sans point non plus', 30, ['une ligne sans point', 'une autre ligne sans point non', 'plus']],
    ['at the last space when no sentence ends late enough', 'un deux trois quatre cinq six sept huit neuf dix', 20, ['un deux trois quatre', 'cinq six sept huit', 'neuf dix']],
    ['between characters when there is no space', 'a'.repeat(25), 10, ['a'.repeat(10), 'a'.repeat(10), 'a'.repeat(5)]],
    ['never inside a surrogate pair', 'a' + '😀'.repeat(6), 4, ['a😀', '😀😀', '😀😀', '😀']],
  ])('%s', (_, text, longest, expected) => {
    const pieces = paragraphPieces(plain(text), longest);
    expect(texts(pieces)).toEqual(expected);
    for (const piece of texts(pieces)) expect(piece.length).toBeLessThanOrEqual(longest);
  });

  it('keeps a paragraph short enough as it is', () => {
    const p = plain('x'.repeat(longestParagraph));
    expect(paragraphPieces(p)).toEqual([p]);
    const read = { paragraphs: [p], meta: {}, counts: { footnotes: 0, comments: 0, trackedChanges: false, textBoxes: 0, tables: 0, tocRemoved: false } };
    expect(cutLongParagraphs(read)).toEqual({ read, cut: 0 });
  });

  it('keeps marks and notes in order across the cuts; the beginning only on the first piece', () => {
    const runs: ReadRun[] = [
      { text: 'Premier temps. Il ' },
      { text: 'marchait longtemps', italic: true },
      { text: '', note: 'Une note.' },
      { text: ' sous la pluie. Fin', bold: true },
    ];
    const p: ReadParagraph = { runs, heading: 1, listText: '1.', pageBreakBefore: true, align: 'justify', styleName: 'Corps' };
    const pieces = paragraphPieces(p, 24);
    expect(pieces).toEqual([
      { runs: [{ text: 'Premier temps.' }], heading: 1, listText: '1.', pageBreakBefore: true, align: 'justify', styleName: 'Corps' },
      { runs: [{ text: 'Il ' }, { text: 'marchait longtemps', italic: true }, { text: '', note: 'Une note.' }], align: 'justify', styleName: 'Corps' },
      { runs: [{ text: 'sous la pluie. Fin', bold: true }], align: 'justify', styleName: 'Corps' },
    ]);
  });

  it('cuts a paragraph of megabytes into pieces that hold all of its text', () => {
    const sentence = 'Elle marchait vers le port sous la pluie fine de novembre. ';
    const text = sentence.repeat(60_000);
    const runs: ReadRun[] = Array.from({ length: 600 }, (_, i) => ({ text: sentence.repeat(100), ...(i % 2 ? { italic: true as const } : {}) }));
    const pieces = paragraphPieces({ runs });
    expect(pieces.every((p) => p.runs.every((r) => r.text !== '') && texts([p])[0].length <= longestParagraph)).toBe(true);
    expect(texts(pieces).every((t) => t.trimEnd().endsWith('.'))).toBe(true);
    expect(texts(pieces).join(' ')).toBe(text);
  });
});

describe('a manuscript with an over-long paragraph', () => {
  const line = 'Il pleuvait sur la ville depuis le matin. '.repeat(2000);

  it.each([
    ['a text read on the thread', (thread: AnalysisThread) => thread.text('text', `Chapitre 1\n\n${line}\n`, {})],
    ['a manuscript read in the page', (thread: AnalysisThread) => thread.analyse({ paragraphs: [plain('Chapitre 1'), plain(line)], meta: {}, counts: { footnotes: 0, comments: 0, trackedChanges: false, textBoxes: 0, tables: 0, tocRemoved: false } }, {})],
  ])('%s is analysed, stored and handed back in pieces', async (_, analyse) => {
    const analysed = await analyse(new AnalysisThread({ worker: false }));
    const lengths = analysed.read.paragraphs.map((p) => p.runs.reduce((n, r) => n + r.text.length, 0));
    expect(lengths.length).toBeGreaterThan(line.length / longestParagraph);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(longestParagraph);
    const stored = JSON.parse(new TextDecoder().decode(analysed.stored)) as { paragraphs: unknown[] };
    expect(stored.paragraphs).toEqual(analysed.read.paragraphs);
    const body = analysed.result.content.flatMap((c) => ('runs' in c ? [c.runs.map((r) => r.text).join('')] : []));
    expect(body.join(' ')).toContain(line.trimEnd());
    expect(Math.max(...body.map((t) => t.length))).toBeLessThanOrEqual(longestParagraph);
  });
});
