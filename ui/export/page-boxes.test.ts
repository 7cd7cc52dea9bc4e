// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { PageBoxes } from './page-boxes';

/** Boxes in a fresh container, with the watches started and ended, by index. */
function made() {
  const container = document.createElement('div');
  document.body.append(container);
  const started: number[] = [];
  const ended: number[] = [];
  const boxes = new PageBoxes(container, (box, index) => {
    expect(box.isConnected).toBe(true);
    started.push(index);
    return () => ended.push(index);
  });
  const state = () =>
    [...container.children].map((box) => {
      const img = box.querySelectorAll('img');
      return `${(box as HTMLElement).dataset.page}:${box.getAttribute('aria-label')}:${(box as HTMLElement).dataset.loaded}:${[...img].map((i) => i.getAttribute('src')).join(',')}`;
    });
  return { container, boxes, started, ended, state };
}

const label = (n: number) => (index: number) => `p${index + 1}/${n}`;

describe('the preview page boxes', () => {
  it('makes a box per page, relabels the kept ones and ends the watch of each box removed', () => {
    const { boxes, started, ended, state } = made();
    boxes.resize(3, label(3));
    expect(state()).toEqual(['0:p1/3:false:', '1:p2/3:false:', '2:p3/3:false:']);
    boxes.resize(5, label(5));
    expect(state()).toEqual(['0:p1/5:false:', '1:p2/5:false:', '2:p3/5:false:', '3:p4/5:false:', '4:p5/5:false:']);
    expect(started).toEqual([0, 1, 2, 3, 4]);
    boxes.resize(2, label(2));
    expect(state()).toEqual(['0:p1/2:false:', '1:p2/2:false:']);
    expect(ended).toEqual([4, 3, 2]);
    boxes.clear();
    expect(state()).toEqual([]);
    expect(ended).toEqual([4, 3, 2, 1, 0]);
  });

  it('gives a box an image only while its page has a picture', () => {
    const { boxes, state } = made();
    boxes.resize(4, label(4));
    const pictures = new Map<number, string>([[1, 'blob:a']]);
    const show = (indexes: number[]) => boxes.show((i) => pictures.get(i) ?? null, indexes);
    show([1]);
    expect(state()).toEqual(['0:p1/4:false:', '1:p2/4:true:blob:a', '2:p3/4:false:', '3:p4/4:false:']);
    // A new picture for a shown page replaces its image's source, never adds a second image.
    pictures.set(1, 'blob:b');
    pictures.set(3, 'blob:c');
    show([3]);
    expect(state()).toEqual(['0:p1/4:false:', '1:p2/4:true:blob:b', '2:p3/4:false:', '3:p4/4:true:blob:c']);
    // A page whose picture went loses its image even when not named again.
    pictures.delete(1);
    show([3]);
    expect(state()).toEqual(['0:p1/4:false:', '1:p2/4:false:', '2:p3/4:false:', '3:p4/4:true:blob:c']);
    // Pictures of pages beyond the boxes are ignored; a box removed with its image is forgotten.
    pictures.set(9, 'blob:d');
    boxes.resize(3, label(3));
    show([9, 3]);
    expect(state()).toEqual(['0:p1/3:false:', '1:p2/3:false:', '2:p3/3:false:']);
    boxes.resize(4, label(4));
    show([]);
    expect(state()).toEqual(['0:p1/4:false:', '1:p2/4:false:', '2:p3/4:false:', '3:p4/4:false:']);
    show([3]);
    expect(state()[3]).toBe('3:p4/4:true:blob:c');
  });
});
