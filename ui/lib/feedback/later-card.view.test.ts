// The feedback card waits for the window's first painted frame before it is mounted,
// unless the form opens first.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdFramesForTest } from '../testing/held-frames';
import { partShows } from '../testing/part-shows';
import { setCurrentI18n } from '../i18n/current';
import { I18n } from '../i18n/i18n.svelte';
import { FeedbackForm, type FeedbackOwner } from './feedback.svelte';
import LaterFeedbackCard from './LaterFeedbackCard.svelte';

let frames: ReturnType<typeof holdFramesForTest>;
let view: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  frames = holdFramesForTest();
  setCurrentI18n(new I18n({}));
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  setCurrentI18n(null);
  vi.unstubAllGlobals();
});

function show(): FeedbackForm {
  const owner: FeedbackOwner = {
    i18n: { locale: 'en' },
    errors: { recent: [], record: () => {} },
    settings: { includeTech: true },
    updater: { currentVersion: '0.3.3' },
    openBookFigures: () => null,
  };
  const feedback = new FeedbackForm(owner, { capture: async () => Promise.reject(new Error('no capture here')) });
  view = mount(LaterFeedbackCard, { target: document.body, props: { app: { feedback } } });
  flushSync();
  return feedback;
}

const card = () => document.querySelector('[data-feedback-card]');

describe('the feedback card mounted later', () => {
  it('is not in the page before the first frame is painted, and is there hidden after it', async () => {
    show();
    await Promise.resolve();
    expect(card()).toBeNull();
    frames.paint();
    expect(card()).toBeNull();
    frames.paint();
    await partShows(() => expect(card()).not.toBeNull());
    expect(card()!.classList.contains('open')).toBe(false);
    expect(card()!.hasAttribute('inert')).toBe(true);
  });

  it('opens at once when the form opens before any frame was painted', async () => {
    const feedback = show();
    await feedback.toggle();
    flushSync();
    await partShows(() => expect(card()?.classList.contains('open')).toBe(true));
    expect(frames.waiting.length).toBeGreaterThan(0);
  });
});
