// Dragging the pile: it follows the pointer with more and more resistance.

/** soft(e) = e / (1 + 0.32 |e|): a drag of 10 units moves the pile by 10 / 4.2. */
export function softPull(e: number): number {
  return e / (1 + 0.32 * Math.abs(e));
}
