// The type menu as it reads: each type's name, and the hint of the parent a choice would
// move the place out of, set apart from the name by a spaced dot in either language.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentI18n } from '../../lib/i18n/current';
import { I18n } from '../../lib/i18n/i18n.svelte';
import TagMenu from './TagMenu.svelte';
import type { TypeMenu } from './type-choices';

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  setCurrentI18n(null);
});

const menu: TypeMenu = {
  choices: [
    { id: 'part', name: 'Part', mark: 'I', current: false, disabled: false, leaves: 'Part I' },
    { id: 'chapter', name: 'Chapter', mark: '1', current: true, disabled: false, leaves: 'Part I' },
    { id: 'scene', name: 'Scene', mark: '·', current: false, disabled: false, leaves: null },
  ],
  enter: null,
  leave: null,
};

describe('the type menu', () => {
  it.each([
    ['en', 'Part · leaves “Part I”'],
    ['fr', 'Part · sort de « Part I »'],
  ])('reads in %s with a space on each side of the dot', async (language, label) => {
    const i18n = new I18n({});
    i18n.setLocale(language);
    await i18n.ready();
    setCurrentI18n(i18n);
    const none = () => {};
    view = mount(TagMenu, {
      target: document.body,
      props: { menu, top: 0, goals: false, review: false, onType: none, onEnter: none, onLeave: none, onGoal: none, onNotATitle: none, onClose: none },
    });
    flushSync();
    const labels = [...document.querySelectorAll('.tag-menu .item .label')].map((l) => l.textContent);
    // The current type carries no hint, nor a type that keeps the parent.
    expect(labels).toEqual([label, 'Chapter', 'Scene']);
  });
});
