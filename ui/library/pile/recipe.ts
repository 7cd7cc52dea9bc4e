// How many sheets a book's word count makes: a few loose sheets for a book just begun,
// a ream with three loose sheets on it beyond 1200 words.

import { smoothstep } from './noise';

export interface PileRecipe {
  /** Loose sheets: the whole pile without a ream, the riders on it with one. */
  sheets: number;
  /** The ream's thickness, or null for loose sheets only. */
  ream: number | null;
  /** From 0 (light paper) to 1 (a heavy ream): how falls and impacts behave. */
  mass: number;
}

/**
 * A count read from a book's manifest, which comes from outside: a finite integer of
 * at least 0, anything else 0. The recipe, the miniature and the figures all read
 * counts through it, so a damaged manifest never breaks or bends the picture.
 */
export function manifestCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) || 0 : 0;
}

/** ln(1 + words / 1000) / ln(121): 0 for an empty book, 1 at 120,000 words. */
export function pileDepth(words: number): number {
  return Math.log(1 + manifestCount(words) / 1000) / Math.log(121);
}

export function pileRecipe(words: number): PileRecipe {
  const w = manifestCount(words);
  if (w <= 1200) return { sheets: 1 + Math.ceil(w / 300), ream: null, mass: 0 };
  const t = pileDepth(w);
  return {
    sheets: 3,
    ream: 0.05 + 0.85 * Math.pow(Math.max(0, t - 0.165) / 0.835, 1.3),
    mass: smoothstep(0.05, 0.7, t),
  };
}
