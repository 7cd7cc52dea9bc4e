// After an operation on a place, the focus comes back to its row on every frame for a
// moment, unless the writer went on elsewhere: only when nothing, the page body or the
// manuscript holds it, never after a key pressed inside the manuscript, and never after a
// pointer press anywhere (a click on another row, or in the text, is where the writer
// goes next).

export const keepFocusMs = 400;

export function keepFocus(row: () => HTMLElement | null, manuscript: () => Element | null, ms = keepFocusMs): () => void {
  if (typeof window === 'undefined' || typeof requestAnimationFrame !== 'function') return () => {};
  let stopped = false;
  const end = performance.now() + ms;
  const stop = () => {
    stopped = true;
    window.removeEventListener('pointerdown', onPress, true);
    window.removeEventListener('keydown', onPress, true);
  };
  const onPress = (event: Event) => {
    if (event.type === 'pointerdown') return stop();
    const inside = manuscript();
    if (inside && event.target instanceof Node && inside.contains(event.target)) stop();
  };
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('keydown', onPress, true);
  const step = () => {
    if (stopped) return;
    const active = document.activeElement;
    const free = !active || active === document.body || !!manuscript()?.contains(active);
    const target = row();
    if (free && target && target !== active) target.focus({ preventScroll: true });
    if (performance.now() < end) requestAnimationFrame(step);
    else stop();
  };
  step();
  return stop;
}

/** The refused operation's shake of a row (not under reduced motion). */
export function shake(element: HTMLElement | null, reduced: boolean): void {
  if (!element || reduced || typeof element.animate !== 'function') return;
  element.animate(
    [{ transform: 'translateX(0)' }, { transform: 'translateX(-3px)' }, { transform: 'translateX(3px)' }, { transform: 'translateX(0)' }],
    { duration: 160, easing: 'ease-out' },
  );
}

/** A long name scrolls left and back while its row is hovered, at 40 px per second. */
export function scrollLongName(name: HTMLElement, reduced: boolean): () => void {
  const overflow = name.scrollWidth - name.clientWidth;
  const inner = name.firstElementChild as HTMLElement | null;
  if (overflow <= 1 || reduced || !inner || typeof inner.animate !== 'function') return () => {};
  const slide = (overflow / 40) * 1000;
  const total = 350 + slide + 900 + slide + 900;
  const at = (ms: number) => ms / total;
  const animation = inner.animate(
    [
      { transform: 'translateX(0)', offset: 0 },
      { transform: 'translateX(0)', offset: at(350), easing: 'ease-in-out' },
      { transform: `translateX(${-overflow}px)`, offset: at(350 + slide) },
      { transform: `translateX(${-overflow}px)`, offset: at(350 + slide + 900), easing: 'ease-in-out' },
      { transform: 'translateX(0)', offset: at(350 + 2 * slide + 900) },
      { transform: 'translateX(0)', offset: 1 },
    ],
    { duration: total, iterations: Infinity },
  );
  return () => {
    const current = getComputedStyle(inner).transform;
    animation.cancel();
    if (current && current !== 'none') inner.animate([{ transform: current }, { transform: 'translateX(0)' }], { duration: 250, easing: 'ease-out' });
  };
}
