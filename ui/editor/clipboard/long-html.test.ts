// @vitest-environment happy-dom
// Long pasted HTML read in slices: a paragraph of a million characters (a whole book on
// one line) gives the page its turns while its text is read, not only while its markup
// is scanned, and reads into exactly the blocks the reading in one go makes.
import { describe, expect, it } from 'vitest';
import { createEditor, fullPreset } from '../presets';
import { readPastedHtml, readPastedHtmlInSlices } from '../formats/html-reader';
import type { SliceClock } from '../../lib/slices';

const sources = [...createEditor({ preset: fullPreset }).registries.blockTypes.values()];

/** A clock whose every slice is over: the reader gives the page a turn wherever it may. */
function everyTurn(): SliceClock & { turns: number } {
  const clock = {
    turns: 0,
    due: true,
    pause: () => clock.turn(),
    turn: () => {
      clock.turns++;
      return Promise.resolve();
    },
  };
  return clock;
}

const sentence = (i: number) => `Phrase ${i} où la pluie tombait encore sur les toits du port. `;
const sentences = (n: number, mark: (s: string, i: number) => string = (s) => s) => Array.from({ length: n }, (_, i) => mark(sentence(i), i)).join('');
const italicEveryTenth = (s: string, i: number) => (i % 10 === 0 ? s.replace(' pluie ', ' <i>pluie</i> ') : s);

describe('a long paste read in slices', () => {
  it.each([
    ['one paragraph of a million characters with italic runs', `<html><body><p>${sentences(16_000, italicEveryTenth)}</p></body></html>`],
    ['one paragraph of one text of a million characters', `<p>${sentences(16_000)}</p>`],
    ['an inline paste of one long line, bold runs and no-break spaces at its ends', `&nbsp;<span>${sentences(16_000, (s, i) => (i % 50 === 0 ? `<b>${s}</b>` : s))}</span>&nbsp;`],
    ['long paragraphs inside a section, among short ones, cut into pieces', `<section><p>${sentences(5_000)}</p><div><p>${sentences(5_000, italicEveryTenth)}</p></div></section>${'<p>Court.</p>'.repeat(50)}<p>${sentences(5_000)}</p>`],
  ])('%s: the same blocks as in one go, the page getting a turn every 50,000 characters at least', async (_, html) => {
    const clock = everyTurn();
    const sliced = await readPastedHtmlInSlices(html, sources, { slices: clock });
    expect(sliced).toEqual(readPastedHtml(html, sources));
    const chars = sliced!.reduce((n, b) => n + (b.delta ?? []).reduce((k, r) => k + (typeof r.insert === 'string' ? r.insert.length : 0), 0), 0);
    expect(chars).toBeGreaterThan(300_000);
    expect(clock.turns).toBeGreaterThanOrEqual(chars / 50_000);
  }, 60_000);
});
