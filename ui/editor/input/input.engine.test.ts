// Typing, Enter, Backspace, selections, undo and composition in Chromium, on the page's clock.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../testing/engine';

let h: Harness;
let page: Page;

type Spec = string | { type: string; text?: string; children?: Spec[] };
const setup = (specs: Spec[], options: Record<string, unknown> = {}) =>
  page.evaluate(([s, o]) => (window as any).keltoHarness.setup(s, o), [specs, options] as const);
const outline = () => page.evaluate(() => (window as any).keltoHarness.outline());
const selection = () => page.evaluate(() => (window as any).keltoHarness.selection());
const select = (a: number, ao: number, f = a, fo = ao) =>
  page.evaluate(([a, ao, f, fo]) => (window as any).keltoHarness.select(a, ao, f, fo), [a, ao, f, fo] as const);
const domText = () => page.evaluate(() => (window as any).keltoHarness.domText());
// The page clock stands still: undo steps merge and key repairs apply as on any
// machine, however loaded; time moves only as settle() moves it.
const settle = () => h.settle();

beforeAll(async () => {
  h = await openHarness(undefined, { clock: true });
  page = h.page;
});
afterAll(async () => {
  await h?.close();
});

describe('typing and block edges', () => {
  beforeEach(async () => {
    await setup(['Hello', 'World']);
  });

  it('types through the editor: the document and the page agree', async () => {
    await select(0, 5);
    await page.keyboard.type(' there');
    await settle();
    expect(await outline()).toEqual(['Hello there', 'World']);
    expect(await domText()).toEqual(['Hello there', 'World']);
    expect(await selection()).toEqual({ anchor: [0, 11], focus: [0, 11] });
  });

  it('Enter splits a block and Backspace at its start joins it back', async () => {
    await select(0, 2);
    await page.keyboard.press('Enter');
    await settle();
    expect(await outline()).toEqual(['He', 'llo', 'World']);
    expect(await selection()).toEqual({ anchor: [1, 0], focus: [1, 0] });
    await page.keyboard.type('y');
    await settle();
    expect(await outline()).toEqual(['He', 'yllo', 'World']);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Backspace');
    await settle();
    expect(await outline()).toEqual(['Heyllo', 'World']);
    expect(await selection()).toEqual({ anchor: [0, 2], focus: [0, 2] });
    await select(0, 6);
    await page.keyboard.press('Delete');
    await settle();
    expect(await outline()).toEqual(['HeylloWorld']);
  });

  it('typing over a selection spanning two blocks leaves head, letter and tail', async () => {
    await select(0, 2, 1, 3);
    expect(await page.evaluate(() => (window as any).keltoHarness.selectedBlocks())).toEqual(['Hello', 'World']);
    await page.keyboard.type('X');
    await settle();
    expect(await outline()).toEqual(['HeXld']);
    expect(await selection()).toEqual({ anchor: [0, 3], focus: [0, 3] });
    expect(await page.evaluate(() => (window as any).keltoHarness.selectedBlocks())).toEqual(['HeXld']);
  });

  it('Backspace over a range into a section joins the texts and lifts what followed', async () => {
    await setup(['one', { type: 'section', children: ['two', 'three'] }, 'four']);
    await select(0, 1, 1, 2);
    await page.keyboard.press('Backspace');
    await settle();
    expect(await outline()).toEqual(['oo', 'three', 'four']);
    expect(await selection()).toEqual({ anchor: [0, 1], focus: [0, 1] });
  });

  it('a range from a section into the next block keeps the section', async () => {
    await setup([{ type: 'section', children: ['two', 'three'] }, 'four']);
    await select(1, 2, 2, 1);
    await page.keyboard.type('-');
    await settle();
    expect(await outline()).toEqual([{ section: ['two', 'th-our'] }]);
  });

  it('keeps a title that isolates selection when a range crosses it', async () => {
    await setup(['alpha', { type: 'title', text: 'Title' }, 'omega']);
    await select(0, 2, 2, 3);
    await page.keyboard.press('Delete');
    await settle();
    expect(await outline()).toEqual(['al', 'Title', 'ga']);
  });

  it('read-only: every input is cancelled', async () => {
    await page.evaluate(() => (window as any).keltoHarness.readonly(true));
    await select(0, 5);
    await page.keyboard.type('zz');
    await page.keyboard.press('Enter');
    await settle();
    expect(await outline()).toEqual(['Hello', 'World']);
    expect(await domText()).toEqual(['Hello', 'World']);
  });
});

describe('undo and redo', () => {
  it('undo removes the typed run and puts the caret back; redo restores both', async () => {
    await setup(['abc']);
    await select(0, 1);
    await page.keyboard.type('XYZ');
    await settle();
    await page.keyboard.press('Enter');
    await page.keyboard.type('q');
    await settle();
    expect(await outline()).toEqual(['aXYZ', 'qbc']);
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['aXYZ', 'bc']);
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['aXYZbc']);
    expect(await selection()).toEqual({ anchor: [0, 4], focus: [0, 4] });
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['abc']);
    expect(await selection()).toEqual({ anchor: [0, 1], focus: [0, 1] });
    await page.keyboard.press('Control+Shift+z');
    await settle();
    expect(await outline()).toEqual(['aXYZbc']);
    expect(await selection()).toEqual({ anchor: [0, 4], focus: [0, 4] });
  });

  it('a peer inserting before the caret leaves the caret after the same characters', async () => {
    await setup(['hello world']);
    await select(0, 6);
    await page.keyboard.press('Shift');
    await page.evaluate(() => (window as any).keltoHarness.remoteInsert(0, 0, '>> '));
    await settle();
    expect(await outline()).toEqual(['>> hello world']);
    expect(await selection()).toEqual({ anchor: [0, 9], focus: [0, 9] });
  });
});

describe('composition', () => {
  it('writes a composition once at its end, as one undo step', async () => {
    await setup(['']);
    await select(0, 0);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'に', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    expect(await page.evaluate(() => (window as any).editor.children[0].textBehaviour.string)).toBe('');
    await cdp.send('Input.insertText', { text: '日本' });
    await settle();
    expect(await outline()).toEqual(['日本']);
    expect(await domText()).toEqual(['日本']);
    expect(await selection()).toEqual({ anchor: [0, 2], focus: [0, 2] });
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['']);
  });

  it('a composition over a selection replaces it in one undo step', async () => {
    await setup(['abcdef']);
    await select(0, 1, 0, 4);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'ü', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.insertText', { text: 'ü' });
    await settle();
    expect(await outline()).toEqual(['aüef']);
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['abcdef']);
  });
});

describe('a composition whose end never comes', () => {
  // Events as an engine that never ends the composition sends them.
  const dispatch = (kind: 'compositionstart' | 'beforeinput', data = '') =>
    page.evaluate(
      ([kind, data]) => {
        const at = document.getSelection()!.anchorNode!;
        const target = at.nodeType === 1 ? (at as Element) : at.parentElement!;
        target.dispatchEvent(
          kind === 'beforeinput'
            ? new InputEvent('beforeinput', { inputType: 'insertText', data, bubbles: true, cancelable: true })
            : new CompositionEvent(kind, { data, bubbles: true }),
        );
      },
      [kind, data] as const,
    );
  const undo = async () => {
    await page.keyboard.press('Control+z');
    await settle();
    return outline();
  };
  // Longer than the time within which the undo history joins commits.
  const aWhile = () => page.clock.runFor(2_000);

  it.each([
    ['the next input', false],
    ['a blur', true],
  ])('over a selection: its undo group closes at %s, and the next input is written', async (_, blur) => {
    await setup(['abcdef']);
    await select(0, 1, 0, 4);
    await dispatch('compositionstart');
    await settle();
    expect(await outline()).toEqual(['aef']);
    await aWhile();
    if (blur) {
      await page.evaluate(() => (document.activeElement as HTMLElement).blur());
      await select(0, 1);
    }
    await dispatch('beforeinput', 'x');
    await settle();
    expect(await outline()).toEqual(['axef']);
    expect(await undo()).toEqual(['aef']);
    expect(await undo()).toEqual(['abcdef']);
  });
});

describe('Tab', () => {
  it('stay keeps focus; Escape then Tab leaves; indent inserts and Shift+Tab removes', async () => {
    await setup(['ab'], { tab: 'stay' });
    await select(0, 1);
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => (window as any).keltoHarness.activeId())).toBe('editor');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => (window as any).keltoHarness.activeId())).toBe('after');

    await setup(['ab'], { tab: 'indent' });
    await select(0, 1);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await settle();
    expect(await outline()).toEqual(['a\tb']);
    await page.keyboard.press('Shift+Tab');
    await settle();
    expect(await outline()).toEqual(['ab']);
  });
});

describe('caret repairs', () => {
  it('a caret landing on a block without text moves into the text before it', async () => {
    await setup(['a', { type: 'rule' }, 'b']);
    await page.evaluate(() => (window as any).keltoHarness.caretOnBlock(0, 0));
    await settle();
    expect(await selection()).toEqual({ anchor: [0, 1], focus: [0, 1] });
  });

  it('ArrowRight at the end of the last text, before a final rule, opens a paragraph after it', async () => {
    await setup(['a', { type: 'rule' }]);
    await select(0, 1);
    await page.keyboard.press('ArrowRight');
    await settle();
    expect(await outline()).toEqual(['a', '<rule>', '']);
    expect(await selection()).toEqual({ anchor: [1, 0], focus: [1, 0] });
  });

  it('ArrowDown stops in an empty paragraph; Shift+Home stays in its block', async () => {
    await setup(['one', '', 'three']);
    await select(0, 1);
    await page.keyboard.press('ArrowDown');
    await settle();
    expect(await selection()).toEqual({ anchor: [1, 0], focus: [1, 0] });
    await select(2, 0);
    await page.keyboard.press('Shift+Home');
    await settle();
    expect((await selection()).focus).toEqual([2, 0]);
  });

  it('undoing a shortcut gives back the typed characters with the caret after them', async () => {
    await setup(['*']);
    await select(0, 1);
    await page.evaluate(() => (window as any).keltoHarness.shortcut(0, ' '));
    await settle();
    expect(await outline()).toEqual(['']);
    await page.keyboard.press('Control+z');
    await settle();
    expect(await outline()).toEqual(['* ']);
    expect(await selection()).toEqual({ anchor: [0, 2], focus: [0, 2] });
  });
});

describe('a key with no caret in the focused editor', () => {
  it('the editor keeps the focus while the selection leaves it: the keys are written where the caret last was', async () => {
    await setup(['Hello', 'World']);
    await select(1, 5);
    await settle();
    await page.evaluate(() => {
      const out = document.createElement('p');
      out.id = 'outside';
      out.textContent = 'ailleurs';
      document.body.append(out);
      getSelection()!.collapse(out.firstChild, 3);
    });
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('editor');
    await page.keyboard.type('!?');
    await settle();
    expect(await outline()).toEqual(['Hello', 'World!?']);
    expect(await selection()).toEqual({ anchor: [1, 7], focus: [1, 7] });
    expect(await page.evaluate(() => document.getElementById('outside')!.textContent)).toBe('ailleurs');
    await page.evaluate(() => document.getElementById('outside')!.remove());
  });
});

describe('two editors on one page', () => {
  it('a selection in the second leaves the first one empty and unmarked', async () => {
    await setup(['one', 'two']);
    await select(0, 1, 1, 2);
    expect((await page.evaluate(() => (window as any).keltoHarness.mirrors())).first).toEqual({ is: true, marked: 2 });
    await page.evaluate(() => (window as any).keltoHarness.setupSecond('other'));
    await settle();
    expect(await page.evaluate(() => (window as any).keltoHarness.mirrors())).toEqual({
      first: { is: false, marked: 0 },
      second: { is: true, marked: 1 },
    });
    await page.keyboard.type('Z');
    await settle();
    expect(await outline()).toEqual(['one', 'two']);
  });
});
