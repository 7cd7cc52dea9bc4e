// @vitest-environment happy-dom
// Placing a new region on a mounted book editor: what starts, where the ghost can go,
// and the keys of the mode, a held Enter among them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type Editor, EditorRoot } from '../../editor';
import { placeCaret, settle } from '../../editor/testing';
import { drawerChoices, isSettingsTarget, Placement } from './placement.svelte';
import { RegionTypes } from '../region-types.svelte';
import { blockWithText, bookOf, outline, tidy } from '../testing/book-editor';

const twoChapters = `
  #chapter Alpha
    p a
  #chapter Beta
    p b`;

let roots: EditorRoot[] = [];
const placements: Placement[] = [];
afterEach(() => {
  for (const placement of placements.splice(0)) placement.stop();
  for (const root of roots.splice(0)) {
    root.editor.destroy();
    root.destroy();
  }
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

async function placing(spec = twoChapters): Promise<{ editor: Editor; placement: Placement }> {
  const editor = await bookOf(spec);
  const sheet = document.createElement('div');
  sheet.className = 'sheet';
  document.body.append(sheet);
  roots.push(new EditorRoot(sheet, { editor }));
  await settle();
  const placement = new Placement({ editor: editor, regionTypes: RegionTypes.fromTemplate() });
  placements.push(placement);
  return { editor, placement };
}

const key = (k: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
};

describe('a placement', () => {
  it('starts once, and only for a type of the book', async () => {
    const { placement } = await placing();
    expect(placement.start('sonnet')).toBe(false);
    expect(placement.start('chapter')).toBe(true);
    expect(placement.start('scene')).toBe(false);
    expect(placement.typeId).toBe('chapter');
    expect(new Placement({ editor: null, regionTypes: RegionTypes.fromTemplate() }).start('chapter')).toBe(false);
  });

  it('keeps the editor read-only while active and clamps its moves', async () => {
    const { editor, placement } = await placing();
    placement.start('scene');
    expect(editor.readonly).toBe(true);
    const last = placement.spots.length - 1;
    placement.moveTo(-4);
    expect(placement.index).toBe(0);
    placement.moveTo(99);
    expect(placement.index).toBe(last);
    placement.step(1);
    expect(placement.index).toBe(last);
    key('Home');
    expect(placement.index).toBe(0);
    key('End');
    expect(placement.spot).toEqual({ anchor: null });
  });

  it('names its ghost by the region it will be: the third chapter, a scene', async () => {
    const { placement } = await placing();
    placement.start('chapter');
    placement.moveTo(placement.spots.length - 1);
    expect(placement.ghost).toEqual({ num: 'Chapter 3', n: '3', title: 'New chapter', deepest: false });
    placement.cancel();
    placement.start('scene');
    expect(placement.ghost).toMatchObject({ num: '* * *', n: '', title: 'New scene', deepest: true });
    placement.cancel();
    placement.start('prologue');
    expect(placement.ghost).toEqual({ num: 'Prologue', n: '', title: 'New prologue', deepest: false });
  });

  it('a held Enter places one region and types nothing into it', async () => {
    const { editor, placement } = await placing();
    placement.start('chapter');
    placement.moveTo(placement.spots.length - 1);
    key('Enter');
    for (let i = 0; i < 3; i++) expect(key('Enter', { repeat: true }).defaultPrevented).toBe(true);
    await settle();
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }));
    expect(placement.active).toBe(false);
    expect(editor.readonly).toBe(false);
    expect(outline(editor)).toBe(`${tidy(twoChapters)}\n#chapter\n  p`);
    expect(key('Enter', { repeat: true }).defaultPrevented).toBe(false); // released: Enter is the editor's again
  });

  it('Escape ends the mode and the caret goes back, after the next render', async () => {
    const { editor, placement } = await placing();
    placeCaret(editor, 'b', 1);
    placement.start('chapter');
    expect(key('x').defaultPrevented).toBe(true); // the page hears no key while placing
    key('Escape');
    expect(placement.active).toBe(false);
    await settle();
    editor.selection.sync();
    expect([editor.selection.start?.block, editor.selection.start?.from]).toEqual([blockWithText(editor, 'b'), 1]);
    expect(outline(editor)).toBe(tidy(twoChapters));
  });

  it('leaves Mod+J and the keys of the settings sheet alone', async () => {
    const { placement } = await placing();
    placement.start('chapter');
    expect(key('j', { code: 'KeyJ', ctrlKey: true }).defaultPrevented).toBe(false);
    const sheet = document.createElement('div');
    sheet.setAttribute('data-settings', '');
    const field = document.createElement('input');
    sheet.append(field);
    document.body.append(sheet);
    const inSettings = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    field.dispatchEvent(inSettings);
    expect(isSettingsTarget(inSettings)).toBe(true);
    expect(placement.active).toBe(true);
  });

  it('starts at the first spot below a third of the sheet when the caret is out of view', async () => {
    const { editor, placement } = await placing('#chapter One\n  p a\n  p b\n  p c\n  p d');
    placeCaret(editor, 'a', 0);
    const top: Record<string, number> = { a: -200, b: 100, c: 400, d: 700 };
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains('sheet')) return new DOMRect(0, 0, 800, 900);
      const y = top[this.textContent ?? ''] ?? -1000;
      return new DOMRect(0, y, 600, 30);
    });
    placement.start('scene');
    expect(placement.spot?.anchor).toBe(blockWithText(editor, 'c').id);
  });
});

it('the drawer lists the base types with their keys, then the book’s own', async () => {
  const { editor } = await placing();
  const { base, custom } = drawerChoices(editor, RegionTypes.fromTemplate());
  expect(base.map((c) => [c.id, c.key, c.mark])).toEqual([
    ['part', 'P', 'I'],
    ['chapter', 'C', '3'],
    ['scene', 'S', '⁂'],
  ]);
  expect(custom.map((c) => [c.id, c.mark])).toEqual([
    ['prologue', 'α'],
    ['interlude', '≈'],
    ['epilogue', 'Ω'],
    ['lieu', '·'],
  ]);
});
