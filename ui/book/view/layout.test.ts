import { describe, expect, it } from 'vitest';
import { stageLayout } from './layout';

describe('stageLayout', () => {
  it.each([
    { name: '1280 px, both open: the plan cedes, the column moves left of the panel', stage: 1280, planOpen: true, panelOpen: true, want: { cede: true, shift: -52 } },
    { name: '1600 px, both open: the plan stays, the column moves 36 px', stage: 1600, planOpen: true, panelOpen: true, want: { cede: false, shift: -36 } },
    { name: '1280 px, panel only', stage: 1280, planOpen: false, panelOpen: true, want: { cede: false, shift: -52 } },
    { name: '1280 px, plan only: centred in the sheet', stage: 1280, planOpen: true, panelOpen: false, want: { cede: false, shift: 0 } },
    { name: 'a narrow window keeps the column 24 px from the sheet’s left edge', stage: 800, planOpen: false, panelOpen: true, want: { cede: false, shift: -56 } },
  ])('$name', ({ stage, planOpen, panelOpen, want }) => {
    expect(stageLayout(stage, 640, planOpen, panelOpen)).toEqual(want);
  });

  it('moves a wide column 112 px left of the panel in a 1280 px window', () => {
    expect(stageLayout(1280, 760, false, true)).toEqual({ cede: false, shift: -112 });
  });
});
