import { describe, expect, it } from 'vitest';
import { htmlPieces } from './html-pieces';

/** The depth of open counted elements at the end of each piece, and the deepest reached, by a plain reading of the tags. */
function deepest(html: string): number {
  let depth = 0;
  let most = 0;
  for (const m of html.matchAll(/<(\/?)(div|span|b)\b[^>]*>/g)) {
    depth += m[1] ? -1 : 1;
    most = Math.max(most, depth);
  }
  return most;
}

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `<p class="c">Paragraphe ${i} <b>gras</b></p>`).join('\n');

describe('htmlPieces', () => {
  it('hands back short, shallow markup as it is, in one piece', async () => {
    const html = '<html><head><style>p { color: red }</style></head><body><!--StartFragment--><p>a</p><div><b>b</b></div><!--EndFragment--></body></html>';
    const pieces = await htmlPieces(html);
    expect(pieces).toHaveLength(1);
    expect(pieces[0]).toBe(html);
  });

  it('drops the tags of elements nested past the bound and keeps their content, end tags with them; a word keeps its marks', async () => {
    const html = '<div>'.repeat(100_000) + '<b>word</b>' + '</div>'.repeat(100_000) + '<p>after</p>';
    const [piece, ...more] = await htmlPieces(html, { maxDepth: 256 });
    expect(more).toEqual([]);
    expect(deepest(piece)).toBe(257);
    expect(piece).toBe('<div>'.repeat(256) + '<b>word</b>' + '</div>'.repeat(256) + '<p>after</p>');
    // Marking elements past the bound keep their tags only for a few levels more.
    const [bold] = await htmlPieces('<b>'.repeat(100_000) + 'x', { maxDepth: 256 });
    expect(bold).toBe('<b>'.repeat(288) + 'x');
  });

  it('cuts long markup before top-level blocks only, and the pieces put together are the markup', async () => {
    const html = `<body>${paragraphs(400)}<table><tr><td><p>cell</p></td></tr></table><div><p>inside</p>${paragraphs(50)}</div></body>`;
    const pieces = await htmlPieces(html, { pieceChars: 2000 });
    expect(pieces.length).toBeGreaterThan(5);
    expect(pieces.join('')).toBe(html);
    for (const piece of pieces.slice(1)) expect(piece).toMatch(/^<(p|div)[ >]/);
    // Never inside the table or the div: the last piece holds them whole.
    expect(pieces.at(-1)).toContain('<table><tr><td><p>cell</p></td></tr></table>');
    expect(pieces.at(-1)).toMatch(/<div><p>inside<\/p>[\s\S]*<\/div><\/body>$/);
  });

  it.each([
    ['an element left open (the parser would carry its marks on)', `<b>${paragraphs(100)}</b>`],
    ["a word processor's list paragraphs (read together as one list)", Array.from({ length: 100 }, (_, i) => `<p class=MsoListParagraph style='mso-list:l0 level1 lfo1'>item ${i}</p>`).join('')],
  ])('does not cut through %s', async (_, html) => {
    expect(await htmlPieces(html, { pieceChars: 500 })).toEqual([html]);
  });

  it.each([
    ['a script', '<script>const s = "<div><div><div>";</script>'],
    ['a style sheet', '<style>div > p { }</style>'],
    ['a comment', '<!-- <div><div> -->'],
    ['an attribute', '<p title="<div>>">x</p>'],
  ])('counts no element inside %s', async (_, html) => {
    // The span is the fourth level: its tags go, and only its tags.
    const [piece] = await htmlPieces('<div>'.repeat(3) + html + '<span>in</span>' + '</div>'.repeat(3), { maxDepth: 3 });
    expect(piece).toBe('<div>'.repeat(3) + html + 'in' + '</div>'.repeat(3));
  });

  it('gives the page its turns during a long scan', async () => {
    let turns = 0;
    const clock = { due: true, pause: async () => {}, turn: async () => void turns++ };
    await htmlPieces(paragraphs(20_000), { slices: clock });
    expect(turns).toBeGreaterThan(0);
  });
});
