// @vitest-environment happy-dom
// The island's texts on a fixed clock in Paris (one half-hour zone in the year, and the
// March clock change), typed goals, the announcement's countdown on fake timers, and
// the new-computer question's Tab cycle.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18n } from '../../lib/i18n/i18n.svelte';
import { setCurrentI18n } from '../../lib/i18n/current';
import { Goals } from '../goals.svelte';
import { gaugePercent, goalState, typedGoal } from '../goals/goal-text';
import { RegionPlaces } from '../testing/region-places';
import { Countdown } from './countdown';
import { bookGoalLine, resumeText, saveTypedGoal, sinceLine } from './island-model';
import { veilTabTarget } from './veil-focus';

const zone = process.env.TZ;
const i18n = new I18n({});
beforeAll(() => {
  process.env.TZ = 'Europe/Paris';
  setCurrentI18n(i18n);
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});
afterEach(() => i18n.setLocale('en'));

const at = (iso: string) => Date.parse(iso);
const day = (now: number) => (iso: string) => i18n.day(iso, new Date(now));

describe('since when the period runs, in Paris', () => {
  it.each([
    ['23:40, seen at 00:20 the next night', '2026-03-14T22:40:00Z', '2026-03-14T23:20:00Z', 'written since yesterday 23:40'],
    ['the same morning', '2026-03-15T07:05:00Z', '2026-03-15T09:00:00Z', 'written since 8:05'],
    ['two days ago (resumes join periods across days)', '2026-03-13T22:40:00Z', '2026-03-14T23:20:00Z', 'written since March 13, 23:40'],
    ['across the March clock change, 23:50 seen at 03:10', '2026-03-28T22:50:00Z', '2026-03-29T01:10:00Z', 'written since yesterday 23:50'],
    ['begun at 01:50 before the change, seen at 03:30 after it', '2026-03-29T00:50:00Z', '2026-03-29T01:30:00Z', 'written since 1:50'],
    ['the day of 23 hours is still yesterday at its first minutes', '2026-03-28T23:10:00Z', '2026-03-29T22:30:00Z', 'written since yesterday 0:10'],
  ])('%s', (_name, start, now, line) => {
    expect(sinceLine('written', at(start), at(now), day(at(now)))).toBe(line);
  });

  it('the offer to resume names the day of an older period, in French too', () => {
    const now = at('2026-03-14T23:20:00Z');
    expect(resumeText(at('2026-03-14T22:40:00Z'), now, day(now))).toBe('Resume the yesterday 23:40 period?');
    i18n.setLocale('fr');
    expect(resumeText(at('2026-03-13T22:40:00Z'), now, day(now))).toBe('Reprendre la période du 13 mars à 23 h 40 ?');
    expect(sinceLine('book', at('2026-03-14T22:40:00Z'), now, day(now))).toBe('pour ton livre depuis hier 23 h 40');
  });

  it('a goal reached at 23:30 UTC reads the local day it was reached', () => {
    const now = at('2026-04-02T10:00:00Z');
    expect(bookGoalLine(81_000, 80_000, 80_000, '2026-03-14T23:30:00.000Z', day(now))).toBe('reached on March 15');
    expect(bookGoalLine(81_000, 90_000, 80_000, '2026-03-14T23:30:00.000Z', day(now))).toBe('9,000 left');
  });
});

describe('typed goals', () => {
  it.each([
    ['81 500', 81_500],
    ['3 000', 3_000],
    ['3,000', 3_000],
    ['9999999', 2_000_000],
    ['0', 0],
    ['-300', 300],
    ['', 0],
  ])('%j reads %d', (text, value) => {
    expect(typedGoal(text)).toBe(value);
  });

  it.each([
    [900, 1000, { kind: 'left', n: 100 }, 90],
    [1000, 1000, { kind: 'reached' }, 100],
    [1200, 1000, { kind: 'passed', n: 200 }, 100],
    [1, 3, { kind: 'left', n: 2 }, 33.3],
    [500, 0, { kind: 'noGoal' }, 0],
  ])('%d words against %d', (words, goal, state, percent) => {
    expect(goalState(words, goal)).toEqual(state);
    expect(gaugePercent(words, goal)).toBe(percent);
  });

  it('saving sets, replaces and removes the book goal; an empty field with Enter removes it', () => {
    const places = new RegionPlaces();
    places.place(100);
    const goals = new Goals({ editor: places.editor });
    goals.load();
    saveTypedGoal(goals, '81 500');
    expect(goals.bookGoal).toBe(81_500);
    saveTypedGoal(goals, '-300');
    expect(goals.bookGoal).toBe(300);
    saveTypedGoal(goals, '');
    expect(goals.bookGoal).toBeNull();
    saveTypedGoal(goals, '9999999');
    expect(goals.bookGoal).toBe(2_000_000);
    saveTypedGoal(goals, '0');
    expect(goals.bookGoal).toBeNull();
    places.editor.destroy();
  });
});

describe('the announcement countdown', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('holds while hovered and leaves at least 1,200 ms after the pointer goes', () => {
    const ended = vi.fn();
    const countdown = new Countdown(ended);
    countdown.start(8000);
    vi.advanceTimersByTime(7500);
    countdown.pause(); // the pointer comes in with 500 ms left
    vi.advanceTimersByTime(10_000);
    expect(ended).not.toHaveBeenCalled();
    countdown.resume();
    vi.advanceTimersByTime(1199);
    expect(ended).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ended).toHaveBeenCalledOnce();
  });

  it('an announcement arriving under the pointer starts paused, and keeps its whole time when left early', () => {
    const ended = vi.fn();
    const countdown = new Countdown(ended);
    countdown.start(8000, true);
    vi.advanceTimersByTime(20_000);
    expect(ended).not.toHaveBeenCalled();
    countdown.resume();
    expect(countdown.left()).toBe(8000);
    vi.advanceTimersByTime(8000);
    expect(ended).toHaveBeenCalledOnce();
  });
});

describe('the question’s Tab cycle', () => {
  function dialog() {
    const box = document.createElement('div');
    box.tabIndex = -1;
    const buttons = ['It’s me', 'Later', 'I’m a new author'].map((text) => {
      const b = document.createElement('button');
      b.textContent = text;
      box.append(b);
      return b;
    });
    const outside = document.createElement('button');
    document.body.append(box, outside);
    return { box, buttons, outside };
  }

  it.each([
    ['Tab on the last button goes to the first', 2, false, 0],
    ['Shift+Tab on the first goes to the last', 0, true, 2],
    ['Shift+Tab on the dialog itself goes to the last', 'box', true, 2],
    ['Tab from outside goes to the first', 'outside', false, 0],
    ['Shift+Tab from outside goes to the first', 'outside', true, 0],
    ['Tab in the middle is left alone', 1, false, null],
  ] as const)('%s', (_name, from, shift, to) => {
    const { box, buttons, outside } = dialog();
    const active = from === 'box' ? box : from === 'outside' ? outside : buttons[from];
    const target = veilTabTarget(buttons, active, box, shift);
    expect(target).toBe(to === null ? null : buttons[to]);
    document.body.replaceChildren();
  });
});
