import { afterEach, describe, expect, it, vi } from 'vitest';
import { watchInView } from './page-watch';

/** The observers made, each with its options, what it observes and a way to send it entries. */
function fakeObservers() {
  const made: { root: Element | null; margin: string; targets: Set<Element>; disconnected: boolean; send(entries: [Element, boolean][]): void }[] = [];
  class FakeObserver {
    constructor(callback: (entries: { target: Element; isIntersecting: boolean }[]) => void, options: { root: Element | null; rootMargin: string }) {
      made.push({
        root: options.root,
        margin: options.rootMargin,
        targets: (this.targets = new Set()),
        disconnected: false,
        send: (entries) => callback(entries.map(([target, isIntersecting]) => ({ target, isIntersecting }))),
      });
      this.index = made.length - 1;
    }
    targets: Set<Element>;
    index: number;
    observe(element: Element) {
      this.targets.add(element);
    }
    unobserve(element: Element) {
      this.targets.delete(element);
    }
    disconnect() {
      made[this.index].disconnected = true;
    }
  }
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  return made;
}

afterEach(() => vi.unstubAllGlobals());

/** An element as the watch sees it: a key, nothing read of it. */
const element = () => ({}) as Element;

describe('watching page boxes', () => {
  it('shares one observer among the boxes of an area, tells each box of its own entries, the last one winning, and ends it with the last box', () => {
    const made = fakeObservers();
    const area = element();
    const boxes = [0, 1, 2].map(element);
    const seen: [number, boolean][] = [];
    const ends = boxes.map((box, i) => watchInView(box, area, 300, (visible) => seen.push([i, visible])));
    expect(made.map((o) => [o.root, o.margin, o.targets.size])).toEqual([[area, '300px 0px', 3]]);

    made[0].send([[boxes[2], true], [boxes[0], true], [boxes[2], false]]);
    expect(seen).toEqual([[2, true], [0, true], [2, false]]);

    // Another area has its own observer.
    const other = element();
    const endOther = watchInView(element(), other, 300, () => {});
    expect(made).toHaveLength(2);

    ends[0]();
    ends[0]();
    made[0].send([[boxes[0], false]]);
    expect(seen).toHaveLength(3);
    expect([made[0].targets.size, made[0].disconnected]).toEqual([2, false]);
    ends[1]();
    ends[2]();
    expect([made[0].targets.size, made[0].disconnected, made[1].disconnected]).toEqual([0, true, false]);
    endOther();

    // A new preview watches anew.
    watchInView(boxes[0], area, 300, () => {});
    expect(made).toHaveLength(3);
  });
});
