// The update corner and the notice after a newer version's first run wait for the window's
// first painted frame, unless the updater already has something to show.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdFramesForTest } from '../lib/testing/held-frames';
import { partShows } from '../lib/testing/part-shows';
import { setCurrentI18n } from '../lib/i18n/current';
import { I18n } from '../lib/i18n/i18n.svelte';
import type { AppRoot } from './app-root.svelte';
import LaterUpdates from './LaterUpdates.svelte';

// Counts the loads of the views' chunk (its first import only: later tests find it loaded).
const chunk = vi.hoisted(() => ({ loads: 0 }));
vi.mock('./update-parts', async (original) => {
  chunk.loads++;
  return original();
});

let frames: ReturnType<typeof holdFramesForTest>;
let views: ReturnType<typeof mount>[] = [];

beforeEach(() => {
  frames = holdFramesForTest();
  setCurrentI18n(new I18n({}));
});
afterEach(() => {
  for (const view of views.splice(0)) unmount(view);
  document.body.innerHTML = '';
  setCurrentI18n(null);
  vi.unstubAllGlobals();
});

function show(updater: Partial<AppRoot['updater']>): void {
  const app = {
    updater: { state: 'idle', ready: false, cardOpen: false, quiet: false, upToDate: '', version: '', currentVersion: '0.3.3', news: [], toggleCard: () => {}, ...updater },
  } as unknown as AppRoot;
  for (const part of ['corner', 'notice'] as const) views.push(mount(LaterUpdates, { target: document.body, props: { app, part } }));
  flushSync();
}

const corner = () => document.querySelector('[data-update-corner]');
const card = () => document.querySelector('.update-card');
const notice = () => document.querySelector('.up-to-date');

describe('the updater’s views mounted later', () => {
  it('are loaded only once the first frame was painted, and then draw nothing without an update', async () => {
    show({});
    frames.paint();
    await new Promise((r) => setTimeout(r, 20));
    expect(chunk.loads).toBe(0);
    frames.paint();
    await partShows(() => expect(chunk.loads).toBe(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(corner()).toBeNull();
    expect(notice()).toBeNull();
  });

  it.each([
    ['a found update shows its corner and card', { state: 'ready', ready: true, shown: true, version: '0.4.0' }, () => corner() && card()],
    ['a newer version’s first run shows its notice', { upToDate: '0.3.3' }, () => notice()],
  ] as const)('%s with no frame painted', async (_, updater, shown) => {
    show(updater as Partial<AppRoot['updater']>);
    await partShows(() => expect(shown()).toBeTruthy());
    expect(frames.waiting.length).toBeGreaterThan(0);
  });
});
