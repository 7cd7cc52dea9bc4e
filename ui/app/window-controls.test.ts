import { describe, expect, it } from 'vitest';
import { publishWindowLayout, startsWindowDrag, windowControlLayout } from './window-controls';

describe('windowControlLayout', () => {
  it.each([
    { mac: true, fullscreen: false, own: false, left: 70, right: 0 },
    { mac: true, fullscreen: true, own: false, left: 0, right: 0 },
    { mac: false, fullscreen: false, own: true, left: 0, right: 136 },
    { mac: false, fullscreen: true, own: true, left: 0, right: 136 },
  ])('mac $mac, full screen $fullscreen', ({ mac, fullscreen, own, left, right }) => {
    expect(windowControlLayout(mac, fullscreen)).toEqual({ ownButtons: own, left, right });
  });

  it('publishes the reserved widths as pixel variables', () => {
    const root = { style: new Map<string, string>() } as unknown as HTMLElement;
    const set: Record<string, string> = {};
    (root as unknown as { style: { setProperty(k: string, v: string): void } }).style = {
      setProperty: (k, v) => (set[k] = v),
    };
    publishWindowLayout(windowControlLayout(false, false), root);
    expect(set).toEqual({ '--window-left': '0px', '--window-right': '136px' });
  });
});

describe('startsWindowDrag', () => {
  const on = (closest: boolean) => ({ closest: () => (closest ? {} : null) }) as unknown as EventTarget;
  it.each([
    { what: 'the bar itself', button: 0, onControl: false, drags: true },
    { what: 'a button in the bar', button: 0, onControl: true, drags: false },
    { what: 'a secondary press', button: 2, onControl: false, drags: false },
  ])('$what', ({ button, onControl, drags }) => {
    expect(startsWindowDrag({ button, target: on(onControl) })).toBe(drags);
  });
});
