// The writer's feature switches and the way the plan shows goals, kept in local storage.

import { readStored, writeStored } from '../lib/storage';

export const featureDefaults = { goals: true } as const;
export type FeatureId = keyof typeof featureDefaults;

export const goalLooks = ['ring', 'line', 'numbers'] as const;
export type GoalLook = (typeof goalLooks)[number];

export const featureKey = (id: FeatureId) => `velnor.settings.feature.${id}`;
export const goalLookKey = 'velnor.settings.goalLook';

// The small ring of a plan row and the pulse played when a goal is reached.
export const goalRing = { size: 10, stroke: 1.5 } as const;
export const goalPulse = {
  durationMs: 760,
  keyframes: [
    { transform: 'scale(1)', offset: 0 },
    { transform: 'scale(1.45)', offset: 0.35 },
    { transform: 'scale(0.92)', offset: 0.7 },
    { transform: 'scale(1)', offset: 1 },
  ],
  easing: 'ease-out',
} as const;

function isFeature(id: string): id is FeatureId {
  return Object.hasOwn(featureDefaults, id);
}

export class Features {
  switches = $state<Record<FeatureId, boolean>>({ ...featureDefaults });
  goalLook = $state<GoalLook>('ring');

  /** Made with the application root; it reads nothing before `start`. */
  constructor(_app?: unknown) {}

  start(): void {
    for (const id of Object.keys(featureDefaults) as FeatureId[]) {
      const stored = readStored(featureKey(id), '');
      this.switches[id] = stored === '' ? featureDefaults[id] : stored !== '0';
    }
    const look = readStored(goalLookKey, 'ring');
    this.goalLook = (goalLooks as readonly string[]).includes(look) ? (look as GoalLook) : 'ring';
  }

  on(id: string): boolean {
    return isFeature(id) ? this.switches[id] : false;
  }

  set(id: string, on: boolean): void {
    if (!isFeature(id)) return;
    writeStored(featureKey(id), on ? '1' : '0');
    this.switches[id] = on;
  }

  setGoalLook(look: string): void {
    if (!(goalLooks as readonly string[]).includes(look)) return;
    writeStored(goalLookKey, look);
    this.goalLook = look as GoalLook;
  }
}
