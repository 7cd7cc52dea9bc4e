// Where the question cards float and how much room the text opens above each
// questioned block: every card sits 10 px above the block's first line, and a block
// whose space above is smaller than its card plus 20 px is padded by the difference.
// It reads the geometry of every anchor and card, so it runs once per animation frame
// at most, and writes the card positions only when one of them changed.

import type { Editor } from '../../editor';
import type { ReviewQuestion } from './import-review.svelte';

export const gapAttribute = 'data-review-gap';
export const gapVariable = '--review-gap';

/** The element a question's card floats above: a region whole, or the opening's first block. */
export function anchorOf(editor: Editor, question: Pick<ReviewQuestion, 'kind' | 'blockId'>): HTMLElement | null {
  const block = question.kind === 'opening' ? editor.regions.preamble.blocks[0] : question.blockId ? editor.blocks.get(question.blockId) : null;
  const element = (block?.element as HTMLElement | null | undefined) ?? null;
  if (!element) return null;
  if (question.kind === 'opening') return element;
  return (element.closest('.kelto-region') as HTMLElement | null) ?? element;
}

export interface PlacedCard {
  key: string;
  anchor: HTMLElement;
  card: HTMLElement;
}

const px = (value: string) => parseFloat(value) || 0;

/** The room opened above one anchor and its card's top, relative to the layer. */
export function measure(layer: HTMLElement, placed: PlacedCard): { gap: number; top: number } {
  const seam = [...placed.anchor.children].find((c) => c.classList.contains('kelto-region-seam')) as HTMLElement | undefined;
  const seen = seam ?? placed.anchor;
  const h = Math.ceil(placed.card.getBoundingClientRect().height);
  const m = seen !== placed.anchor ? px(getComputedStyle(seen).marginTop) : 0;
  const gap = Math.max(0, h + 20 - m);
  const y = seam ? seam.getBoundingClientRect().top : placed.anchor.getBoundingClientRect().top + px(getComputedStyle(placed.anchor).paddingTop);
  return { gap, top: Math.round(y - layer.getBoundingClientRect().top - 10 - h) };
}

/**
 * Lays out the cards: the gaps go on their anchors first (they move what follows),
 * then every card is measured against its anchor as it now stands.
 */
export class QuestionLayout {
  readonly #marked = new Set<HTMLElement>();
  #tops = new Map<string, number>();

  /** The positions last written, by question key. */
  get tops(): ReadonlyMap<string, number> {
    return this.#tops;
  }

  /** Places every card; true when a position changed (the caller then writes them). */
  run(layer: HTMLElement, placed: readonly PlacedCard[]): boolean {
    const marked = new Set<HTMLElement>();
    for (const p of placed) {
      const { gap } = measure(layer, p);
      if (gap > 0) {
        if (p.anchor.getAttribute(gapAttribute) !== '' || p.anchor.style.getPropertyValue(gapVariable) !== `${gap}px`) {
          p.anchor.setAttribute(gapAttribute, '');
          p.anchor.style.setProperty(gapVariable, `${gap}px`);
        }
        marked.add(p.anchor);
      }
    }
    for (const anchor of this.#marked) if (!marked.has(anchor)) clearGap(anchor);
    for (const p of placed) if (!marked.has(p.anchor) && p.anchor.hasAttribute(gapAttribute)) clearGap(p.anchor);
    this.#marked.clear();
    for (const anchor of marked) this.#marked.add(anchor);

    const tops = new Map<string, number>();
    for (const p of placed) tops.set(p.key, measure(layer, p).top);
    const changed = tops.size !== this.#tops.size || [...tops].some(([key, top]) => this.#tops.get(key) !== top);
    if (changed) this.#tops = tops;
    return changed;
  }

  /** Removes every gap this layout set. */
  clear(): void {
    for (const anchor of this.#marked) clearGap(anchor);
    this.#marked.clear();
    this.#tops = new Map();
  }
}

function clearGap(anchor: HTMLElement): void {
  anchor.removeAttribute(gapAttribute);
  anchor.style.removeProperty(gapVariable);
}
