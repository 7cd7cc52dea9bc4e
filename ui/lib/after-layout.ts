/**
 * Reads of an element's size made once the window's next frame has laid the page out,
 * before it paints: a read made at once, after the page changed (a paste drawing its
 * paragraphs), would lay the whole page out there and then, and the frame again. Many
 * asks before the frame make one read. Without resize observers, the read follows the
 * current task's microtasks, as before.
 */
export interface AfterLayout {
  /** Asks for one `read` after the next layout of the page. */
  ask(): void;
  stop(): void;
}

export function afterLayout(element: () => Element | null | undefined, read: () => void): AfterLayout {
  let watch: ResizeObserver | null = null;
  let stopped = false;
  return {
    ask() {
      if (stopped) return;
      const el = element();
      if (!el || typeof ResizeObserver === 'undefined') {
        void Promise.resolve().then(() => stopped || read());
        return;
      }
      // A new observation is told once, after the frame's layout: observing anew asks for that.
      watch ??= new ResizeObserver(() => {
        watch?.disconnect();
        if (!stopped) read();
      });
      watch.disconnect();
      watch.observe(el);
    },
    stop() {
      stopped = true;
      watch?.disconnect();
      watch = null;
    },
  };
}
