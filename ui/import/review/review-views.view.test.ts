// The review's views mounted on a real review over the fixture (fake core, fake
// clock): the head's rename, the drawers and their switches and redo line, the
// overlay's cards and keys, and the room the question layout opens above a block.
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setCurrentI18n } from '../../lib/i18n/current';
import { I18n } from '../../lib/i18n/i18n.svelte';
import { setReportSink } from '../../lib/report';
import { loadCrdt } from '../../lib/crdt';
import ImportReviewFoot from './ImportReviewFoot.svelte';
import ImportReviewHead from './ImportReviewHead.svelte';
import ImportReviewOverlay from './ImportReviewOverlay.svelte';
import type { ImportReview } from './import-review.svelte';
import { QuestionLayout } from './question-layout';
import { analysed, FakeImports, startedReview } from './testing/fake-import';

let views: ReturnType<typeof mount>[] = [];
let reviews: ImportReview[] = [];

beforeEach(async () => {
  await loadCrdt();
  setCurrentI18n(new I18n({}));
  setReportSink(() => {});
  localStorage.clear();
});

afterEach(() => {
  for (const v of views.splice(0)) unmount(v);
  for (const r of reviews.splice(0)) r.dispose();
  document.body.replaceChildren();
  setCurrentI18n(null);
  setReportSink(null);
  vi.useRealTimers();
});

async function shown(component: typeof ImportReviewHead, imports?: FakeImports) {
  const { review, ...rest } = await startedReview(imports ? { imports } : {});
  reviews.push(review);
  const target = document.createElement('div');
  document.body.append(target);
  views.push(mount(component, { target, props: { review } }));
  flushSync();
  return { review, target, ...rest };
}

const q = (root: ParentNode, selector: string) => root.querySelector<HTMLElement>(selector);
const key = (target: EventTarget, init: KeyboardEventInit) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('the review head', () => {
  it('renames on Enter, cancels on Escape, and keeps the title when the field is cleared', async () => {
    const { target, imports } = await shown(ImportReviewHead);
    expect(q(target, '.par')!.textContent).toBe('4 lines to check');
    const edit = async (text: string, finish: KeyboardEventInit) => {
      q(target, '[data-review-title]')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      flushSync();
      await tick();
      const field = q(target, 'input.title.field') as HTMLInputElement;
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      key(field, finish);
      flushSync();
    };
    await edit('Hiver', { key: 'Escape' });
    expect(imports.title).toBe('Le Grand Hiver');
    await edit('  Hiver  ', { key: 'Enter' });
    expect(imports.title).toBe('Hiver');
    await edit('   ', { key: 'Enter' });
    expect(imports.title).toBe('Hiver');
    expect(q(target, 'input')).toBe(null);
  });

  it('reads "everything is checked" without points', async () => {
    const { target } = await shown(ImportReviewHead, new FakeImports(undefined, () => analysed({ decisions: [] })));
    expect(q(target, '.par')!.textContent).toBe('everything is checked');
  });
});

describe('the review foot', () => {
  it('opens a drawer with its items; an unknown kind shows its name and no detail', async () => {
    const withOdd = new FakeImports(undefined, () => analysed({ removed: [{ kind: 'toc', count: 4, samples: [] }, { kind: 'mystery', count: 2, samples: [] }] }));
    const { target, review } = await shown(ImportReviewFoot as never, withOdd);
    const aside = q(target, '[data-drawer="aside"]')!;
    expect(aside.querySelector('span')!.textContent).toBe('4');
    aside.click();
    flushSync();
    expect(review.drawer).toBe('aside');
    expect(aside.getAttribute('aria-expanded')).toBe('true');
    expect(q(target, '[data-aside="toc"] span')!.textContent).toBe('4 lines, Velnor rebuilds it');
    expect(q(target, '[data-aside="mystery"] b')!.textContent).toBe('mystery');
    expect(q(target, '[data-aside="mystery"] span')!.textContent).toBe('');
    expect(q(target, '[data-aside="mystery"] [role="switch"]')).toBe(null);
    expect(q(target, '[data-aside="notes"] [role="switch"]')!.getAttribute('aria-checked')).toBe('true');
  });

  it('shows a sample only when there is one, and the redo line in the item that waits', async () => {
    const unquoted = new FakeImports();
    unquoted.read = { ...unquoted.read!, paragraphs: [] };
    const { target, review } = await shown(ImportReviewFoot as never, unquoted);
    review.toggleDrawer('suggest');
    flushSync();
    expect(q(target, '[data-suggest="blankLines"] q')!.textContent).toBe('⏎ ⏎  Après le blanc');
    expect(q(target, '[data-suggest="guillemetExchanges"] q')).toBe(null);
    const editor = review.book!.editor!;
    editor.edits.delete(editor.blocks.get(review.book!.blockIds.get(2)!)!);
    await editor.commit();
    q(target, '[data-suggest="blankLines"] [role="switch"]')!.click();
    await tick();
    flushSync();
    expect(q(target, '[data-suggest="blankLines"] .redo span')!.textContent).toBe('Apply redoes the preview: your changes will be lost');
    q(target, '[data-redo="no"]')!.click();
    flushSync();
    expect(q(target, '.redo')).toBe(null);
  });
});

describe('the review overlay', () => {
  it('steps back with Escape: the redo line, the drawer, the card, then asks to leave', async () => {
    const { review } = await shown(ImportReviewOverlay as never);
    review.toggleDrawer('aside');
    const editor = review.book!.editor!;
    editor.edits.delete(editor.blocks.get(review.book!.blockIds.get(2)!)!);
    await editor.commit();
    await review.keep(review.aside[0]);
    review.card = 'create';
    const steps: unknown[] = [];
    for (let i = 0; i < 4; i++) {
      key(window, { key: 'Escape' });
      steps.push([review.confirming, review.drawer, review.card]);
    }
    expect(steps).toEqual([
      [null, 'aside', 'create'],
      [null, null, 'create'],
      [null, null, null],
      [null, null, 'leave'],
    ]);
  });

  it('creates with Enter, but not from the text being typed or from the settings', async () => {
    const { review, target, library } = await shown(ImportReviewOverlay as never);
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const settings = document.createElement('div');
    settings.setAttribute('data-settings', '');
    const inSettings = document.createElement('span');
    settings.append(inSettings);
    document.body.append(editable, settings);
    key(editable, { key: 'Enter' });
    key(inSettings, { key: 'Enter' });
    key(document.body, { key: 'Enter', shiftKey: true });
    expect(review.card).toBe(null);
    key(document.body, { key: 'Enter' });
    flushSync();
    expect(review.card).toBe('create');
    expect([...target.querySelectorAll('[data-card="create"] .point')].map((b) => b.textContent)).toEqual([
      '?1 block before the first place',
      '?UN · read as Chapter',
      '?La gare · read as Chapter',
      '?Le retour · read as Part',
    ]);
    key(document.body, { key: 'Enter' });
    await vi.waitFor(() => expect(library.log).toContain('create Le Grand Hiver'));
  });

  it('names a paste "Pasted text" in the pill', async () => {
    const paste = new FakeImports();
    paste.formatKey = 'paste';
    paste.fileName = '';
    const { target } = await shown(ImportReviewOverlay as never, paste);
    expect(q(target, '[data-review-pill] b')!.textContent).toBe('Pasted text');
  });
});

describe('the question layout', () => {
  function box(element: HTMLElement, top: number, height: number) {
    element.getBoundingClientRect = () => ({ top, height, bottom: top + height, left: 0, right: 100, width: 100, x: 0, y: top, toJSON: () => ({}) });
  }

  it('pads a block by the card height plus 20 less its margin, places the card 10 above, and clears it', () => {
    const layer = document.createElement('div');
    const region = document.createElement('div');
    region.className = 'kelto-region';
    const seam = document.createElement('div');
    seam.className = 'kelto-region-seam';
    seam.style.marginTop = '24px';
    region.append(seam);
    const card = document.createElement('div');
    document.body.append(layer, region, card);
    box(layer, 100, 0);
    box(card, 0, 40.2);
    box(seam, 400, 30);
    const layout = new QuestionLayout();
    expect(layout.run(layer, [{ key: 'chapter:1', anchor: region, card }])).toBe(true);
    expect(region.hasAttribute('data-review-gap')).toBe(true);
    expect(region.style.getPropertyValue('--review-gap')).toBe(`${41 + 20 - 24}px`);
    expect(layout.tops.get('chapter:1')).toBe(400 - 100 - 10 - 41);
    expect(layout.run(layer, [{ key: 'chapter:1', anchor: region, card }])).toBe(false);
    layout.run(layer, []);
    expect(region.hasAttribute('data-review-gap')).toBe(false);
    expect(region.style.getPropertyValue('--review-gap')).toBe('');
  });

  it('opens no room where the margin already holds the card', () => {
    const layer = document.createElement('div');
    const paragraph = document.createElement('p');
    paragraph.style.paddingTop = '0px';
    const card = document.createElement('div');
    document.body.append(layer, paragraph, card);
    box(layer, 0, 0);
    box(card, 0, 30);
    box(paragraph, 200, 20);
    const layout = new QuestionLayout();
    layout.run(layer, [{ key: 'chapter:3', anchor: paragraph, card }]);
    expect(paragraph.getAttribute('data-review-gap')).toBe('');
    expect(paragraph.style.getPropertyValue('--review-gap')).toBe('50px');
    expect(layout.tops.get('chapter:3')).toBe(200 - 10 - 30);
  });
});
