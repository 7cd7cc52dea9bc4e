// What a typed goal reads as, and how far the words are from it: shared by the plan's
// goal popover and the island's book goal.

import { maxGoal } from '../goals.svelte';
import type { RegionTypes } from '../region-types.svelte';
import { t } from '../../lib/i18n/lookup';

/** Every digit of the text, read as one number: 0 when there is none, at most the goal limit. */
export function typedGoal(text: string): number {
  const digits = text.replace(/\D+/gu, '');
  if (digits === '') return 0;
  return Math.min(maxGoal, Number(digits));
}

/** How full a goal's gauge is, in percent with one decimal; 0 without a goal. */
export function gaugePercent(words: number, goal: number): number {
  if (goal <= 0) return 0;
  return Math.round(Math.min(100, (Math.max(0, words) / goal) * 100) * 10) / 10;
}

export type GoalState = { kind: 'noGoal' } | { kind: 'left'; n: number } | { kind: 'reached' } | { kind: 'passed'; n: number };

/** Where the words stand against a typed value. */
export function goalState(words: number, goal: number): GoalState {
  if (goal <= 0) return { kind: 'noGoal' };
  if (words < goal) return { kind: 'left', n: goal - words };
  if (words === goal) return { kind: 'reached' };
  return { kind: 'passed', n: words - goal };
}

/** The plural that names a list of places: their type's when they share one, else "sections". */
export function placesLabel(places: readonly { type: string }[], types: RegionTypes | null): string {
  const kinds = new Set(places.map((p) => p.type));
  if (kinds.size === 1) {
    const plural = types?.types[[...kinds][0]]?.plural;
    return typeof plural === 'string' && plural.trim() !== '' ? plural : t.structure.fallbackPlural;
  }
  return t.goals.popover.sections;
}
