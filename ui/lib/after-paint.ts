/**
 * Runs `run` once the window's next frame was painted: a second frame's callback runs only
 * after the first frame went out. Answers a cancel, for an effect's teardown.
 */
export function afterPaint(run: () => void): () => void {
  let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(run)));
  return () => cancelAnimationFrame(frame);
}
