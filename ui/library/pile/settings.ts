// The pile's constants: how it looks and moves, the sheet's size, the engine's steps.

export const pileSettings = {
  slowness: 1,
  disorder: 0.5,
  curvature: 0.5,
  reaction: 0.6,
  breath: 0.3,
  lightAngle: -40,
};
export type PileSettings = typeof pileSettings;

export const sheetShape = { width: 2, height: 3, columns: 22, rows: 33, gap: 0.011 } as const;

export const pileEngine = {
  substep: 1 / 120,
  longestFrame: 0.1,
  rankEase: 10,
  overhang: 0.1,
  overhangFade: 0.3,
  drapeBelow: 0.3,
  sleep: true,
  stillBelow: 0.001,
  breathMode: 'low' as 'low' | 'full',
  /** While only breathing: how often a second the pile is stepped and looked at... */
  breathFps: 5,
  /**
   * ...and how far (in pixels of the drawing) its paper must have moved to be drawn again:
   * a whole pixel. The paper moves about a pixel every few seconds; half-pixel steps drew
   * twice as many frames, and in software each takes about a third of a second of the
   * machine's time;
   */
  breathPixels: 1,
  /** or, where a swing of the breath drew no frame, half a pixel as it turns back: its reach shows where it spans under a pixel, */
  breathTurnPixels: 0.5,
  /** and its shadows. */
  shadowPixels: 1,
  calmEase: 2,
  openDelay: 0.16,
  fade: 0.15,
  cameraEase: 0.4,
};
