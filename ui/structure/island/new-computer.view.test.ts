// The new-computer question mounted as the book view shows it: names from other
// people's journals read as text, each isolated, so markup stays text and a
// right-to-left override cannot turn what follows it around; Escape answers "later",
// and a claim that cannot be kept is reported.
import { flushSync, mount, tick, unmount } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { setCurrentI18n } from '../../lib/i18n/current';
import { I18n } from '../../lib/i18n/i18n.svelte';
import { setReportSink } from '../../lib/report';
import type { Candidate, WritingSession } from '../session.svelte';
import type { AuthorsApp } from '../views-app';
import NewComputerVeil from './NewComputerVeil.svelte';

let view: ReturnType<typeof mount> | null = null;
let reported: string[];
beforeEach(() => {
  setCurrentI18n(new I18n({}));
  reported = [];
  setReportSink((m) => reported.push(m));
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  setCurrentI18n(null);
  setReportSink(null);
});

const candidates: Candidate[] = [
  { id: 'a'.repeat(32), name: '<img src=x onerror="window.hit=1">Ana', writingDays: 3, lastAt: null },
  { id: 'b'.repeat(32), name: '\u202Eredrow', writingDays: 1, lastAt: null },
  { id: 'c'.repeat(32), name: '  ', writingDays: 2, lastAt: null },
];

function show() {
  const session = {
    candidates,
    later: vi.fn(),
    claim: vi.fn(() => Promise.reject(new Error('disk full'))),
    startAsNew: vi.fn(() => Promise.resolve()),
  };
  const app: AuthorsApp = { settings: { author: '' }, i18n: new I18n({}) };
  const target = document.createElement('div');
  document.body.append(target);
  view = mount(NewComputerVeil, { target, props: { app, session: session as unknown as WritingSession } });
  flushSync();
  return session;
}

it('shows each name as isolated text, and a nameless author as such', () => {
  show();
  const names = [...document.querySelectorAll('.question .row .name')];
  expect(names.map((n) => n.querySelector('bdi')?.textContent ?? null)).toEqual([candidates[0].name, candidates[1].name, null]);
  expect(document.querySelector('.question img')).toBeNull();
  expect(names[2].textContent?.trim()).not.toBe('');
});

it('Escape answers later; a claim that fails is reported', async () => {
  const session = show();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  expect(session.later).toHaveBeenCalledTimes(1);
  document.querySelector<HTMLButtonElement>('.question .row .mine')!.click();
  await tick();
  await Promise.resolve();
  expect(session.claim).toHaveBeenCalledWith('a'.repeat(32));
  expect(reported).toEqual([expect.stringContaining('disk full')]);
});
