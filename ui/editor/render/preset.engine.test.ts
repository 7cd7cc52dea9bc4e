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
