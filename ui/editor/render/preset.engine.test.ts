// A full-preset editor in its root component, in Chromium: rendering every
// block type, typing with marks, lists, toggles and reduced motion.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../testing/engine';

let h: Harness;
let page: Page;

const call = <T = unknown>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as any).keltoPreset[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>;
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

beforeAll(async () => {
  h = await openHarness(join(import.meta.dirname, '../testing/preset'));
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

describe('rendering', () => {
  it('renders every block type through its component', async () => {
    await call('setup', [
      { type: 'heading', text: 'Title', props: { level: 2 } },
      'A paragraph',
      { type: 'dialogue', text: 'Who goes there?' },
      { type: 'blockquote', text: 'Quoted' },
      { type: 'divider' },
      { type: 'code', text: 'let x = 1;', props: { language: 'javascript' } },
      { type: 'callout', text: 'Careful', props: { variant: 'warning' } },
      { type: 'toggle', text: 'More', children: ['Inside'] },
      { type: 'list', props: { listType: 'ordered', start: 3 }, children: [{ type: 'list-item', text: 'three' }, { type: 'list-item', text: 'four' }] },
      { type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', text: 'done', props: { checked: true } }] },
    ]);
    const shape = await page.evaluate(() => {
      const root = document.querySelector('[data-kelto-root]')!;
      return {
        h2: root.querySelector('h2.kelto-heading')?.textContent,
        p: root.querySelector('.kelto-paragraph')?.textContent,
        dialogue: root.querySelector('.kelto-dialogue')?.textContent,
        dash: getComputedStyle(root.querySelector('.kelto-dialogue')!, '::after').content,
        quote: root.querySelector('blockquote.kelto-blockquote')?.textContent,
        hr: !!root.querySelector('hr.kelto-divider[data-kelto-inert]'),
        code: root.querySelector('pre.kelto-code code')?.textContent,
        lang: (root.querySelector('select.kelto-code-lang') as HTMLSelectElement).value,
        callout: root.querySelector('aside.kelto-callout.callout-warning .kelto-callout-body')?.textContent,
        toggle: root.querySelector('.kelto-toggle .kelto-toggle-body .kelto-paragraph')?.textContent,
        ol: root.querySelector('ol.kelto-list')?.getAttribute('start'),
        items: [...root.querySelectorAll('ol .item-content')].map((e) => e.textContent),
        todo: root.querySelector('ul.kelto-list.todo .kelto-todo-check')?.getAttribute('aria-pressed'),
        checked: root.querySelector('ul.todo .item-content')?.classList.contains('checked'),
        white: getComputedStyle(root).whiteSpace,
      };
    });
    expect(shape).toEqual({
      h2: 'Title',
      p: 'A paragraph',
      dialogue: 'Who goes there?',
      dash: '"–"',
      quote: 'Quoted',
      hr: true,
      code: 'let x = 1;',
      lang: 'javascript',
      callout: 'Careful',
      toggle: 'Inside',
      ol: '3',
      items: ['three', 'four'],
      todo: 'true',
      checked: true,
      white: 'pre-wrap',
    });
  });
});

describe('typing', () => {
  it('types with marks: Mod-b at a caret, edges stay plain, inside continues', async () => {
    await call('setup', ['Hello']);
    await call('select', 0, 5);
    await page.keyboard.press('Control+b');
    await page.keyboard.type(' bold');
    await settle();
    expect(await call('delta', 0)).toEqual([{ insert: 'Hello' }, { insert: ' bold', attributes: { bold: true } }]);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.type('!');
    await settle();
    expect(await call('delta', 0)).toEqual([{ insert: 'Hello' }, { insert: ' bold', attributes: { bold: true } }, { insert: '!' }]);
    await call('select', 0, 7);
    await page.keyboard.type('x');
    await settle();
    expect(await call('delta', 0)).toEqual([{ insert: 'Hello' }, { insert: ' bxold', attributes: { bold: true } }, { insert: '!' }]);
    expect(await page.evaluate(() => document.querySelector('.kelto-bold')?.textContent)).toBe(' bxold');
  });
});

describe('typed shortcuts and Enter', () => {
  it('turns typed markers into blocks, each undoable back to the characters', async () => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await page.keyboard.type('## Title');
    await settle();
    expect(await call('outline')).toEqual([{ heading: 'Title' }]);
    await page.keyboard.press('Enter');
    await page.keyboard.type('- one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    await settle();
    expect(await call('outline')).toEqual([{ heading: 'Title' }, { 'list:bullet': [{ 'list-item': 'one', children: [] }, { 'list-item': 'two', children: [] }] }]);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('-- Hello');
    await settle();
    expect((await call<unknown[]>('outline'))[2]).toEqual({ dialogue: 'Hello' });
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('---');
    await page.keyboard.press('Space');
    await settle();
    expect((await call<unknown[]>('outline')).slice(3)).toEqual(['divider', { paragraph: '' }]);
    await page.keyboard.type('a -- b');
    await settle();
    expect((await call<unknown[]>('outline'))[4]).toEqual({ paragraph: 'a — b' });
    await page.keyboard.press('Control+z');
    await settle();
    expect((await call<unknown[]>('outline'))[4]).not.toEqual({ paragraph: 'a — b' });
  });

  it('undo of a list shortcut gives back the typed marker with the caret after it', async () => {
    await call('setup', ['']);
    await call('select', 0, 0);
    await page.keyboard.type('1. ');
    await settle();
    expect(await call('outline')).toEqual([{ 'list:ordered': [{ 'list-item': '', children: [] }] }]);
    await page.keyboard.press('Control+z');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: '1. ' }]);
    expect(await call('selection')).toEqual({ anchor: [0, 3], focus: [0, 3] });
  });

  it('Enter at the start, middle and end of a heading', async () => {
    await call('setup', [{ type: 'heading', text: 'Heading', props: { level: 2 } }]);
    await call('select', 0, 0);
    await page.keyboard.press('Enter');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: '' }, { heading: 'Heading' }]);
    await call('select', 1, 4);
    await page.keyboard.press('Enter');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: '' }, { heading: 'Head' }, { heading: 'ing' }]);
    expect(await page.evaluate(() => document.querySelectorAll('h2.kelto-heading').length)).toBe(2);
    await call('select', 2, 3);
    await page.keyboard.press('Enter');
    await page.keyboard.type('after');
    await settle();
    expect((await call<unknown[]>('outline'))[3]).toEqual({ paragraph: 'after' });
  });
});

describe('lists', () => {
  const three = () =>
    call('setup', [{ type: 'list', props: { listType: 'ordered' }, children: ['a', 'b', 'c'].map((t) => ({ type: 'list-item', text: t })) }]);

  it('Tab nests an item under the previous one, Shift-Tab brings it back, Tab on the first does nothing', async () => {
    await three();
    await call('select', 0, 0);
    await page.keyboard.press('Tab');
    await settle();
    expect(await call('markdown')).toBe('1. a\n2. b\n3. c');
    await call('select', 1, 1);
    await page.keyboard.press('Tab');
    await settle();
    expect(await call('markdown')).toBe('1. a\n   1. b\n2. c');
    expect(await call('selection')).toEqual({ anchor: [1, 1], focus: [1, 1] });
    await page.keyboard.press('Shift+Tab');
    await settle();
    expect(await call('markdown')).toBe('1. a\n2. b\n3. c');
  });

  it('Backspace at the start of the middle item leaves the list, the rest keeps its numbers', async () => {
    await three();
    await call('select', 1, 0);
    await page.keyboard.press('Backspace');
    await settle();
    expect(await call('outline')).toEqual([
      { 'list:ordered': [{ 'list-item': 'a', children: [] }] },
      { paragraph: 'b' },
      { 'list:ordered': [{ 'list-item': 'c', children: [] }] },
    ]);
    expect(await call('markdown')).toBe('1. a\n\nb\n\n3. c');
    expect(await page.evaluate(() => document.querySelectorAll('ol.kelto-list')[1]?.getAttribute('start'))).toBe('3');
  });

  it('Enter in an empty item leaves the list; a to-do check toggles with the mouse', async () => {
    await call('setup', [{ type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', text: 'task', props: { checked: false } }] }]);
    await call('select', 0, 4);
    await page.keyboard.press('Enter');
    await settle();
    await page.keyboard.press('Enter');
    await page.keyboard.type('after');
    await settle();
    expect(await call('outline')).toEqual([{ 'list:todo': [{ 'list-item': 'task', children: [] }] }, { paragraph: 'after' }]);
    await page.click('.kelto-todo-check');
    await settle();
    expect(await call('markdown')).toBe('- [x] task\n\nafter');
  });
});

describe('toggle', () => {
  it('collapses and expands with its arrow, hiding its body', async () => {
    await call('setup', [{ type: 'toggle', text: 'Summary', children: ['Hidden text'] }, 'After']);
    expect(await page.evaluate(() => !!document.querySelector('.kelto-toggle-body'))).toBe(true);
    await page.click('.kelto-toggle-arrow');
    await settle();
    const collapsed = await page.evaluate(() => ({
      body: !!document.querySelector('.kelto-toggle-body'),
      cls: document.querySelector('.kelto-toggle')!.classList.contains('collapsed'),
      arrow: document.querySelector('.kelto-toggle-arrow')!.textContent,
      expanded: document.querySelector('.kelto-toggle-arrow')!.getAttribute('aria-expanded'),
    }));
    expect(collapsed).toEqual({ body: false, cls: true, arrow: '▸', expanded: 'false' });
    expect(await call('markdown')).toBe('<details>\n<summary>Summary</summary>\n\nHidden text\n\n</details>\n\nAfter');
    await page.click('.kelto-toggle-arrow');
    await settle();
    expect(await page.evaluate(() => document.querySelector('.kelto-toggle-body')?.textContent)).toBe('Hidden text');
  });

  it('Backspace at the start of the summary dissolves it into a paragraph and its children', async () => {
    await call('setup', [{ type: 'toggle', text: 'Summary', children: ['one', 'two'] }]);
    await call('select', 0, 0);
    await page.keyboard.press('Backspace');
    await settle();
    expect(await call('outline')).toEqual([{ paragraph: 'Summary' }, { paragraph: 'one' }, { paragraph: 'two' }]);
  });
});

describe('root', () => {
  it('carries its attributes and follows read-only', async () => {
    await call('setup', ['x'], { spellcheck: false, lang: 'fr' });
    const attrs = await call<Record<string, string>>('rootAttributes');
    expect(attrs).toMatchObject({ contenteditable: 'true', class: 'kelto-editor', 'aria-label': 'Manuscript', spellcheck: 'false', lang: 'fr', 'data-gramm': 'false', translate: 'no', 'data-kelto-root': 'true' });
    expect(attrs['aria-description']).toBe('Press Escape then Tab to leave the editor');
    await call('readonly', true);
    expect(await call('rootAttributes')).toMatchObject({ contenteditable: 'false', role: 'document', 'data-kelto-readonly': '' });
  });

  it('shows an unknown block type as a warning box', async () => {
    await call('setup', ['before', { type: 'mystery' }, 'after']);
    expect(await page.evaluate(() => document.querySelector('[data-kelto-root] strong')?.parentElement?.textContent)).toBe('⚠️ Unknown block type: mystery');
  });

  it('renders in chunks from 500 top-level blocks and back below 250', async () => {
    await call('setup', Array.from({ length: 500 }, (_, i) => `p${i}`));
    expect(await call('chunked')).toBe(true);
    const chunks = await page.evaluate(() => [...document.querySelectorAll('.kelto-chunk')].map((c) => Number((c as HTMLElement).style.getPropertyValue('--kt-chunk-blocks'))));
    expect(chunks.reduce((a, b) => a + b, 0)).toBe(500);
    await page.evaluate(() => {
      const k = (window as any).editor;
      const roots = k.tree.roots();
      for (const n of roots.slice(300)) k.tree.delete(n.id);
      return k.commit();
    });
    expect(await call('chunked')).toBe(true);
    await page.evaluate(() => {
      const k = (window as any).editor;
      for (const n of k.tree.roots().slice(249)) k.tree.delete(n.id);
      return k.commit();
    });
    expect(await call('chunked')).toBe(false);
    expect(await page.evaluate(() => document.querySelectorAll('.kelto-chunk').length)).toBe(0);
  });

  it('honours reduced motion: no transition on pending-command outlines', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await call('setup', ['x']);
    const reduced = await page.evaluate(() => {
      const p = document.querySelector('.kelto-paragraph') as HTMLElement;
      p.setAttribute('data-command-target', 'hold');
      return getComputedStyle(p).transitionDuration;
    });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    const normal = await page.evaluate(() => getComputedStyle(document.querySelector('.kelto-paragraph')!).transitionDuration);
    expect(reduced).toBe('0s');
    expect(normal).toBe('0.1s');
  });
});

describe('block keys', () => {
  const keys = async (...list: string[]) => {
    for (const k of list) {
      if (k.length === 1 || k.startsWith('type:')) await page.keyboard.type(k.startsWith('type:') ? k.slice(5) : k);
      else await page.keyboard.press(k);
    }
    await settle();
  };
  const cases: { name: string; blocks: unknown[]; at: [number, number] | [number, number, number, number]; keys: string[]; want: unknown[] }[] = [
    { name: 'code: Enter keeps the indentation of the line', blocks: [{ type: 'code', text: '    x' }], at: [0, 5], keys: ['Enter', 'type:y'], want: [{ code: '    x\n    y' }] },
    { name: 'code: Shift-Tab takes a tab away keeping the caret, Tab inserts two spaces', blocks: [{ type: 'code', text: '\tz' }], at: [0, 2], keys: ['Shift+Tab', 'Tab'], want: [{ code: 'z  ' }] },
    { name: 'code: Tab over two lines indents both', blocks: [{ type: 'code', text: 'a\nb' }], at: [0, 0, 0, 3], keys: ['Tab'], want: [{ code: '  a\n  b' }] },
    { name: 'code: Backspace at the start makes a paragraph', blocks: [{ type: 'code', text: 'x', props: { language: 'go' } }], at: [0, 0], keys: ['Backspace'], want: [{ paragraph: 'x' }] },
    { name: 'callout: Enter inserts a line break', blocks: [{ type: 'callout', text: 'ab' }], at: [0, 1], keys: ['Enter'], want: [{ callout: 'a\nb' }] },
    { name: 'callout: Backspace at the start of a non-empty one does nothing', blocks: ['p', { type: 'callout', text: 'ab' }], at: [1, 0], keys: ['Backspace'], want: [{ paragraph: 'p' }, { callout: 'ab' }] },
    { name: 'callout: Backspace in an empty one makes a paragraph', blocks: [{ type: 'callout' }], at: [0, 0], keys: ['Backspace'], want: [{ paragraph: '' }] },
    { name: 'quote: Enter in the middle continues as a paragraph', blocks: [{ type: 'blockquote', text: 'ab' }], at: [0, 1], keys: ['Enter'], want: [{ blockquote: 'a' }, { paragraph: 'b' }] },
    { name: 'quote: Backspace at the start makes a paragraph', blocks: [{ type: 'blockquote', text: 'ab' }], at: [0, 0], keys: ['Backspace'], want: [{ paragraph: 'ab' }] },
    { name: 'quote: typed "> " makes a quote', blocks: ['x'], at: [0, 0], keys: ['type:> '], want: [{ blockquote: 'x' }] },
    { name: 'dialogue: Enter in an empty line makes a paragraph', blocks: [{ type: 'dialogue' }], at: [0, 0], keys: ['Enter'], want: [{ paragraph: '' }] },
    { name: 'dialogue: Enter in the middle starts a new line of dialogue', blocks: [{ type: 'dialogue', text: 'ab' }], at: [0, 1], keys: ['Enter'], want: [{ dialogue: 'a' }, { dialogue: 'b' }] },
    { name: 'divider: Backspace after a divider removes it', blocks: ['a', { type: 'divider' }, 'b'], at: [1, 0], keys: ['Backspace'], want: [{ paragraph: 'a' }, { paragraph: 'b' }] },
    { name: 'callout: typed "! " makes a callout', blocks: [''], at: [0, 0], keys: ['type:! hi'], want: [{ callout: 'hi' }] },
    { name: 'code: three backticks and a language, then Enter', blocks: [''], at: [0, 0], keys: ['type:```ts', 'Enter', 'type:x'], want: [{ code: 'x' }] },
    {
      name: 'toggle: Enter in the summary puts the rest into its first child',
      blocks: [{ type: 'toggle', text: 'Sumrest', children: ['kid'] }],
      at: [0, 3],
      keys: ['Enter'],
      want: [{ toggle: 'Sum', children: [{ paragraph: 'rest' }, { paragraph: 'kid' }] }],
    },
    {
      name: 'toggle: Enter in an empty last child moves it out',
      blocks: [{ type: 'toggle', text: 'S', children: ['kid'] }],
      at: [1, 3],
      keys: ['Enter', 'Enter', 'type:out'],
      want: [{ toggle: 'S', children: [{ paragraph: 'kid' }] }, { paragraph: 'out' }],
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      await call('setup', c.blocks);
      await call('select', ...c.at);
      await keys(...c.keys);
      expect(await call('outline')).toEqual(c.want);
    });
  }

  it('Mod-Enter checks and unchecks a to-do item; list:convert turns a paragraph into a list', async () => {
    await call('setup', [{ type: 'list', props: { listType: 'todo' }, children: [{ type: 'list-item', text: 'a', props: { checked: false } }] }, 'p']);
    await call('select', 0, 1);
    await page.keyboard.press('Control+Enter');
    await settle();
    expect(await call('markdown')).toBe('- [x] a\n\np');
    await page.keyboard.press('Control+Enter');
    await settle();
    expect(await call('markdown')).toBe('- [ ] a\n\np');
    await call('select', 1, 1);
    await call('exec', 'list:convert', { listType: 'ordered' });
    await settle();
    expect(await call('markdown')).toBe('- [ ] a\n\n1. p');
  });

  it('Mod-b over a selection makes it bold, and again removes it', async () => {
    await call('setup', ['Hello world']);
    await call('select', 0, 0, 0, 5);
    await page.keyboard.press('Control+b');
    await settle();
    expect(await call('delta', 0)).toEqual([{ insert: 'Hello', attributes: { bold: true } }, { insert: ' world' }]);
    expect(await call('selection')).toEqual({ anchor: [0, 0], focus: [0, 5] });
    await page.keyboard.press('Control+b');
    await settle();
    expect(await call('delta', 0)).toEqual([{ insert: 'Hello world' }]);
  });
});

describe('stylesheet', () => {
  it('indents paragraphs except the first and those after a heading or divider, across chunks too', async () => {
    const specs: unknown[] = [];
    for (let i = 0; i < 600; i++) specs.push(i % 50 === 0 ? { type: 'heading', text: `H${i}` } : `p${i}`);
    await call('setup', specs);
    const indents = await page.evaluate(() => {
      document.documentElement.style.setProperty('--kt-paragraph-indent', '2em');
      const paras = [...document.querySelectorAll('.kelto-editor > .kelto-chunk > *')];
      const wrong: string[] = [];
      paras.forEach((el, i) => {
        if (!el.classList.contains('kelto-paragraph')) return;
        const prev = paras[i - 1];
        const want = i === 0 || prev?.classList.contains('kelto-heading') || prev?.classList.contains('kelto-divider') ? '0px' : '32px';
        if (getComputedStyle(el).textIndent !== want) wrong.push(`${el.textContent}: ${getComputedStyle(el).textIndent}`);
      });
      return { chunks: document.querySelectorAll('.kelto-chunk').length, wrong };
    });
    expect(indents.chunks).toBeGreaterThan(1);
    expect(indents.wrong).toEqual([]);
  });

  it('a dash set by the page wins over the configured one', async () => {
    await call('setup', [{ type: 'dialogue', text: 'Hi' }]);
    const dash = await page.evaluate(() => {
      document.documentElement.style.setProperty('--kt-dialogue-dash', '"—"');
      return getComputedStyle(document.querySelector('.kelto-dialogue')!, '::after').content;
    });
    expect(dash).toBe('"—"');
  });
});

describe('placeholders and nested roots', () => {
  it('shows the placeholder only in the empty block holding the caret', async () => {
    await call('setup', ['', { type: 'heading', props: { level: 3 } }]);
    await call('select', 0, 0);
    await settle();
    const read = () => page.evaluate(() => [...document.querySelectorAll('[data-block-id]')].map((e) => e.getAttribute('data-placeholder')));
    expect(await read()).toEqual(['Start writing...', null]);
    await call('select', 1, 0);
    await settle();
    expect(await read()).toEqual([null, 'Heading 3']);
    await page.keyboard.type('x');
    await settle();
    expect(await read()).toEqual([null, null]);
  });

  it('a keydown inside a nested editor root is not handled by the outer engine', async () => {
    await call('setup', ['outer']);
    const handled = await page.evaluate(() => {
      const k = (window as any).editor;
      let calls = 0;
      const original = k.handle.bind(k);
      k.handle = (e: Event) => {
        if (e.type === 'keydown') calls++;
        original(e);
      };
      const nested = document.createElement('div');
      nested.setAttribute('data-kelto-root', 'true');
      nested.setAttribute('data-kelto-ui', '');
      const inner = document.createElement('span');
      nested.append(inner);
      document.querySelector('[data-kelto-root]')!.append(nested);
      inner.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
      document.querySelector('.kelto-paragraph')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', bubbles: true }));
      nested.remove();
      return calls;
    });
    expect(handled).toBe(1);
  });
});

describe('long documents', () => {
  const bold = (i: number) => ({ type: 'paragraph', text: [{ insert: `p${i} ` }, { insert: 'bold', attributes: { bold: true } }] });
  const book = (n: number, at: Record<number, unknown> = {}) => Array.from({ length: n }, (_, i) => at[i] ?? bold(i));

  it('makes far chunks as they come near the view or when a block of theirs is asked for, and all of them before printing', async () => {
    await call('setup', book(1500, { 1200: { type: 'toggle', text: 'More', children: ['Inside'] } }));
    // Each paragraph drawn, with a star when its mark is drawn too.
    const drawn = () => page.evaluate(() => [...document.querySelectorAll('.kelto-paragraph')].map((p) => p.textContent + (p.querySelector('.kelto-bold') ? '*' : '')));
    const first = await drawn();
    expect(first[0]).toBe('p0 bold*');
    expect(first.length).toBeLessThan(1500);
    expect(first).not.toContain('p1499 bold*');
    // The editor asks for a far block's element: its chunk is made at once.
    const asked = await page.evaluate(() => {
      const el = (window as any).editor.children[900].element as HTMLElement | null;
      return el?.isConnected ? el.textContent + (el.querySelector('.kelto-bold') ? '*' : '') : null;
    });
    expect(asked).toBe('p900 bold*');
    // A block inside a far container: the chunk holding the container is made.
    const inside = await page.evaluate(() => ((window as any).editor.children[1200].children[0].element as HTMLElement | null)?.isConnected ?? false);
    expect(inside).toBe(true);
    await page.waitForFunction(() => {
      // To the end of the book, again at each look: the heights drawn replace the estimated ones.
      document.querySelector('.kelto-editor > .kelto-chunk:last-child')!.scrollIntoView({ block: 'end' });
      return [...document.querySelectorAll('.kelto-paragraph')].some((p) => p.textContent === 'p1499 bold' && p.querySelector('.kelto-bold'));
    }, undefined, { polling: 100 });
    expect(await drawn()).toContain('p1499 bold*');
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    const all = await drawn();
    expect(all).toHaveLength(1500);
    expect(all.filter((p) => !p.endsWith('*'))).toEqual(['Inside']);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  });

  it('never has far chunks on the page: they are neither drawn nor made, and leave again as the view leaves them', async () => {
    await call('setup', book(1500, { 1300: { type: 'region', text: 'Far region', children: ['Inside the region'] } }));
    await page.evaluate(() => window.scrollTo(0, 0));
    expect(await call('reopen')).toBe(1500);
    await settle();
    const onPage = async (texts: string[]) => Promise.all(texts.map((t) => call<boolean>('onPage', t)));
    expect(await call<number>('made')).toBeLessThan(1000);
    expect(await onPage(['p1499 bold', 'Far region', 'Inside the region', 'p800 bold'])).toEqual([false, false, false, false]);
    // A block inside a far region, asked for: its region and its chunk are drawn, nothing else.
    const inside = await page.evaluate(() => ((window as any).editor.children[1300].children[0].element as HTMLElement | null)?.isConnected ?? false);
    expect(inside).toBe(true);
    expect(await call('onPage', 'p800 bold')).toBe(false);
    // At the end of the book the first chunks have left the page.
    await page.waitForFunction(() => {
      // To the end of the book, again at each look: the heights drawn replace the estimated ones.
      document.querySelector('.kelto-editor > .kelto-chunk:last-child')!.scrollIntoView({ block: 'end' });
      const text = document.querySelector('.kelto-editor')!.textContent!;
      return text.includes('p1499 bold') && !text.includes('p0 bold');
    }, undefined, { polling: 100 });
    expect(await onPage(['p1499 bold', 'p0 bold', 'p300 bold', 'p600 bold'])).toEqual([true, false, false, false]);
    // And come back with the view, marks and all.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForFunction(() => !!document.querySelector('.kelto-paragraph .kelto-bold') && document.querySelector('.kelto-paragraph')!.textContent === 'p0 bold');
    const top = await page.evaluate(() => [...document.querySelectorAll('.kelto-paragraph')].slice(0, 2).map((p) => p.textContent + (p.querySelector('.kelto-bold') ? '*' : '')));
    expect(top).toEqual(['p0 bold*', 'p1 bold*']);
  });

  it('reads the types of what it draws alone, and draws far chapters as they near the view, not a run of them at once', async () => {
    const chapters: Record<number, unknown> = {};
    for (let i = 1200; i < 1300; i++) chapters[i] = { type: 'region', text: `Chapter ${i}`, children: Array.from({ length: 30 }, (_, j) => `c${i}.${j}`) };
    await call('setup', book(1500, chapters));
    await page.evaluate(() => window.scrollTo(0, 0));
    await call('reopen');
    await settle();
    // The opening read the types of the blocks it drew, not those of the 1,500 top-level nodes.
    const known = await page.evaluate(() => {
      const index = (window as any).editor.index;
      return index.knownChildIds('').filter((id: string) => index.knownType(id) !== undefined).length;
    });
    expect(known).toBeLessThan(300);
    // The chapters were cut into runs of 32 before their types were known: the first of the
    // longest such run of chapters, brought into view, draws the chapters near the view alone.
    const { at, run } = await page.evaluate(() => {
      const ids: string[] = (window as any).editor.index.knownChildIds('');
      const fnv = (id: string) => {
        let hash = 2166136261;
        for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 16777619) >>> 0;
        return hash;
      };
      let best = { at: 1200, run: 0 };
      for (let i = 1200, start = 1200; i <= 1300; i++) {
        if (i === 1300 || (i > start && fnv(ids[i]) % 32 === 0)) {
          if (i - start > best.run) best = { at: start, run: i - start };
          start = i;
        }
      }
      return best;
    });
    await page.evaluate((i) => ((window as any).editor.children[i].element as HTMLElement).scrollIntoView({ block: 'start' }), at);
    const titles = () => page.evaluate(() => [...document.querySelectorAll('.kelto-region-title')].map((t) => t.textContent));
    await page.waitForFunction((i) => [...document.querySelectorAll('.kelto-paragraph')].some((p) => p.textContent === `c${i}.0`), at);
    await settle();
    await settle();
    const drawn = await titles();
    expect(drawn).toContain(`Chapter ${at}`);
    expect(drawn.length, `a run of ${run} chapters`).toBeLessThan(10);
    await page.evaluate(() => window.scrollTo(0, 0));
  });

  it('draws first only a screenful around the block it opens at; the rest comes in later turns without moving the caret', async () => {
    // One-line paragraphs, shorter than a paragraph is expected to be: the first screenful
    // drawn above the caret does not reach the top of the view, where the rest then arrives.
    const words = ' lorem ipsum';
    await call('setup', Array.from({ length: 1500 }, (_, i) => `p${i}${words}`));
    const at = 700;
    const first = await page.evaluate((show) => {
      const api = (window as any).keltoPreset;
      api.reopen(show);
      // Before any frame: what the first one will show.
      const drawn = [...document.querySelectorAll('.kelto-paragraph')].map((p) => Number(p.textContent!.split(' ')[0].slice(1)));
      // As the opening does: the caret in its block, the block in the middle of the view.
      const block = (window as any).editor.children[show];
      (document.querySelector('[data-kelto-root]') as HTMLElement).focus({ preventScroll: true });
      (window as any).editor.caret.place(block, 3);
      block.element.scrollIntoView({ block: 'center' });
      // Where each frame paints it: read once the frame has laid the page out (a resize
      // observer's callback, observing it anew each frame brings one), before its paint.
      const tops: number[] = [];
      const painted = new ResizeObserver(() => {
        if (block.element?.isConnected) tops.push(block.element.getBoundingClientRect().top);
      });
      const look = () => {
        if (!block.element?.isConnected) return;
        painted.disconnect();
        painted.observe(block.element);
        requestAnimationFrame(look);
      };
      look();
      (window as any).caretTops = tops;
      return { drawn, view: innerHeight, made: api.made() };
    }, at);
    // A run of blocks around the caret's, a few each way, nothing else.
    expect(first.drawn).toContain(at);
    expect(first.drawn).toEqual(first.drawn.map((_, i) => first.drawn[0] + i));
    expect(first.drawn[0]).toBeLessThan(at);
    expect(first.drawn[first.drawn.length - 1]).toBeGreaterThan(at);
    expect(first.drawn.length, `${first.drawn.length} blocks, view ${first.view} px`).toBeLessThan(40);
    // The rest comes as it nears the view, in the turns after the first frame.
    await page.waitForFunction((i) => {
      const text = document.querySelector('.kelto-editor')!.textContent!;
      return text.includes(`p${i - 25} `) && text.includes(`p${i + 25} `);
    }, at);
    await settle();
    const tops = await page.evaluate(() => (window as any).caretTops as number[]);
    expect(tops.length).toBeGreaterThan(2);
    expect(Math.max(...tops.map((t) => Math.abs(t - tops[0]))), `tops ${tops.join(', ')}`).toBeLessThan(1);
    expect(await call('selection')).toEqual({ anchor: [at, 3], focus: [at, 3] });
    // An edit after it: the list is drawn again in order, the cut runs with it.
    await call('select', at, `p${at}${words}`.length);
    await page.keyboard.press('Enter');
    await page.keyboard.type('new');
    await settle();
    const order = await page.evaluate(() => [...document.querySelectorAll('.kelto-paragraph')].map((p) => p.textContent!.split(' ')[0]));
    const i = order.indexOf('new');
    expect(order.slice(i - 1, i + 2)).toEqual([`p${at}`, 'new', `p${at + 1}`]);
    const numbers = order.filter((t) => t !== 'new').map((t) => Number(t.slice(1)));
    expect(numbers).toEqual(numbers.map((_, k) => numbers[0] + k));
  });

  it('opening at the last block, or at the first, draws a screen of text beside it in the first frame', async () => {
    // Paragraphs of twenty words in a column where each takes two lines: a little less than they are expected to take.
    const sentence = Array.from({ length: 20 }, (_, i) => ['the', 'wind', 'turned', 'over', 'moor'][i % 5]).join(' ');
    const count = 1500;
    await call('setup', Array.from({ length: count }, (_, i) => `p${i} ${sentence}`));
    for (const show of [count - 1, 0]) {
      const first = await page.evaluate((at) => {
        document.getElementById('editor')!.style.width = '36em';
        (window as any).keltoPreset.reopen(at);
        // Before any frame: the drawn blocks laid out as the first frame shows them.
        const drawn = [...document.querySelectorAll('.kelto-paragraph')] as HTMLElement[];
        const height = drawn.length ? drawn[drawn.length - 1].getBoundingClientRect().bottom - drawn[0].getBoundingClientRect().top : 0;
        document.getElementById('editor')!.style.width = '';
        return { blocks: drawn.map((p) => Number(p.textContent!.split(' ')[0].slice(1))), height, view: innerHeight, each: drawn[0]?.getBoundingClientRect().height };
      }, show);
      expect(first.blocks, `opening at ${show}`).toContain(show);
      expect(first.height, `opening at ${show}: ${first.blocks.length} blocks of ${first.each} px drawn`).toBeGreaterThan(first.view);
    }
  });

  it('stands the far chunks on each side of where it opens as one element each, and opens the part the view jumps to', async () => {
    await call('setup', book(3000));
    const opened = await page.evaluate(() => {
      (window as any).keltoPreset.reopen(2000);
      // Before any frame: what the first one lays out.
      const root = document.querySelector('.kelto-editor')!;
      const children = [...root.children] as HTMLElement[];
      return {
        rows: children.filter((c) => c.classList.contains('kelto-spacer')).length,
        chunks: children.filter((c) => !c.classList.contains('kelto-spacer')).length,
        blocks: children.reduce((n, c) => n + Number(c.style.getPropertyValue('--kt-chunk-blocks')), 0),
      };
    });
    // The whole book stands there: the chunks around where it opens, one row of far chunks before them and one after.
    expect(opened.blocks).toBe(3000);
    expect(opened.rows).toBe(2);
    expect(opened.chunks, 'chunks on the page').toBeLessThan(10);
    // An edit at the caret draws the list again: the far rows stay as they were.
    // (Drawing every far chunk again as a chunk of its own would put about 50 on the page.)
    await settle();
    await call('select', 2000, 'p2000 bold'.length);
    await page.keyboard.press('Enter');
    await page.keyboard.type('new');
    await settle();
    expect(await page.evaluate(() => document.querySelector('.kelto-editor')!.children.length)).toBeLessThan(15);
    expect(await page.evaluate(() => [...document.querySelectorAll('.kelto-editor > *')].reduce((n, c) => n + Number((c as HTMLElement).style.getPropertyValue('--kt-chunk-blocks')), 0))).toBe(3001);
    // A jump into the middle of the row before: the chunks there come, not the row whole.
    await page.evaluate(() => {
      const row = document.querySelector('.kelto-editor > .kelto-spacer')!.getBoundingClientRect();
      window.scrollTo(0, scrollY + row.top + row.height / 2);
    });
    const inView = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.kelto-paragraph')]
          .filter((p) => p.getBoundingClientRect().bottom > 0 && p.getBoundingClientRect().top < innerHeight)
          .map((p) => Number(p.textContent!.split(' ')[0].slice(1))),
      );
    await page.waitForFunction(() => [...document.querySelectorAll('.kelto-paragraph')].some((p) => p.getBoundingClientRect().top >= 0 && p.getBoundingClientRect().top < innerHeight));
    await settle();
    const seen = await inView();
    expect(Math.min(...seen)).toBeGreaterThan(300);
    expect(Math.max(...seen)).toBeLessThan(1700);
    expect(await page.evaluate(() => document.querySelector('.kelto-editor')!.children.length)).toBeLessThan(20);
    expect(await Promise.all(['p0 bold', 'p2999 bold'].map((t) => call<boolean>('onPage', t)))).toEqual([false, false]);
    await page.evaluate(() => window.scrollTo(0, 0));
  });

  it('selects all and copies the whole book, far chunks included, without drawing them', async () => {
    await call('setup', book(1500));
    await call('reopen');
    await settle();
    await call('select', 0, 1);
    await page.keyboard.press('Control+a');
    await settle();
    expect(await call('onPage', 'p750 bold')).toBe(false);
    const forms = await call<Record<string, string>>('copy');
    const lines = forms['text/plain'].split(/\n+/).filter(Boolean);
    expect(lines).toHaveLength(1500);
    expect([lines[0], lines[750], lines[1499]]).toEqual(['p0 **bold**', 'p750 **bold**', 'p1499 **bold**']);
    expect(forms['text/html']).toContain('p1499 <');
    expect(await call('onPage', 'p750 bold')).toBe(false);
    expect(await call('selection')).toEqual({ anchor: [0, 0], focus: [1499, 'p1499 bold'.length] });
  });

  it('finds blocks across far chunks, forward and backward, without drawing them', async () => {
    await call('setup', book(1500));
    await call('reopen');
    await settle();
    expect(await call('find', 'p1499 bold')).toEqual({ text: 'p1499 bold', drawn: false });
    expect(await call('find', 'p700 bold', true)).toEqual({ text: 'p700 bold', drawn: false });
    expect(await call('find', 'nowhere')).toBeNull();
  });
});
