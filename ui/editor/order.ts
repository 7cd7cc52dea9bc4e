// The fewest moves that put a list in a new order: the longest run of items already in
// order stays, every other item is moved. The block list and the outline use it.

/** The indexes of a longest strictly increasing subsequence of `values` (not necessarily contiguous). */
export function longestIncreasing(values: readonly number[]): Set<number> {
  const tails: number[] = [];
  const previous = new Array<number>(values.length).fill(-1);
  for (let i = 0; i < values.length; i++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (values[tails[mid]] < values[i]) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) previous[i] = tails[lo - 1];
    tails[lo] = i;
  }
  const out = new Set<number>();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = previous[i]) out.add(i);
  return out;
}

/** Of the items at these current positions (-1: not there yet), the indexes that may stay. */
export function stayingItems(positions: readonly number[]): Set<number> {
  const present = [...positions.keys()].filter((i) => positions[i] >= 0);
  return new Set([...longestIncreasing(present.map((i) => positions[i]))].map((k) => present[k]));
}
