import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterLayout } from './after-layout';

/** A resize observer told by the test when the frame has laid the page out. */
class FrameObserver {
  static all: FrameObserver[] = [];
  watched = new Set<object>();
  constructor(readonly told: () => void) {
    FrameObserver.all.push(this);
  }
  observe(el: object) {
    this.watched.add(el);
  }
  disconnect() {
    this.watched.clear();
  }
  static layout() {
    for (const o of FrameObserver.all) if (o.watched.size) o.told();
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FrameObserver.all = [];
});

describe('a size read after the layout', () => {
  it('waits for the frame to lay the page out, and many asks before it make one read', async () => {
    vi.stubGlobal('ResizeObserver', FrameObserver);
    const read = vi.fn();
    const reads = afterLayout(() => ({}) as Element, read);
    reads.ask();
    reads.ask();
    await Promise.resolve();
    expect(read).not.toHaveBeenCalled();
    FrameObserver.layout();
    expect(read).toHaveBeenCalledTimes(1);
    FrameObserver.layout();
    expect(read).toHaveBeenCalledTimes(1);
    reads.ask();
    reads.stop();
    FrameObserver.layout();
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('reads after the current task where the page cannot tell sizes', async () => {
    const read = vi.fn();
    afterLayout(() => ({}) as Element, read).ask();
    expect(read).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(read).toHaveBeenCalledTimes(1);
  });
});
