// Shared by the opening pages: waits for the frame that shows the text, and
// publishes the page's figures for the benchmark to read.

/** Resolves once the frame holding what was just put on the page has been drawn. */
export function afterNextPaint(): Promise<number> {
  // The second frame's callback runs after the first frame was painted.
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now()))));
}

export function publish(figures: Record<string, number | string | boolean>): void {
  (window as unknown as { openFigures: typeof figures }).openFigures = figures;
  document.body.dataset.done = 'true';
}

export async function fetchBytes(name: string): Promise<Uint8Array> {
  return new Uint8Array(await (await fetch(name)).arrayBuffer());
}
