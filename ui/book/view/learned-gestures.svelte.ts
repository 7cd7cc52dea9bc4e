// Which structure gestures the writer has made on this computer: after one
// scene break and one Mod-Enter the gesture hint goes away for good.
import { readStored, writeStored } from '../../lib/storage';

export const learnedGestureNames = ['scene', 'next'] as const;
export const learnedKey = 'velnor.gestures.learned';

function readLearned(): string[] {
  try {
    const value: unknown = JSON.parse(readStored(learnedKey, '[]'));
    return Array.isArray(value) ? learnedGestureNames.filter((n) => value.includes(n)) : [];
  } catch {
    return [];
  }
}

export class LearnedGestures {
  names = $state<string[]>(readLearned());
  readonly done = $derived(learnedGestureNames.every((n) => this.names.includes(n)));

  learn(name: string): void {
    if (!(learnedGestureNames as readonly string[]).includes(name) || this.names.includes(name)) return;
    this.names = [...this.names, name];
    writeStored(learnedKey, JSON.stringify(this.names));
  }

  forget(): void {
    this.names = [];
    writeStored(learnedKey, '[]');
  }
}
