// Long work the page's thread must do while a decoration animates. On software GL a
// frame of the library's pile takes the thread 150-200 ms (its drawing, then the
// canvas handed to the compositor), so a work cut into slices gets one slice between
// two such frames and runs at a tenth of its speed. While a hold is taken, decorations
// draw no new frame; they take up their animation where it stood once the last hold
// is released.

let holds = 0;
const resumed = new Set<() => void>();

/** Holds the decorations' frames until the returned release is called (once; further calls do nothing). */
export function holdFrames(): () => void {
  holds++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--holds > 0) return;
    for (const resume of [...resumed]) resume();
  };
}

/** Whether a decoration should draw no frame now. */
export function framesHeld(): boolean {
  return holds > 0;
}

/** Calls `resume` each time the last hold is released; returns the unsubscription. */
export function onFramesResumed(resume: () => void): () => void {
  resumed.add(resume);
  return () => resumed.delete(resume);
}
