// @vitest-environment happy-dom
// Regions: configuration, the outline and its numbering, the normaliser, typed
// fields and the editing of titles.
import { LoroText } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { createEditor, fullPreset } from '../presets';
import { LARGE_DOCUMENT } from '../root';
import { isDateText, normalizeConfig } from './config';
import { insertRegion, regionsExtension, type RegionBlock } from './index';
import { build, mountWithCaret, novelTypes, outline, regionEditor, settle, tidy } from '../testing/regions';

let editor: Editor;
afterEach(() => {
  editor?.destroy();
  document.body.replaceChildren();
});

describe('configuration', () => {
  it.each([
    [{ a: { level: 0 } }, 'Region type "a": `level` must be an integer >= 1.'],
    [{ a: { level: 1.5 } }, 'Region type "a": `level` must be an integer >= 1.'],
    [{ a: 'chapter' }, 'Region type "a": `level` must be an integer >= 1.'],
    [{ ok: { level: 1 }, b: { level: 2, numbering: 'chapter' } }, 'Region type "b": `numbering` must be one of parent, document, none.'],
    [{ a: { level: 1, fields: { mood: 'colour' } } }, 'Region type "a": field "mood" has an unknown kind "colour" (expected one of text, richtext, number, boolean, enum, date).'],
    [{ a: { level: 1, fields: { mood: { type: 'enum', values: [] } } } }, 'Region type "a": enum field "mood" needs a non-empty `values` array of strings.'],
    [{ a: { level: 1, fields: { mood: { type: 'enum', values: ['x', 2] } } } }, 'Region type "a": enum field "mood" needs a non-empty `values` array of strings.'],
  ])('%j throws', (types, message) => {
    expect(() => regionsExtension({ types })).toThrow(message);
  });

  it('normalises names, labels, defaults and fields', () => {
    const config = normalizeConfig({
      types: {
        scene: { level: 3, name: '  ' },
        chapter: { level: 2, name: ' Chapter ', fields: { title: 'text', pov: 'text', mood: { type: 'enum', values: ['calm'] } } },
        place: { level: 2, numbering: 'none' },
      },
    });
    expect(config.defaultType.id).toBe('chapter'); // the lowest level, the first declared on a tie
    expect(config.maxLevel).toBe(3);
    expect([...config.types.values()].map((t) => [t.id, t.name, t.label, t.numbering])).toEqual([
      ['scene', 'scene', '{path} {title}', 'parent'],
      ['chapter', 'Chapter', '{path} {title}', 'parent'],
      ['place', 'place', '{title}', 'none'],
    ]);
    expect([...config.types.get('chapter')!.fields.keys()]).toEqual(['pov', 'mood']);
    expect([...normalizeConfig({}).types.keys()]).toEqual(['section-1', 'section-2', 'section-3']);
  });

  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2026-02-30', false],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-03-05T09:30', true],
    ['2026-03-05 09:30:15.25Z', true],
    ['2026-03-05T09:30+0200', true],
    ['2026-03-05T09:30-02:00', true],
    ['2026-03-05T24:00', false],
    ['2026-03-05Z', false],
    ['26-03-05', false],
  ])('date %s is valid: %s', (text, valid) => {
    expect(isDateText(text)).toBe(valid);
  });
});

describe('the outline', () => {
  const cases: { name: string; types?: Record<string, unknown>; doc: string; want: string[]; preamble?: number }[] = [
    {
      name: 'chapters count through the document, scenes restart in each chapter',
      doc: `
        #part
          #chapter A
            #scene
            #scene
        #part
          #chapter B
            #scene`,
      want: ['part 1 "1" Part 1', 'chapter 1 "1.1" Chapter 1', 'scene 1 "1.1.1" 1.1.1', 'scene 2 "1.1.2" 1.1.2', 'part 2 "2" Part 2', 'chapter 2 "2.2" Chapter 2', 'scene 1 "2.2.1" 2.2.1'],
    },
    {
      name: 'an undeclared type keeps its id, has no number and counts at the deepest level',
      doc: `
        #chapter
          #interlude Rain
          #scene`,
      want: ['chapter 1 "1" Chapter 1', 'interlude - "1" Rain @3', 'scene 1 "1.1" 1.1'],
    },
    {
      name: 'the text before the first region is the preamble, a prologue has no number',
      doc: `
        p Dedication
        p For M.
        #prologue
        #chapter`,
      want: ['prologue - "" Prologue', 'chapter 1 "1" Chapter 1'],
      preamble: 2,
    },
    {
      name: 'label templates take the path, type, level and title; other braces stay',
      types: { act: { level: 1, label: '{type}/{level}: {path} {title} {x}' } },
      doc: `
        #act Opening
        #act`,
      want: ['act 1 "1" act/1: 1 Opening {x}', 'act 2 "2" act/1: 2 {x}'],
    },
  ];
  it.each(cases)('$name', async ({ types, doc, want, preamble }) => {
    editor = regionEditor(types);
    await build(editor, doc);
    const list = editor.regions.list.map((e) => `${e.type} ${e.index ?? '-'} "${e.pathString}" ${e.label}${e.def ? '' : ` @${e.level}`}`);
    expect(list).toEqual(want);
    expect(editor.regions.list.map((e) => e.position)).toEqual(want.map((_, i) => i));
    if (preamble !== undefined) expect(editor.regions.preamble.end).toBe(preamble);
  });

  it('follows edits, and finds entries by block, caret and neighbours', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
        #scene
          p one
        #scene
          p two`);
    const [chapter, s1, s2] = editor.regions.list;
    expect(editor.regions.parentOf(s2)?.block).toBe(chapter.block);
    expect(editor.regions.next(s1)?.block).toBe(s2.block);
    expect(editor.regions.prev(chapter)).toBeNull();
    const two = s2.block.children[0];
    expect(editor.regions.at(two)?.block).toBe(s2.block);
    expect(editor.regions.at(chapter.block)?.block).toBe(chapter.block); // a title is inside its region
    insertRegion(editor, { type: 'chapter', title: 'B' });
    await editor.commit();
    expect(editor.regions.list.map((e) => e.label)).toEqual(['Chapter 1', '1.1', '1.2', 'Chapter 2']);
    expect(editor.regions.count).toBe(4);
  });

  it('knows the region of the caret while the editor has focus', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
        p one
      #chapter B
        p two`);
    mountWithCaret(editor, 'two', 1);
    await settle();
    expect(editor.regions.caret?.title).toBe('B');
    const second = document.querySelectorAll('.kelto-region')[1];
    expect(second.hasAttribute('data-region-caret')).toBe(true);
    expect(document.querySelectorAll('[data-region-caret]')).toHaveLength(1);
  });
});

describe('the views of the regions', () => {
  const book = Array.from({ length: 8 }, (_, c) => `#chapter C${c + 1}\n  #scene\n    p a${c + 1}\n  #scene\n    p b${c + 1}`).join('\n');

  /** Mounts the book and counts, per region title, the views that redraw after each change. */
  async function mounted(sceneLabel = 'Scene {index}') {
    // Scenes numbered in their chapter by a label without the path, as a novel's are.
    editor = regionEditor({ chapter: novelTypes.chapter, scene: { level: 3, name: 'Scene', label: sceneLabel, numbering: 'parent' } });
    await build(editor, book);
    mountWithCaret(editor, 'a1');
    await settle();
    const drawn: string[] = [];
    // Each view reads its entry first when it draws.
    const of = editor.regions.of.bind(editor.regions);
    vi.spyOn(editor.regions, 'of').mockImplementation((target) => {
      const entry = of(target);
      if (entry && typeof target === 'object' && target === entry.block) drawn.push(entry.title || entry.prefix);
      return entry;
    });
    const labels = () => [...document.querySelectorAll('.kelto-region-label')].map((l) => l.textContent);
    return {
      drawn,
      labels,
      /** The labels the outline gives, in document order, as the views must show them. */
      expected: () => editor.regions.list.map((e) => e.prefix),
      async change(fn: () => void | Promise<void>) {
        drawn.length = 0;
        await fn();
        await settle();
        return [...drawn].sort();
      },
    };
  }
  const chapter = (n: number) => editor.regions.tree[n - 1].block;

  it('redraw only the regions whose number, label, place or end changed', async () => {
    const view = await mounted();
    // Two chapters swap: they take each other's numbers, their scenes keep theirs.
    expect(
      await view.change(async () => {
        chapter(3).node.moveAfter(chapter(4).node);
        await editor.commit();
      }),
    ).toEqual(['C3', 'C4']);
    expect(view.labels()).toEqual(view.expected());
    // The first chapter goes to the end: every chapter is renumbered, no scene is.
    expect(
      await view.change(async () => {
        chapter(1).node.moveAfter(chapter(8).node);
        await editor.commit();
      }),
    ).toEqual(['C1', 'C2', 'C3', 'C4', 'C5', 'C6', 'C7', 'C8']);
    expect(view.labels()).toEqual(view.expected());
    // Writing in a paragraph redraws nothing; a paragraph after a scene gives that scene its end.
    expect(await view.change(() => void editor.blocks.get(editor.regions.list[1].blocks[0].id)!.textBehaviour!.insert(0, 'x '))).toEqual([]);
    const scene = editor.regions.tree[0].children[1];
    expect(
      await view.change(async () => {
        editor.edits.insertPending('paragraph', {}, editor.regions.tree[0].block.id);
        await editor.commit();
      }),
    ).toEqual([scene.title || scene.prefix]);
    expect(document.querySelectorAll('.kelto-region-end')).toHaveLength(1);
  });

  it('redraw the scenes of the chapters that moved when the scenes show their path', async () => {
    const view = await mounted('Scene {path}');
    expect(
      await view.change(async () => {
        chapter(3).node.moveAfter(chapter(4).node);
        await editor.commit();
      }),
    ).toEqual(['C3', 'C4', 'Scene 3.1', 'Scene 3.2', 'Scene 4.1', 'Scene 4.2']);
    expect(view.labels()).toEqual(view.expected());
    expect(await view.change(async () => {
      chapter(1).node.moveAfter(chapter(8).node);
      await editor.commit();
    })).toHaveLength(8 * 3);
    expect(view.labels()).toEqual(view.expected());
  });

  it.each([
    ['a few of them drawn', false],
    ['every one drawn', true],
  ])('are told of a move that renumbers every chapter the same way with %s', async (_name, everyOne) => {
    // Odd chapters end with a paragraph after their scene: that scene's end marker names its chapter.
    const ends = Array.from({ length: 8 }, (_, c) => `#chapter C${c + 1}\n  #scene\n    p a${c + 1}${c % 2 === 0 ? `\n  p after${c + 1}` : ''}`).join('\n');
    editor = regionEditor({ chapter: novelTypes.chapter, scene: { level: 3, name: 'Scene', label: 'Scene {index}', numbering: 'parent' } });
    await build(editor, ends);
    void editor.regions.list;
    await settle();
    const told: string[] = [];
    const chapterTwo = editor.regions.tree[1];
    const endedScene = editor.regions.tree[2].children[0];
    const plainScene = editor.regions.tree[3].children[0];
    expect([endedScene.beforeText, plainScene.beforeText]).toEqual([true, false]);
    const named = new Map([[chapterTwo.id, 'C2'], [endedScene.id, 'ended scene of C3'], [plainScene.id, 'scene of C4']]);
    const watched = everyOne ? editor.regions.list.map((e) => e.id) : [...named.keys()];
    for (const id of watched) editor.regions.watchEntry(id, () => named.has(id) && told.push(named.get(id)!));
    editor.regions.tree[0].block.node.moveAfter(editor.regions.tree[7].block.node);
    await editor.commit();
    await settle();
    expect(told.sort()).toEqual(['C2', 'ended scene of C3']);
  });

  it('draw the first region of a book that had none with its label', async () => {
    editor = regionEditor();
    await build(editor, 'p Une ligne.');
    mountWithCaret(editor, 'Une ligne.');
    await settle();
    insertRegion(editor, { type: 'chapter', title: 'Un' });
    await editor.commit();
    await settle();
    expect([...document.querySelectorAll('.kelto-region-label')].map((l) => l.textContent)).toEqual(['Chapter 1']);
  });

  it('hand the host each region they draw anew to mark, and every one when asked', async () => {
    editor = regionEditor({ chapter: novelTypes.chapter, scene: { level: 3, name: 'Scene', label: 'Scene {index}', numbering: 'parent' } });
    await build(editor, book);
    const marked: string[] = [];
    editor.regions.decorate = (entry, { root, label }) => {
      marked.push(entry.title || entry.prefix);
      root.setAttribute('data-n', String(entry.index));
      expect(label.classList.contains('kelto-region-label')).toBe(true);
    };
    mountWithCaret(editor, 'a1');
    await settle();
    expect(marked).toHaveLength(24);
    marked.length = 0;
    chapter(2).node.moveAfter(chapter(3).node);
    await editor.commit();
    await settle();
    expect(marked.sort()).toEqual(['C2', 'C3']);
    expect([...document.querySelectorAll('.kelto-region[data-region-type="chapter"]')].map((r) => r.getAttribute('data-n'))).toEqual(['1', '2', '3', '4', '5', '6', '7', '8']);
    marked.length = 0;
    editor.regions.redecorate();
    expect(marked).toHaveLength(24);
  });
});

describe('the normaliser', () => {
  it.each([
    {
      name: 'a chapter moved into a scene ends up after that scene’s chapter',
      doc: `
        #chapter A
          #scene
            p a
            #chapter B
              p b
          #scene
            p c`,
      want: `
        #chapter A
          #scene
            p a
          #scene
            p c
        #chapter B
          p b`,
    },
    {
      name: 'a region inside a toggle moves out after it, several keep their order',
      doc: `
        #chapter A
          toggle T
            #scene
              p x
            #scene
              p y`,
      want: `
        #chapter A
          toggle T
          #scene
            p x
          #scene
            p y`,
    },
    {
      name: 'an undeclared region stops the climb',
      doc: `
        #chapter A
          #scene
            #whatever
              #chapter B`,
      want: `
        #chapter A
          #scene
            #whatever
              #chapter B`,
    },
  ])('$name', async ({ doc, want }) => {
    editor = regionEditor();
    await build(editor, doc);
    expect(outline(editor)).toBe(tidy(want));
  });
});

describe('fields', () => {
  const types = {
    chapter: {
      level: 1,
      fields: { pov: 'text', summary: 'richtext', words: 'number', done: 'boolean', mood: { type: 'enum', values: ['calm', 'storm'] }, due: 'date' },
    },
  };

  it('stores each kind, refuses invalid values with a warning and changes nothing then', async () => {
    editor = regionEditor(types);
    editor.debugging = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await build(editor, '#chapter One');
    const region = editor.children[0] as RegionBlock;
    const ok = [
      region.setField('pov', 'Marthe'),
      region.setField('summary', [{ insert: 'A ' }, { insert: 'storm', attributes: { bold: true } }, { insert: 'x', attributes: { link: 'javascript:alert(1)' } }]),
      region.setField('words', 1200),
      region.setField('done', false),
      region.setField('mood', 'storm'),
      region.setField('due', new Date('2026-03-05T09:00:00Z')),
      region.setField('goal', 3000),
    ];
    expect(ok).toEqual([true, true, true, true, true, true, true]);
    const refused = [
      region.setField('words', Number.NaN),
      region.setField('mood', 'fog'),
      region.setField('due', '2026-02-30'),
      region.setField('done', 'yes'),
      region.setField('title', 42),
    ];
    expect(refused).toEqual([false, false, false, false, false]);
    expect(warn.mock.calls.map((c) => c[1])).toEqual([
      'Region field "words" (number) refused an invalid value: null',
      'Region field "mood" (enum) refused an invalid value: "fog"',
      'Region field "due" (date) refused an invalid value: "2026-02-30"',
      'Region field "done" (boolean) refused an invalid value: "yes"',
      'Region title refused a non-string value: 42',
    ]);
    warn.mockRestore();
    await editor.commit();
    expect(region.fields).toEqual({ goal: 3000, title: 'One', pov: 'Marthe', summary: 'A stormx', words: 1200, done: false, mood: 'storm', due: '2026-03-05T09:00:00.000Z' });
    expect(region.exportFields.summary).toEqual([{ insert: 'A ' }, { insert: 'storm', attributes: { bold: true } }, { insert: 'x' }]);
    region.setField('pov', null);
    region.setField('goal', undefined);
    region.setField('title', 'Two\n  lines');
    await editor.commit();
    expect(region.fields).toMatchObject({ title: 'Two lines', pov: null });
    expect('goal' in region.fields).toBe(false);
  });

  it('drops invalid fields at creation, takes the title from the delta first, ignores __proto__', async () => {
    editor = regionEditor(types);
    for (const n of editor.tree.roots()) editor.tree.delete(n.id);
    const fields = JSON.parse('{"__proto__": {"polluted": true}, "words": "many", "mood": "calm", "title": "From fields", "extra": [1]}');
    const a = editor.edits.insertPending('region', { regionType: 'chapter', fields, delta: [{ insert: 'Line\none' }, { insert: '' }] }) as RegionBlock;
    const b = editor.edits.insertPending('region', { regionType: 'nope', fields, text: '', title: 'Given' }) as RegionBlock;
    const c = editor.edits.insertPending('region', { fields }) as RegionBlock;
    await editor.commit();
    expect([a.title, b.title, c.title]).toEqual(['Line one', 'Given', 'From fields']);
    expect(a.fields).toMatchObject({ mood: 'calm', words: null, extra: [1] });
    expect(b.regionType).toBe('nope');
    expect(c.regionType).toBe('chapter');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(a.setRegionType('scene')).toBe(false);
  });

  it('two peers creating the fields of one region at once end up with one map', async () => {
    editor = regionEditor(types);
    for (const n of editor.tree.roots()) editor.tree.delete(n.id);
    // A region node written without its fields map, as both peers first see it.
    const node = editor.edits.createNode();
    node.data.set('type', 'region');
    node.data.set('regionType', 'chapter');
    node.data.setContainer('text', new LoroText());
    await editor.commit();
    const other = createEditor({ preset: fullPreset.filter((e) => e.name !== 'region'), extensions: [regionsExtension({ types })], snapshot: editor.doc.export({ mode: 'snapshot' }) });
    const mine = editor.children[0] as RegionBlock;
    const theirs = other.children[0] as RegionBlock;
    mine.setField('pov', 'A');
    theirs.setField('mood', 'calm');
    await editor.commit();
    await other.commit();
    editor.io.importRemote(other.doc.export({ mode: 'update' }));
    other.io.importRemote(editor.doc.export({ mode: 'update' }));
    expect(mine.fields).toMatchObject({ pov: 'A', mood: 'calm' });
    expect(theirs.fields).toMatchObject({ pov: 'A', mood: 'calm' });
    other.destroy();
  });

  it('weighs a region: each child 1, plus a sub-region’s weight or a container’s children', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter
        p a
        list
          item x
          item y
        #scene
          p b
          p c`);
    expect((editor.children[0] as RegionBlock).weight).toBe(1 + (1 + 2) + (1 + 2));
    // The kept structure weighs it the same without its blocks.
    expect(editor.regions.structure.weightOf(editor.children[0].id)).toBe(1 + (1 + 2) + (1 + 2));
  });

  it('weighs a long document’s regions from the first read of a weight on, then at every pass', async () => {
    editor = regionEditor();
    const long = LARGE_DOCUMENT;
    const weigh = vi.spyOn(editor.regions.structure, 'weighRegions');
    await build(editor, `#chapter A\n  #scene\n${'    p a\n'.repeat(long)}  #scene\n    p b`);
    // A lazily drawn manuscript reads no weight: its passes weigh nothing.
    const [chapter, first] = editor.regions.list;
    expect(weigh).not.toHaveBeenCalled();
    expect([chapter.weight, first.weight, editor.regions.list[2].weight]).toEqual([1 + long + 1 + 1, long, 1]);
    // Once read, every pass weighs: a paragraph added to the second scene.
    editor.edits.insertPending('paragraph', {}, editor.regions.list[2].id);
    await editor.commit();
    expect(editor.regions.list.map((e) => e.weight)).toEqual([1 + long + 1 + 2, long, 2]);
  });
});

describe('editing a title', () => {
  it.each([
    { name: 'Enter goes into an empty first paragraph without adding a block', doc: '#chapter A\n  p', blocks: 2 },
    { name: 'Enter adds an empty first paragraph before text', doc: '#chapter A\n  p text', blocks: 3 },
  ])('$name', async ({ doc, blocks }) => {
    editor = regionEditor();
    await build(editor, doc);
    mountWithCaret(editor, 'A', 1);
    const region = editor.children[0] as RegionBlock;
    region.beforeinput(new InputEvent('beforeinput', { inputType: 'insertParagraph' }));
    await settle();
    expect(editor.blocks.size - [...editor.blocks.values()].filter((b) => b.isDeleted).length).toBe(blocks);
    expect(editor.selection.anchorBlock).toBe(region.children[0]);
    expect(region.title).toBe('A');
  });

  it('Backspace at its start and Delete at its end change nothing; merges with a title or across regions are refused', async () => {
    editor = regionEditor();
    await build(editor, `
      #chapter A
        p one
      #chapter B
        p two`);
    mountWithCaret(editor, 'B', 0);
    const b = editor.children[1] as RegionBlock;
    expect(b.beforeinput(new InputEvent('beforeinput', { inputType: 'deleteContentBackward' }))).toBe(true);
    await settle();
    const before = outline(editor);
    mountWithCaret(editor, 'two', 0);
    editor.handle(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', cancelable: true }));
    await settle();
    mountWithCaret(editor, 'one', 3);
    editor.handle(new InputEvent('beforeinput', { inputType: 'deleteContentForward', cancelable: true }));
    await settle();
    expect(outline(editor)).toBe(before);
  });

  it('a paste of several blocks into a title becomes one line of text', async () => {
    editor = regionEditor();
    await build(editor, '#chapter AB');
    const region = editor.children[0] as RegionBlock;
    const took = region.acceptPaste(
      [
        { type: 'paragraph', delta: [{ insert: 'one\ntwo' }] },
        { type: 'toggle', delta: [{ insert: '  ' }], children: [{ type: 'paragraph', delta: [{ insert: 'three' }] }] },
      ],
      { offset: 1 },
    );
    await settle();
    expect(took).toBe(true);
    expect(region.title).toBe('Aone two threeB');
    expect(region.acceptPaste([{ type: 'paragraph', delta: [{ insert: 'x' }] }], { offset: 0 })).toBeNull();
  });
});

describe('insertRegion', () => {
  it('needs the extension and a declared type, and clamps the index', async () => {
    const plain = createEditor({ preset: fullPreset.filter((e) => e.name !== 'region') });
    expect(() => insertRegion(plain, {})).toThrow('insertRegion: the Regions extension is not installed.');
    plain.destroy();
    editor = regionEditor(novelTypes);
    await build(editor, 'p a\np b');
    expect(() => insertRegion(editor, { type: 'act' })).toThrow('insertRegion: region type "act" is not declared.');
    insertRegion(editor, { index: -4, title: 'First' });
    insertRegion(editor, { type: 'chapter', index: 99.7 });
    await editor.commit();
    expect(outline(editor)).toBe(tidy('#part First\np a\np b\n#chapter'));
  });
});
