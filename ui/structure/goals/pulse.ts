// The pulse a goal ring plays the moment its goal is reached (never under reduced motion).
import { prefersReducedMotion } from '../../lib/motion';
import { goalPulse } from '../features.svelte';

export function playReachedPulse(element: Element | null | undefined): void {
  if (!element || prefersReducedMotion() || typeof (element as HTMLElement).animate !== 'function') return;
  (element as HTMLElement).animate([...goalPulse.keyframes], { duration: goalPulse.durationMs, easing: goalPulse.easing });
}

/**
 * Follows a reached flag and pulses when it turns on, never for the state first seen:
 * a goal reached already when the view appears plays nothing.
 */
export class ReachedWatch {
  #last: boolean | null = null;
  /** True when the flag just turned from unreached to reached. */
  turned(reached: boolean): boolean {
    const was = this.#last;
    this.#last = reached;
    return was === false && reached;
  }
}
