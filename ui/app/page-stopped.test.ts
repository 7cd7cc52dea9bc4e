// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PageStopped, stoppedNoticeMs, type PageAddress } from './page-stopped.svelte';
import { openPlaceKey } from '../library/open-place';

function page(search: string) {
  const resumed: string[] = [];
  let query = search;
  const address: PageAddress = { search: () => query, dropQuery: () => void (query = '') };
  const stopped = new PageStopped({ library: { resumePlace: async () => void resumed.push('resume') } }, address);
  return { stopped, resumed, query: () => query };
}

describe('a page loaded again after its process ended', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.setItem(openPlaceKey, JSON.stringify({ id: 'a', caret: null }));
  });
  afterEach(() => vi.useRealTimers());

  it.each(['?stopped=crashed', '?stopped=memory'])('%s: reopens the place kept, says so for a while, and only once', async (search) => {
    const { stopped, resumed, query } = page(search);
    await stopped.start();
    expect(resumed).toEqual(['resume']);
    expect(stopped.shown).toBe(true);
    expect(query()).toBe('');
    vi.advanceTimersByTime(stoppedNoticeMs - 1);
    expect(stopped.shown).toBe(true);
    vi.advanceTimersByTime(1);
    expect(stopped.shown).toBe(false);
  });

  it.each(['', '?stopped=', '?other=1'])('a start of its own (%j) reopens nothing and forgets the place an earlier page kept', async (search) => {
    const { stopped, resumed } = page(search);
    await stopped.start();
    expect(resumed).toEqual([]);
    expect(stopped.shown).toBe(false);
    expect(localStorage.getItem(openPlaceKey)).toBeNull();
  });
});
