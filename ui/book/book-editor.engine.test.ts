// The book editor in Chromium, with real keys and clicks: the structure
// gestures, the typed dialogue dash, and how the manuscript draws its structure.
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../editor/testing/engine';
import { tidy } from '../editor/testing';

let h: Harness;
let page: Page;

const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as any).velnorBook[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, 'testing'), { plugins: [svelte()] });
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

interface Case {
  name: string;
  doc: string;
  caret: [string | number, number];
  keys: string[];
  want: string;
  caretAfter?: { text: string | null; type?: string; offset?: number };
}

async function play(c: Case) {
  await call('setup', c.doc);
  await call('caret', c.caret[0], c.caret[1]);
  for (const key of c.keys) {
    if (key.startsWith('type:')) await page.keyboard.type(key.slice(5));
    else await page.keyboard.press(key);
    await settle();
  }
  await settle();
}

const ladder: Case[] = [
  {
    name: 'Mod-Enter in a paragraph of a chapter without scenes splits it into two scenes',
    doc: `
      #chapter One
        p beforeafter
        p loose`,
    caret: ['beforeafter', 6],
    keys: ['Control+Enter'],
    want: `
      #chapter One
        #scene
          p before
        #scene
          p after
          p loose`,
    caretAfter: { text: 'after', offset: 0 },
  },
  {
    name: 'Mod-Enter in a new empty scene makes it a chapter, again in its empty title a part',
    doc: `
      #chapter One
        #scene
          p text
        #scene
          p`,
    caret: [4, 0],
    keys: ['Control+Enter', 'Control+Enter'],
    want: `
      #chapter One
        #scene
          p text
      #part
        #chapter
          p`,
    caretAfter: { text: '', type: 'region' },
  },
  {
    name: 'Mod-Enter in an empty part title does nothing',
    doc: `
      #part
        #chapter A`,
    caret: [0, 0],
    keys: ['Control+Enter'],
    want: `
      #part
        #chapter A`,
  },
  {
    name: 'Mod-Enter in an empty prologue title does nothing',
    doc: `
      #prologue
        p text`,
    caret: [0, 0],
    keys: ['Control+Enter'],
    want: `
      #prologue
        p text`,
  },
  {
    name: 'Enter in a chapter title goes to the first paragraph of its untitled scene',
    doc: `
      #chapter One
        #scene
          p first`,
    caret: ['One', 3],
    keys: ['Enter'],
    want: `
      #chapter One
        #scene
          p first`,
    caretAfter: { text: 'first', offset: 0 },
  },
];

const breaks: [string, boolean][] = [
  ['***', true],
  [' * * * ', true],
  ['⁂', true],
  ['****', false],
  ['**', false],
  ['*** x', false],
];

const backspace: Case[] = [
  {
    name: 'Backspace at the start of the second scene merges it into the first',
    doc: `
      #chapter One
        #scene
          p a
        #scene
          p b`,
    caret: ['b', 0],
    keys: ['Backspace'],
    want: `
      #chapter One
        #scene
          p a
          p b`,
  },
  {
    name: 'Backspace at the start of the first scene does nothing',
    doc: `
      #chapter One
        #scene
          p a`,
    caret: ['a', 0],
    keys: ['Backspace'],
    want: `
      #chapter One
        #scene
          p a`,
  },
  {
    name: 'Backspace in an empty part title dissolves the part, its chapters stay',
    doc: `
      #part
        #chapter A
          p x`,
    caret: [0, 0],
    keys: ['Backspace'],
    want: `
      #chapter A
        p x`,
  },
  {
    name: 'Backspace in the empty title of a chapter after a chapter merges it, its loose text a new scene',
    doc: `
      #chapter A
        p x
      #chapter
        p y
        #scene
          p z`,
    caret: [2, 0],
    keys: ['Backspace'],
    want: `
      #chapter A
        p x
        #scene
          p y
        #scene
          p z`,
  },
  {
    name: 'Backspace in an empty chapter title after a chapter, then again: the empty scene it left goes',
    doc: `
      #chapter A
        p x
      #chapter`,
    caret: [2, 0],
    keys: ['Backspace', 'Backspace'],
    want: `
      #chapter A
        p x
        p`,
  },
  {
    name: 'Backspace at the start of a scene that follows loose text merges it into that text',
    doc: `
      #chapter A
        p x
        #scene
          p y
          p z`,
    caret: ['y', 0],
    keys: ['Backspace'],
    want: `
      #chapter A
        p x
        p y
        p z`,
  },
  {
    name: 'Backspace on the empty only line of an untitled first scene goes to the chapter title',
    doc: `
      #chapter One
        #scene
          p`,
    caret: [2, 0],
    keys: ['Backspace', 'type:!'],
    want: `
      #chapter One!
        #scene
          p`,
  },
];

describe('structure gestures', () => {
  it.each(ladder)('$name', async (c) => {
    await play(c);
    expect(await call('outline')).toBe(tidy(c.want));
    if (c.caretAfter) expect(await call('caretText')).toMatchObject(c.caretAfter);
  });

  it.each(breaks)('Enter after text on %j makes a scene break: %s', async (line, breaks) => {
    await call('setup', `#chapter One\n  p Some text.\n  p ${line}`);
    await call('caret', line.trim() === line ? line : 2, -1);
    await settle();
    const hinted = await page.evaluate(() => document.querySelector('[data-scene-break]')?.getAttribute('data-scene-break') ?? null);
    await page.keyboard.press('Enter');
    await settle();
    const out = await call<string>('outline');
    if (breaks) {
      expect(hinted).toBe('new scene');
      expect(out).toBe(tidy(`
        #chapter One
          #scene
            p Some text.
          #scene
            p`));
      expect(await call('caretText')).toMatchObject({ text: '', offset: 0 });
    } else {
      expect(hinted).toBeNull();
      expect(out).toBe(tidy(`#chapter One\n  p Some text.\n  p ${line}\n  p`));
    }
  });

  it.each([
    ['typed on the empty line Enter continued after a line of dialogue', ['Enter', 'type:* * *', 'Enter', 'type:Later.']],
    ['typed as ⁂ on that line', ['Enter', 'type:⁂', 'Enter', 'type:Later.']],
  ])('a scene break %s makes a new scene of paragraphs', async (_name, keys) => {
    await play({ name: '', doc: '#chapter Un\n  p Il entra.\n  d Entre donc', caret: ['Entre donc', -1], keys, want: '' });
    expect(await call('outline')).toBe(
      tidy(`
        #chapter Un
          #scene
            p Il entra.
            d Entre donc
          #scene
            p Later.`),
    );
  });

  it('a dialogue line on "* * *" is marked as a scene break', async () => {
    await call('setup', '#chapter Un\n  d Entre donc\n  d * * *');
    await call('caret', '* * *', -1);
    await settle();
    expect(await page.evaluate(() => document.querySelector('.kelto-dialogue[data-scene-break]')?.getAttribute('data-scene-break') ?? null)).toBe('new scene');
  });

  it('a break line as the first block of a chapter stays a paragraph', async () => {
    await call('setup', '#chapter One\n  p ***');
    await call('caret', '***', 3);
    await page.keyboard.press('Enter');
    await settle();
    expect(await call('outline')).toBe(tidy('#chapter One\n  p ***\n  p'));
  });

  it.each(backspace)('$name', async (c) => {
    await play(c);
    expect(await call('outline')).toBe(tidy(c.want));
  });
});

describe('the typed dialogue dash', () => {
  it('an em dash and a space make a dialogue line; one undo gives back the dash and the space', async () => {
    await call('setup', 'p');
    await call('caret', 0, 0);
    await page.keyboard.type('— ');
    await settle();
    expect(await call('outline')).toBe('d');
    expect(await call('caretText')).toMatchObject({ type: 'dialogue', offset: 0 });
    await page.keyboard.type('Come in');
    await settle();
    expect(await call('outline')).toBe('d Come in');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await settle();
    expect(await page.evaluate(() => (window as any).editor.children.map((b: any) => [b.type, b.textBehaviour.string]))).toEqual([['paragraph', '— ']]);
  });

  it('a dash typed before existing text turns that text into a dialogue line; a dash later in a line does nothing', async () => {
    await call('setup', 'p Who goes there?\np Then – silence');
    await call('caret', 'Who goes there?', 0);
    await page.keyboard.type('– ');
    await call('caret', 'Then – silence', 6);
    await page.keyboard.type(' ');
    await settle();
    expect(await call('outline')).toBe(tidy('d Who goes there?\np Then –  silence'));
  });

  it('a dash and a space typed at the start of a dialogue line are its marker: one dash, the line unchanged', async () => {
    await call('setup', 'd Entre donc');
    await call('caret', 'Entre donc', -1);
    await page.keyboard.press('Enter');
    await page.keyboard.type('— Merci');
    await call('caret', 'Entre donc', 0);
    await page.keyboard.type('– ');
    await settle();
    expect(await call('outline')).toBe(tidy('d Entre donc\nd Merci'));
    expect(await call('caretText')).toMatchObject({ type: 'dialogue', text: 'Entre donc', offset: 0 });
  });

  it('two hyphens and a space at the start of a paragraph give an em dash, not a dialogue line', async () => {
    await call('setup', 'p');
    await call('caret', 0, 0);
    await page.keyboard.type('-- Entre');
    await settle();
    expect(await call('outline')).toBe('p — Entre');
  });
});

describe('selections across scenes and chapters', () => {
  const book = `
    #chapter One
      #scene
        p First line.
      #scene
        p Second line.
    #chapter Two
      p Third line.`;
  /** Where the selection runs: the anchor's and the focus's block text and offset. */
  const selection = () =>
    page.evaluate(() => {
      const sel = (window as any).editor.selection;
      sel.sync();
      const side = (block: any, node: Node | null, offset: number) => (block ? [block.textBehaviour?.string ?? null, block.textBehaviour?.offsetOf(node, offset) ?? null] : null);
      const page = getSelection()!;
      return { anchor: side(sel.anchorBlock, page.anchorNode, page.anchorOffset), focus: side(sel.focusBlock, page.focusNode, page.focusOffset) };
    });

  it.each([
    // The line below, where the engine puts it: the scene's title holds no line of text.
    { name: 'Shift+Down into the next scene reaches its text', from: ['First line.', -1], keys: ['Shift+ArrowDown'], focus: ['Second line.'] },
    { name: 'Shift+Down twice goes on into the next chapter', from: ['First line.', -1], keys: ['Shift+ArrowDown', 'Shift+ArrowDown'], focus: ['Third line.', 0] },
    { name: 'Shift+Up back over a scene title reaches the text before it', from: ['Second line.', 0], keys: ['Shift+ArrowUp'], focus: ['First line.'] },
    { name: 'Shift+Up from the next chapter passes its title too', from: ['Third line.', 0], keys: ['Shift+ArrowUp'], focus: ['Second line.'] },
  ])('$name', async ({ from, keys, focus }) => {
    await call('setup', book);
    await call('caret', from[0], from[1]);
    await settle();
    for (const key of keys) {
      await page.keyboard.press(key);
      await settle();
    }
    const got = await selection();
    expect(got.anchor).toEqual([from[0], from[1] === -1 ? String(from[0]).length : from[1]]);
    expect(got.focus?.slice(0, focus.length)).toEqual(focus);
  });

  it('Shift+click in another chapter selects up to there', async () => {
    await call('setup', book);
    await call('caret', 'First line.', 0);
    await settle();
    const box = await page.evaluate(() => {
      const el = [...document.querySelectorAll('.kelto-paragraph')].find((e) => e.textContent === 'Third line.')!;
      const r = el.getBoundingClientRect();
      return { x: r.right - 2, y: r.top + r.height / 2 };
    });
    await page.keyboard.down('Shift');
    await page.mouse.click(box.x, box.y);
    await page.keyboard.up('Shift');
    await settle();
    const got = await selection();
    expect(got.anchor).toEqual(['First line.', 0]);
    expect(got.focus?.[0]).toBe('Third line.');
  });
});

describe('how the manuscript draws its structure', () => {
  /** Computed looks of the regions of one type, in document order. */
  const looks = (type: string) =>
    page.evaluate((t) => {
      return [...document.querySelectorAll(`.kelto-region[data-region-type="${t}"]`)].map((region) => {
        const seam = region.querySelector(':scope > .kelto-region-seam')!;
        const label = seam.querySelector(':scope > .kelto-region-label') as HTMLElement;
        const title = seam.querySelector(':scope > .kelto-region-title')!;
        return {
          prefix: label.getAttribute('data-velnor-prefix'),
          label: label.textContent,
          shownLabel: getComputedStyle(label, '::before').content,
          labelSize: getComputedStyle(label).fontSize,
          labelShown: getComputedStyle(label).display !== 'none',
          mark: getComputedStyle(seam, '::before').content,
          titleSize: getComputedStyle(title).fontSize,
          titleShown: getComputedStyle(title).opacity !== '0' && getComputedStyle(title).position !== 'absolute',
          open: seam.hasAttribute('data-velnor-title-open'),
        };
      });
    }, type);

  beforeAll(async () => {
    // Transitions jump to their end: a look is read at once.
    await page.emulateMedia({ reducedMotion: 'reduce' });
  });
  afterAll(async () => {
    await page.emulateMedia({ reducedMotion: null });
  });

  it('labels parts with roman numbers and chapters with arabic ones, parts in larger titles', async () => {
    await call('setup', `
      #part Before
        #chapter One
          p a
      #part After
        #chapter Two
          p b`);
    const parts = await looks('part');
    expect(parts.map((p) => [p.prefix, p.shownLabel, p.labelSize, p.titleSize])).toEqual([
      ['Part I', '"Part I"', '0px', '46px'],
      ['Part II', '"Part II"', '0px', '46px'],
    ]);
    const chapters = await looks('chapter');
    expect(chapters.map((c) => [c.prefix, c.label, c.titleSize])).toEqual([
      [null, 'Chapter 1', '36px'],
      [null, 'Chapter 2', '36px'],
    ]);
  });

  it('draws "* * *" before every scene but the first of its chapter, and no scene label', async () => {
    await call('setup', `
      #chapter One
        #scene
          p a
        #scene
          p b
        #scene
          p c
      #chapter Two
        #scene
          p d`);
    const scenes = await looks('scene');
    expect(scenes.map((s) => s.mark)).toEqual(['none', '"* * *"', '"* * *"', 'none']);
    expect(scenes.some((s) => s.labelShown)).toBe(false);
  });

  it('draws no "* * *" over the first scene of a chapter drawn in chunks (500 scenes and more), and keeps it over the others', async () => {
    const scenes = Array.from({ length: 520 }, (_, i) => `  #scene\n    p s${i}`).join('\n');
    await call('setup', `#chapter One\n${scenes}`);
    const first = await page.evaluate(() => {
      const body = document.querySelector('.kelto-region[data-region-type="chapter"] > .kelto-region-body')!;
      const chunked = !!body.querySelector(':scope > .kelto-chunk');
      const seams = [...body.querySelectorAll('.kelto-region[data-region-type="scene"] > .kelto-region-seam')].slice(0, 2);
      return { chunked, marks: seams.map((seam) => getComputedStyle(seam, '::before').content), top: getComputedStyle(seams[0]).marginTop };
    });
    expect(first).toEqual({ chunked: true, marks: ['none', '"* * *"'], top: '0px' });
  });

  it('shows an empty prologue title when its label is clicked and hides it again when the caret leaves; a titled one stays', async () => {
    await call('setup', `
      #prologue
        p It rained.
      #chapter One
        p x
      #epilogue The end
        p y`);
    await call('caret', 'x', 0);
    await settle();
    let [prologue] = await looks('prologue');
    expect(prologue).toMatchObject({ label: 'Prologue', labelShown: true, titleShown: false, open: false });
    const label = page.locator('.kelto-region[data-region-type="prologue"] > .kelto-region-seam > .kelto-region-label');
    await label.hover();
    expect(await label.evaluate((el) => getComputedStyle(el, '::after').opacity)).toBe('1');

    await label.click();
    await settle();
    expect(await call('caretText')).toMatchObject({ type: 'region', text: '', offset: 0 });
    [prologue] = await looks('prologue');
    expect(prologue).toMatchObject({ titleShown: true, open: true });
    // Open, the label no longer offers "+ title".
    expect(await label.evaluate((el) => getComputedStyle(el, '::after').opacity)).toBe('0');

    await call('caret', 'It rained.', 0);
    await settle();
    [prologue] = await looks('prologue');
    expect(prologue).toMatchObject({ titleShown: false, open: false });
    const [epilogue] = await looks('epilogue');
    expect(epilogue).toMatchObject({ label: 'Epilogue', labelShown: true, titleShown: true });
  });
});

describe('the choice list of a pending choice', () => {
  const list = () =>
    page.evaluate(() => {
      const el = document.querySelector('.manuscript .kelto-choices') as HTMLElement | null;
      if (!el) return null;
      const line = (window as any).editor.selection.anchorBlock?.element as HTMLElement | undefined;
      const box = el.getBoundingClientRect();
      return {
        groups: [...el.querySelectorAll('.kelto-choices-group')].map((g) => g.textContent),
        options: [...el.querySelectorAll('.kelto-choice')].map((o) => [o.querySelector('.kelto-choice-key')!.textContent, o.querySelector('.kelto-choice-label')!.textContent, o.getAttribute('aria-selected')]),
        footer: el.querySelector('.kelto-choices-footer')?.textContent ?? null,
        visible: box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden',
        belowLine: line ? Math.round(box.top - line.getBoundingClientRect().bottom) : null,
      };
    });

  const trigger = async () => {
    await call('setup', '#chapter One\n  p text\n  p');
    await call('caret', 2, 0);
    await page.keyboard.type('::: ');
    await settle();
  };
  const highlighted = async () => (await list())!.options.filter((o) => o[2] === 'true').map((o) => o[1]);

  it('typing ":::" and a space shows the region types under the line; arrows move the highlight, Escape or a moved caret takes it away', async () => {
    await trigger();
    expect(await list()).toEqual({
      groups: ['Here', 'Next'],
      options: [
        ['1', 'Scene', 'true'],
        ['2', 'Next chapter', 'false'],
        ['3', 'Next part', 'false'],
        ['4', 'Next prologue', 'false'],
        ['5', 'Next interlude', 'false'],
        ['6', 'Next epilogue', 'false'],
        ['7', 'Next simple place', 'false'],
      ],
      footer: '↑↓ choose · ↵ create · Esc cancel',
      visible: true,
      belowLine: 4,
    });
    await page.keyboard.press('ArrowDown');
    expect(await highlighted()).toEqual(['Next chapter']);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    expect(await highlighted()).toEqual(['Next simple place']);
    await page.keyboard.press('Escape');
    await settle();
    expect(await list()).toBeNull();
    expect(await call('outline')).toBe(tidy('#chapter One\n  p text\n  p :::'));
    // A caret moved elsewhere cancels the choice too.
    await trigger();
    await call('caret', 'text', 1);
    await settle();
    expect(await list()).toBeNull();
  });

  it('Enter creates the highlighted type, a click the clicked one, and the list goes', async () => {
    await trigger();
    await page.keyboard.press('Enter');
    await settle();
    expect(await list()).toBeNull();
    expect(await call('outline')).toBe(tidy(`
      #chapter One
        p text
        #scene
          p`));

    await trigger();
    await page.locator('.kelto-choice', { hasText: 'Next chapter' }).click();
    await settle();
    expect(await list()).toBeNull();
    expect(await call('outline')).toBe(tidy(`
      #chapter One
        p text
      #chapter
        p`));
  });
});
