// What a goal ring draws: a full track, and over it an arc from twelve o'clock, clockwise,
// as long as the fraction (never more than the whole circle), with round ends; a bare ring
// draws no arc. The plan's ring slot draws its place's progress and marks a reached goal.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { RegionEntry } from '../editor';
import GoalRingSlot from './goals/GoalRingSlot.svelte';
import { goalProgress, type ReachedMark } from './goals.svelte';
import ProgressRing from './ProgressRing.svelte';

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

/** The drawing of the ring in the page: its circles, and the share of the circle its arc covers. */
function drawn(root: Element) {
  const svg = root.querySelector('svg')!;
  const [track, arc] = [...svg.querySelectorAll('circle')];
  const circumference = Number(arc.getAttribute('stroke-dasharray'));
  const r = Number(arc.getAttribute('r'));
  return {
    viewBox: svg.getAttribute('viewBox'),
    track: { r: Number(track.getAttribute('r')), stroke: Number(track.getAttribute('stroke-width')) },
    r,
    stroke: Number(arc.getAttribute('stroke-width')),
    // One dash of the circle's length: what the offset leaves of it is drawn.
    covered: Math.round(((circumference - Number(arc.getAttribute('stroke-dashoffset'))) / circumference) * 1000) / 1000,
    wholeCircle: Math.abs(circumference - 2 * Math.PI * r) < 1e-9,
    from: arc.getAttribute('transform'),
    ends: arc.getAttribute('stroke-linecap'),
    bare: arc.classList.contains('bare'),
  };
}

describe('a progress ring', () => {
  it.each([
    ['nothing written', 0, 0],
    ['37 %', 0.37, 0.37],
    ['the goal reached', 1, 1],
    ['the goal passed', 1.2, 1],
  ])('%s draws %s of the circle over the whole track, from twelve o’clock', (_, fraction, covered) => {
    for (const [size, stroke] of [
      [10, 1.5],
      [16, 2],
      [44, 3.5],
    ]) {
      view = mount(ProgressRing, { target: document.body, props: { size, stroke, fraction } });
      flushSync();
      const ring = drawn(document.body);
      // The stroke lies wholly inside the picture, the arc on the track.
      expect(ring).toMatchObject({ viewBox: `0 0 ${size} ${size}`, track: { r: ring.r, stroke }, stroke, covered, wholeCircle: true, ends: 'round', bare: false });
      expect(ring.r + stroke / 2).toBe(size / 2);
      expect(ring.from).toBe(`rotate(-90 ${size / 2} ${size / 2})`);
      unmount(view);
      view = null;
    }
  });

  it('bare, draws its track alone', () => {
    view = mount(ProgressRing, { target: document.body, props: { size: 16, stroke: 2, fraction: 0.5, bare: true } });
    flushSync();
    expect(drawn(document.body)).toMatchObject({ bare: true, track: { r: 7, stroke: 2 } });
  });
});

describe('the plan’s ring slot', () => {
  const region = {} as RegionEntry;
  const at = '2026-03-01T10:00:00.000Z';
  it.each<[string, number, number | null, ReachedMark | null, { covered?: number; reached: boolean } | null]>([
    ['no goal: an empty slot', 500, null, null, null],
    ['nothing written yet', 0, 1000, null, { covered: 0, reached: false }],
    ['370 of 1,000 words', 370, 1000, null, { covered: 0.37, reached: false }],
    ['the goal reached', 1000, 1000, { words: 1000, at }, { covered: 1, reached: true }],
    ['the goal passed', 1200, 1000, { words: 1000, at }, { covered: 1, reached: true }],
    // Reached stays reached when the text is trimmed; the arc shows the words there are.
    ['reached, then trimmed to 900', 900, 1000, { words: 1000, at }, { covered: 0.9, reached: true }],
  ])('%s', (_, words, goal, mark, shows) => {
    const book = { goals: { progressOfPlace: () => goalProgress(words, goal), reachedOf: () => mark } };
    view = mount(GoalRingSlot, { target: document.body, props: { book: book as never, region } });
    flushSync();
    const slot = document.querySelector('.ring-slot')!;
    if (!shows) {
      expect(slot.querySelector('svg')).toBeNull();
      return;
    }
    expect(drawn(slot)).toMatchObject({ covered: shows.covered, bare: false, r: 4.25, stroke: 1.5 });
    expect(slot.hasAttribute('data-reached')).toBe(shows.reached);
  });
});
