// The plan's rows kept between changes are always the rows a fresh derivation gives, and
// a change makes again only the rows it touched.
import fc from 'fast-check';
import { LoroText, type TreeID } from 'loro-crdt';
import { afterEach, describe, expect, it } from 'vitest';
import { type Editor, TOP } from '../../editor';
import { changeRegionType, indentRegion, moveBlocks, moveRegion, moveRegionTo, outdentRegion } from '../outline';
import { RegionTypes } from '../region-types.svelte';
import { bookOf } from '../testing/book-editor';
import { KeptPlanRows } from './kept-rows';
import { planRows, rowShows, type OpenState, type PlaceRow, type PlanRow } from './plan-rows';

const editors: Editor[] = [];
afterEach(() => {
  for (const e of editors.splice(0)) e.destroy();
});

const BOOK = `
  p Before it all
  #part I
    #chapter One
      p Lead of one
      #scene
        p First scene words here
      #scene
        d — Second scene.
    #chapter Two
      #scene
        p x
  p Between
  #chapter Three
    #scene
      p three a
    #scene
      p
  #chapter Four
    p four alone
  #chapter Five
    #scene
      p five`;

/** A row as the plan draws and reads it: what it shows, and the objects a click or a drag takes. */
function view(row: PlanRow): unknown[] {
  const common = [rowShows(row)];
  switch (row.kind) {
    case 'place':
    case 'sub':
      return [...common, row.region];
    case 'run':
      return [...common, row.owner, row.first, row.all.map((b) => b.id)];
    default:
      return [...common, row.block];
  }
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The ids of the regions, and of every block, in document order. */
function ids(editor: Editor): { regions: string[]; blocks: string[] } {
  const regions: string[] = [];
  const blocks: string[] = [];
  const walk = (parent: string) => {
    for (const id of editor.index.childIds(parent)) {
      blocks.push(id);
      if (editor.index.typeOf(id) === 'region') regions.push(id);
      if (editor.index.holdsChildren(id)) walk(id);
    }
  };
  walk(TOP);
  return { regions, blocks };
}

type Op = [kind: number, a: number, b: number, c: number];

/** One writer's change of the book or of what the plan shows open; answers whether the words are read again. */
async function change(editor: Editor, open: { -readonly [K in keyof OpenState]: OpenState[K] }, [kind, a, b, c]: Op): Promise<boolean> {
  const { regions, blocks } = ids(editor);
  const region = regions.length ? regions[a % regions.length] : null;
  const block = blocks.length ? blocks[a % blocks.length] : null;
  const toggled = (set: ReadonlySet<string>, id: string) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  };
  switch (kind % 12) {
    case 0:
      if (region) await moveRegion(editor, region, c % 2 ? 'up' : 'down');
      break;
    case 1:
      // A drag of a place: to the end of the book, or into another place.
      if (region) {
        const into = c % 3 === 0 ? null : regions[b % regions.length];
        const count = into === null ? editor.index.childIds(TOP).length : editor.index.childIds(into).length;
        await moveRegionTo(editor, region, { parent: into, index: c % 2 ? count : b % (count + 1) });
      }
      break;
    case 2:
      if (region) await (c % 2 ? indentRegion(editor, region) : outdentRegion(editor, region));
      break;
    case 3: {
      // A new paragraph (or, one time in three, a new scene) after a block.
      if (!block) break;
      const parent = editor.index.parentOf(block);
      const at = editor.index.positionOf(block) + 1;
      const node = editor.tree.createNode(parent === TOP || parent === undefined ? undefined : (parent as TreeID), at);
      if (c % 3 === 0) {
        node.data.set('type', 'region');
        node.data.set('regionType', 'scene');
      } else node.data.set('type', 'paragraph');
      node.data.setContainer('text', new LoroText()).insert(0, b % 2 ? 'fresh words' : '');
      await editor.commit();
      break;
    }
    case 4:
      if (block && blocks.length > 4) {
        editor.tree.delete(block as TreeID);
        await editor.commit();
      }
      break;
    case 5: {
      // The writer opens or closes a place, or a run of text.
      if (!region) break;
      const which = c % 4;
      if (which === 0) open.opened = toggled(open.opened, region);
      else if (which === 1) open.closed = toggled(open.closed, region);
      else if (which === 2) {
        // A place's own text, shown as a run once the place is open.
        open.runs = toggled(open.runs, `run:${region}`);
        if (b % 2) open.opened = new Set([...open.opened, region]);
      }
      else open.runs = toggled(open.runs, b % 2 ? 'run:book' : `run:book:${blocks[b % blocks.length]}`);
      break;
    }
    case 6:
      open.here = c % 4 === 0 ? null : region;
      break;
    case 7:
      editor.history.undo();
      break;
    case 8: {
      // Typing: a title, a scene's first words, or a line emptied.
      const text = block ? (editor.blocks.get(block)?.textBehaviour ?? null) : null;
      if (!text) break;
      if (c % 3 === 0 && text.length) text.delete(0, text.length);
      else text.insert(Math.min(b, text.length), c % 2 ? ' more words' : 'Title');
      await editor.commit();
      break;
    }
    case 9:
      if (region) await changeRegionType(editor, region, ['part', 'chapter', 'scene'][c % 3]);
      else if (block) {
        const target = editor.blocks.get(block);
        if (target && (target.type === 'paragraph' || target.type === 'dialogue')) {
          editor.tree.getNodeByID(block as TreeID)!.data.set('type', target.type === 'paragraph' ? 'dialogue' : 'paragraph');
          await editor.commit();
        }
      }
      break;
    case 10:
      // Text moved into a place (a drag of blocks).
      if (block && region && block !== region) await moveBlocks(editor, [block], { place: region }).catch(() => false);
      break;
    case 11:
      // The words and titles are read again after a pause.
      return true;
  }
  return false;
}

const ops = fc.array(fc.tuple(fc.nat(23), fc.nat(40), fc.nat(40), fc.nat(11)), { minLength: 5, maxLength: 30 });

describe('the plan rows kept between changes', () => {
  it('are the rows a fresh derivation gives after any sequence of changes', async () => {
    const types = RegionTypes.fromTemplate();
    await fc.assert(
      fc.asyncProperty(ops, async (list) => {
        const editor = await bookOf(BOOK);
        editors.push(editor);
        const open: { -readonly [K in keyof OpenState]: OpenState[K] } = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
        const kept = new KeptPlanRows();
        let version = 0;
        const stop = editor.doc.subscribe((batch) => kept.follow(batch));
        try {
          expect(kept.rows({ editor, types, open: { ...open } }, version).map(view)).toEqual(planRows({ editor, types, open }).map(view));
          for (const op of list) {
            if (await change(editor, open, op)) version++;
            await settle();
            const fresh = planRows({ editor, types, open: { ...open } });
            const rows = kept.rows({ editor, types, open: { ...open } }, version);
            // As the plan draws them: only a few rows near the view are read; the others are read later, or never.
            expect(rows.map((r) => r.key)).toEqual(fresh.map((r) => r.key));
            const from = op[2] % Math.max(1, rows.length);
            expect(rows.slice(from, from + 3).map(view)).toEqual(fresh.slice(from, from + 3).map(view));
          }
          expect(kept.rows({ editor, types, open: { ...open } }, version).map(view)).toEqual(planRows({ editor, types, open }).map(view));
        } finally {
          stop();
        }
        // Most derivations kept rows: the property ran over the kept path, not only the full one.
        expect(kept.patched).toBeGreaterThan(0);
      }),
      { numRuns: 60, seed: 40 },
    );
  }, 60_000);

  // What the writer opens and closes, by the titles of the places; each change is followed
  // by the rows of its own top-level stretch only.
  it.each([
    ['a run of a place opened inside an open place', { opened: ['One'] }, { opened: ['One'], runs: ['run:One'] }, 'I'],
    ['a place closed by hand', {}, { closed: ['I'] }, 'I'],
    ['a place opened by hand', {}, { opened: ['Three'] }, 'Three'],
    ['the caret moved to another chapter', { here: 'One' }, { here: 'Three' }, 'I', 'Three'],
    ['the run of text before the first place opened', {}, { runs: ['run:book'] }, 'run:book'],
  ] as const)('%s', async (_, from, to, ...touched) => {
    const editor = await bookOf(BOOK);
    editors.push(editor);
    const types = RegionTypes.fromTemplate();
    const byTitle = new Map(ids(editor).regions.map((id) => [editor.blocks.get(id)!.textBehaviour!.string, id]));
    const named = (keys: readonly string[] = []) => new Set(keys.map((k) => (k.startsWith('run:') && byTitle.has(k.slice(4)) ? `run:${byTitle.get(k.slice(4))}` : (byTitle.get(k) ?? k))));
    const state = (o: { opened?: readonly string[]; closed?: readonly string[]; runs?: readonly string[]; here?: string }): OpenState => ({
      opened: named(o.opened),
      closed: named(o.closed),
      runs: named(o.runs),
      here: o.here ? byTitle.get(o.here)! : null,
    });
    const kept = new KeptPlanRows();
    const before = kept.rows({ editor, types, open: state(from) }, 0);
    const after = kept.rows({ editor, types, open: state(to) }, 0);
    expect(after.map(view)).toEqual(planRows({ editor, types, open: state(to) }).map(view));
    // Rows made again are those of the touched stretches (a place and what is below it, or the run).
    const stretchOf = new Map<PlanRow, string>();
    let top = '';
    for (const row of after) {
      if (row.depth === 0) top = row.kind === 'run' ? row.key : (row as PlaceRow).name;
      stretchOf.set(row, top);
    }
    const remade = new Set(after.filter((row) => !before.includes(row)).map((row) => stretchOf.get(row)));
    expect([...remade].sort()).toEqual([...touched].sort());
  });

  it('name a place without a title by its new number once a move renumbers it', async () => {
    const editor = await bookOf('#chapter First\n  p one\n#chapter\n  p two\n#chapter Third\n  p three\n#chapter Fourth\n  p four');
    editors.push(editor);
    const types = RegionTypes.fromTemplate();
    const open: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const kept = new KeptPlanRows();
    const stop = editor.doc.subscribe((batch) => kept.follow(batch));
    const names = (rows: PlanRow[]) => rows.map((r) => (r.kind === 'place' ? `${r.n} ${r.name}` : ''));
    expect(names(kept.rows({ editor, types, open }, 0))).toEqual(['1 First', '2 Chapter 2', '3 Third', '4 Fourth']);
    // The last chapter dragged to the start: the others are not touched, only renumbered.
    await moveRegionTo(editor, editor.index.childIds(TOP)[3], { parent: null, index: 0 });
    await settle();
    const rows = kept.rows({ editor, types, open }, 0);
    stop();
    expect(names(rows)).toEqual(['1 Fourth', '2 First', '3 Chapter 3', '4 Third']);
    expect(rows.map(view)).toEqual(planRows({ editor, types, open }).map(view));
  });

  it('make again only the rows a move renumbers, and keep every other row object', async () => {
    const editor = await bookOf(Array.from({ length: 12 }, (_, c) => `#chapter C${c + 1}\n  #scene\n    p words ${c}`).join('\n'));
    editors.push(editor);
    const types = RegionTypes.fromTemplate();
    const open: OpenState = { opened: new Set(), closed: new Set(), runs: new Set(), here: null };
    const kept = new KeptPlanRows();
    const stop = editor.doc.subscribe((batch) => kept.follow(batch));
    const before = kept.rows({ editor, types, open }, 0);
    const [third, fourth] = [before[2], before[3]];
    await moveRegion(editor, (third as PlaceRow).region!.id, 'down');
    await settle();
    const after = kept.rows({ editor, types, open }, 0);
    stop();
    expect(after.map((r) => (r.kind === 'place' ? r.n + r.name : ''))).toEqual(Array.from({ length: 12 }, (_, i) => `${i + 1}C${i === 2 ? 4 : i === 3 ? 3 : i + 1}`));
    // The two chapters that swapped are new rows; the ten others are the same objects.
    expect(after.filter((row, i) => row !== before[i]).map((r) => r.key)).toEqual([fourth.key, third.key]);
    // The first chapter dropped at the end renumbers every chapter: every row is new.
    const stopped = editor.doc.subscribe((batch) => kept.follow(batch));
    await moveRegionTo(editor, after[0].key, { parent: null, index: 12 });
    await settle();
    const dropped = kept.rows({ editor, types, open }, 0);
    stopped();
    expect(dropped.map((r) => (r.kind === 'place' ? r.n : ''))).toEqual(Array.from({ length: 12 }, (_, i) => String(i + 1)));
    expect(dropped.filter((row) => after.includes(row))).toEqual([]);
    expect(kept.patched).toBe(2);
  });
});
