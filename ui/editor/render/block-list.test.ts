// @vitest-environment happy-dom
// Putting a block list in a new order moves only the blocks that are out of place; a
// lazy list moved one block at a time stands as a fresh drawing of it would.
import fc from 'fast-check';
import { LoroText, type TreeID } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { TOP } from '../core/block-index';
import { madeIn } from '../core/lazy-list';
import { build, regionEditor, settle } from '../testing/regions';
import { BlockList, placeChildren, viewContext } from './block-list';
import type { LazyView } from './lazy-view';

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

// A long top level drawn lazily: chapters (each a run of its own) between runs of text.
const TOP_LEVEL = Array.from({ length: 14 }, (_, c) => [`#chapter C${c}`, '  p inside', ...Array.from({ length: (c * 7) % 5 }, (_, p) => `p text ${c}.${p}`)]).flat().join('\n');

/** A lazy view that draws one new run in three and leaves the others off the page. */
function fakeLazy(): LazyView {
  let asked = 0;
  const lazy = {
    lazy: true,
    registerList: () => () => {},
    take: () => asked++ % 3 === 0,
    inTime: () => true,
    estimate: (ids: readonly string[]) => ids.length * 20,
    waits() {},
    drew() {},
    mayLeave: () => true,
    unwatch() {},
  };
  return lazy as unknown as LazyView;
}

/** The list's children as it stands them: a drawn block by its id, a run off the page as "·". */
const drawn = (holder: HTMLElement) =>
  [...holder.children].map((el) => (el.classList.contains('kelto-spacer') ? '·' : ((el as HTMLElement).dataset.blockId ?? el.querySelector<HTMLElement>(':scope > * > [data-block-id]')?.dataset.blockId ?? '?')));
const expectedFrom = (list: BlockList) => list.runs.flatMap((r) => (r.built ? r.ids : ['·']));
const runsOf = (list: BlockList) => list.runs.map(({ key, start, ids }) => ({ key, start, ids }));

type TopOp = [kind: number, a: number, b: number];

async function changeTop(editor: Editor, [kind, a, b]: TopOp): Promise<void> {
  const ids = editor.index.childIds(TOP).slice();
  const pick = (n: number) => ids[n % ids.length];
  const chapters = ids.filter((id) => editor.index.typeOf(id) === 'region');
  switch (kind % 6) {
    case 0:
    case 1: {
      // A chapter (or, one time in two, any block) moved within the top level.
      const id = kind % 6 === 0 && chapters.length ? chapters[a % chapters.length] : pick(a);
      editor.tree.move(id as TreeID, undefined, b % ids.length);
      await editor.commit();
      break;
    }
    case 2: {
      // A chapter moved into another one.
      if (chapters.length < 2) break;
      const id = chapters[a % chapters.length];
      const into = chapters[(a + 1 + (b % (chapters.length - 1))) % chapters.length];
      editor.tree.move(id as TreeID, into as TreeID, 0);
      await editor.commit();
      break;
    }
    case 3: {
      const node = editor.tree.createNode(undefined, b % (ids.length + 1));
      node.data.set('type', a % 2 ? 'paragraph' : 'region');
      if (a % 2 === 0) node.data.set('regionType', 'chapter');
      node.data.setContainer('text', new LoroText()).insert(0, 'new');
      await editor.commit();
      break;
    }
    case 4:
      if (ids.length > 3) {
        editor.tree.delete(pick(a) as TreeID);
        await editor.commit();
      }
      break;
    case 5:
      editor.history.undo();
      break;
  }
}

describe('a lazy top level after moves', () => {
  const editors: Editor[] = [];
  afterEach(() => {
    for (const e of editors.splice(0)) e.destroy();
  });

  async function drawnBook() {
    const editor = regionEditor();
    editors.push(editor);
    await build(editor, TOP_LEVEL);
    const context = viewContext(editor, fakeLazy());
    const holder = document.createElement('div');
    const list = new BlockList(holder, context);
    list.update(editor.children);
    const stop = editor.watch((k) => k === 'children' && list.update(editor.children, editor.mirror.movedChild));
    return { editor, context, holder, list, stop };
  }

  // Thirty seeded runs of drawing a book: 5 s alone, past 30 s at a load of 70. It waits on nothing.
  it('stands in the runs a fresh drawing makes, its drawn blocks in order, after random moves, insertions, deletions and undo', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(fc.tuple(fc.nat(11), fc.nat(60), fc.nat(60)), { minLength: 4, maxLength: 25 }), async (ops) => {
        const { editor, context, holder, list, stop } = await drawnBook();
        try {
          for (const op of ops) {
            await changeTop(editor, op);
            await settle();
            const fresh = new BlockList(document.createElement('div'), context);
            fresh.update(editor.children);
            expect(runsOf(list)).toEqual(runsOf(fresh));
            expect(drawn(holder)).toEqual(expectedFrom(list));
            fresh.destroy();
            // The blocks made know their places.
            const made = madeIn(editor.children);
            const places = editor.index.childIds(TOP).map((_, i) => made(i)?.index ?? i);
            expect(places).toEqual(editor.index.childIds(TOP).map((_, i) => i));
          }
          // Every block drawn: the page holds the top level in the document's order.
          for (const id of editor.index.childIds(TOP)) list.reveal(id);
          expect(drawn(holder)).toEqual(editor.index.childIds(TOP));
        } finally {
          stop();
          list.destroy();
        }
      }),
      { seed: 20261220, numRuns: 30 },
    );
  }, 120_000);

  it('moves a chapter dragged to the end, or one place down, without reading the other blocks', async () => {
    const { editor, holder, list, stop } = await drawnBook();
    try {
      const typeOf = vi.spyOn(editor.index, 'typeOf');
      const inserted = vi.spyOn(holder, 'insertBefore');
      const ids = editor.index.childIds(TOP);
      const first = ids[0];
      expect(list.runs[0].built).toBe(true);
      editor.tree.move(first as TreeID, undefined, ids.length - 1);
      await editor.commit();
      // Come among runs off the page, it leaves the page too.
      expect(list.runs.at(-2)!.built).toBe(false);
      expect(list.runs.at(-1)).toMatchObject({ ids: [first], built: false });
      expect(holder.lastElementChild!.classList.contains('kelto-spacer')).toBe(true);
      const second = editor.index.childIds(TOP).find((id) => editor.index.typeOf(id) === 'region')!;
      const at = editor.index.positionOf(second);
      const below = editor.index.childIds(TOP).findIndex((id, i) => i > at && editor.index.typeOf(id) === 'region');
      typeOf.mockClear();
      editor.tree.move(second as TreeID, undefined, below);
      await editor.commit();
      expect(typeOf.mock.calls.length).toBeLessThan(8);
      expect(inserted.mock.calls.length).toBeLessThanOrEqual(3);
      expect(editor.index.childIds(TOP).at(-1)).toBe(first);
      for (const id of editor.index.childIds(TOP)) list.reveal(id);
      expect(drawn(holder)).toEqual(editor.index.childIds(TOP));
    } finally {
      stop();
      list.destroy();
    }
  });
});
