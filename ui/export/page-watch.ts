// Which page boxes of the paged preview are in view: one observer for all the boxes of
// a scrolling area, where a long book's thousands of boxes would each hold one of their own.

type Report = (visible: boolean) => void;

interface Watcher {
  readonly observer: IntersectionObserver;
  readonly reports: Map<Element, Report>;
}

/** By scrolling area (null: the viewport), then by margin; dropped with their last box. */
const watchers = new Map<Element | null, Map<number, Watcher>>();

/**
 * Calls `report` with whether `element` is within `margin` pixels above or below the
 * visible part of `root` (the viewport when null) each time that changes; answers the end
 * of the watch. The last watch of an area ends its observer.
 */
export function watchInView(element: Element, root: Element | null, margin: number, report: Report): () => void {
  let byMargin = watchers.get(root);
  if (!byMargin) watchers.set(root, (byMargin = new Map()));
  let watcher = byMargin.get(margin);
  if (!watcher) {
    const reports = new Map<Element, Report>();
    // Entries come in order: a box's last one says where it stands now.
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) reports.get(entry.target)?.(entry.isIntersecting);
    }, { root, rootMargin: `${margin}px 0px` });
    byMargin.set(margin, (watcher = { observer, reports }));
  }
  const { observer, reports } = watcher;
  reports.set(element, report);
  observer.observe(element);
  return () => {
    if (reports.get(element) !== report) return;
    observer.unobserve(element);
    reports.delete(element);
    if (reports.size > 0) return;
    observer.disconnect();
    byMargin.delete(margin);
    if (byMargin.size === 0) watchers.delete(root);
  };
}
