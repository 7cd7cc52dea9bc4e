// @vitest-environment happy-dom
// Putting a block list in a new order moves only the blocks that are out of place.
import { describe, expect, it } from 'vitest';
import { placeChildren } from './block-list';

describe('placeChildren', () => {
  it.each([
    ['the same order moves nothing', 'abcdef', 'abcdef', 0],
    ['the first to the end is one move', 'abcdef', 'bcdefa', 1],
    ['the last to the top is one move', 'abcdef', 'fabcde', 1],
    ['two neighbours swapped is one move', 'abcdef', 'abdcef', 1],
    ['a new block and a removed one', 'abcdef', 'abxdef', 1],
    ['reversed keeps one in place', 'abcd', 'dcba', 3],
    ['one moved later between kept ends is one move', 'abcdefgh', 'acdefgbh', 1],
    ['one moved earlier between kept ends is one move', 'abcdefgh', 'abgcdefh', 1],
    ['one removed moves nothing', 'abcdef', 'abdef', 0],
    ['one added at the end is one insertion', 'abcdef', 'abcdefg', 1],
    ['one removed between two swapped', 'abcdef', 'acbef', 1],
    ['all replaced', 'abc', 'xyz', 3],
    ['emptied', 'abc', '', 0],
  ])('%s', (_name, from, to, moves) => {
    const holder = document.createElement('div');
    const els = new Map([...new Set(from + to)].map((c) => [c, Object.assign(document.createElement('p'), { textContent: c })]));
    for (const c of from) holder.append(els.get(c)!);
    let inserted = 0;
    const insert = holder.insertBefore.bind(holder);
    holder.insertBefore = ((node: Node, before: Node | null) => (inserted++, insert(node, before))) as typeof holder.insertBefore;
    placeChildren(holder, [...to].map((c) => els.get(c)!));
    expect(holder.textContent).toBe(to);
    expect(inserted).toBe(moves);
  });
});
