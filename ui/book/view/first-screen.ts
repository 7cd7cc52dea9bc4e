// When the book's first screen of text is drawn: the frame after the manuscript's mount,
// and then, once the text view has drawn what came near the view in its turns after that
// frame, the frame after those. What the screen shows besides the text (the plan, the
// counter, the placement layer, the feedback button) and the work that can wait (the
// engine's warm-ups, the save replica's thread) come after it, so that none of it holds
// up the text.

/** What the wait reads of the text view: whether what nears the view is still to be drawn. */
export interface DrawingView {
  readonly drawing?: boolean;
}

/** The page's frames and tasks (tests give their own). */
export interface ScreenClock {
  /** Calls `fn` at the next frame; answers its cancel. */
  frame(fn: () => void): () => void;
  /** Calls `fn` in a task of its own, after the frame (its layout and paint) is done; answers its cancel. */
  task(fn: () => void): () => void;
}

export const pageClock: ScreenClock = {
  frame(fn) {
    const id = requestAnimationFrame(() => fn());
    return () => cancelAnimationFrame(id);
  },
  task(fn) {
    const id = setTimeout(fn, 0);
    return () => clearTimeout(id);
  },
};

/**
 * A text view still drawing after this many frames (a writer scrolling at once, a very
 * slow machine) no longer holds the rest back.
 */
export const firstScreenFrames = 24;

/**
 * Calls `then` once, after the frame that follows the call and after the frames in which
 * the text view (`view()`, read at each look: the view may come with the mount) still drew
 * what neared it, at most `most` of them; answers the cancel. The view is looked at after
 * each frame is done: it is quiet when two looks in a row find nothing to draw, since what
 * a frame brings near the view is told to it only once that frame is laid out.
 */
export function afterFirstScreen(view: () => DrawingView | null | undefined, then: () => void, clock: ScreenClock = pageClock, most = firstScreenFrames): () => void {
  let cancel: () => void = () => {};
  let frames = 0;
  let quiet = 0;
  const look = () => {
    frames++;
    quiet = view()?.drawing ? 0 : quiet + 1;
    if (quiet >= 2 || frames >= most) {
      cancel = () => {};
      then();
      return;
    }
    next();
  };
  const next = () => {
    cancel = clock.frame(() => {
      cancel = clock.task(look);
    });
  };
  next();
  return () => cancel();
}
