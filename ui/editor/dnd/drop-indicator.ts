// The drop indicator drawn from the editor's `dropTarget`: a caret at a text
// offset, or a line above or below a block without text.
import type { Editor } from '../core/editor';

export function dropIndicator(editor: Editor, host: HTMLElement): () => void {
  const el = document.createElement('div');
  el.className = 'kelto-drop-indicator';
  el.setAttribute('data-kelto-ui', '');
  el.setAttribute('aria-hidden', 'true');
  el.hidden = true;
  host.append(el);
  const draw = () => {
    const target = editor.dropTarget;
    const blockEl = target?.block.element;
    if (!target || !blockEl) {
      el.hidden = true;
      el.removeAttribute('data-side');
      return;
    }
    const box = blockEl.getBoundingClientRect();
    let rect = { left: box.left, top: target.side === 'after' ? box.bottom : box.top, width: box.width, height: 2 };
    if (target.side === 'inside') {
      const point = target.block.getDOMPoint(target.offset);
      let caret: DOMRect | null = null;
      if (point) {
        const range = document.createRange();
        try {
          range.setStart(point.node, point.offset);
          range.collapse(true);
          caret = range.getBoundingClientRect();
        } catch {
          caret = null;
        }
      }
      rect = caret && caret.height > 0 ? { left: caret.left - 1, top: caret.top, width: 2, height: caret.height } : { left: box.left - 1, top: box.top, width: 2, height: Math.min(box.height, 24) };
    } else rect.top -= 1;
    el.hidden = false;
    el.setAttribute('data-side', target.side);
    el.style.left = `${rect.left}px`;
    el.style.top = `${rect.top}px`;
    el.style.width = `${rect.width}px`;
    el.style.height = `${rect.height}px`;
  };
  const unwatch = editor.watch((key) => key === 'dropTarget' && draw());
  return () => {
    unwatch();
    el.remove();
  };
}
