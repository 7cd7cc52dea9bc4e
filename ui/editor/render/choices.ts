// The choice list of a pending `choose` confirmation: its options by group,
// each with its number key and detail, the highlighted one following the
// confirmation, and the footer. It is drawn under the block that holds the
// caret; the keys stay with the confirmation, a click chooses.
import type { Editor } from '../core/editor';
import type { PendingCommand } from '../core/command-confirm';
import { h } from './view';

export class ChoiceList {
  /** A zero-height anchor after the editor: the list is placed relative to it. */
  readonly element: HTMLDivElement;
  #editor: Editor;
  #list: HTMLDivElement | null = null;
  #options: HTMLElement[] = [];
  #shown: PendingCommand | null = null;

  constructor(editor: Editor) {
    this.#editor = editor;
    this.element = h('div', { class: 'kelto-choices-anchor', 'data-kelto-ui': '' });
  }

  /** Draws the list of `pending` when it is a choice, else removes it. */
  show(pending: PendingCommand | null): void {
    if (pending?.strategy !== 'choose') return this.hide();
    if (pending !== this.#shown) this.#draw(pending);
    this.#highlight(pending.selectedIndex);
  }

  hide(): void {
    this.#list?.remove();
    this.#list = null;
    this.#options = [];
    this.#shown = null;
  }

  #draw(pending: PendingCommand): void {
    this.hide();
    this.#shown = pending;
    const list = h('div', { class: 'kelto-choices', role: 'listbox', 'aria-label': pending.label, contenteditable: 'false', 'data-kelto-ui': '' });
    let group: string | undefined;
    pending.options.forEach((option, index) => {
      if (option.group && option.group !== group) list.append(h('div', { class: 'kelto-choices-group', role: 'presentation' }, option.group));
      group = option.group;
      const row = h(
        'div',
        { class: 'kelto-choice', role: 'option', 'aria-selected': 'false', 'data-choice': String(index) },
        h('span', { class: 'kelto-choice-key' }, index < 9 ? String(index + 1) : ''),
        h('span', { class: 'kelto-choice-label' }, option.label),
      );
      if (option.detail) row.append(h('span', { class: 'kelto-choice-detail' }, option.detail));
      // The press must neither move the caret nor take the focus: either would cancel the choice.
      row.addEventListener('mousedown', (event) => {
        event.preventDefault();
        this.#editor.commandConfirm.choose(index);
      });
      this.#options.push(row);
      list.append(row);
    });
    if (typeof pending.footer === 'string' && pending.footer) list.append(h('div', { class: 'kelto-choices-footer' }, pending.footer));
    this.element.append(list);
    this.#list = list;
    this.#place(list);
  }

  #highlight(index: number): void {
    this.#options.forEach((row, i) => row.setAttribute('aria-selected', i === index ? 'true' : 'false'));
  }

  /** Under the caret's block, at its left edge; scrolled into view when it falls outside. */
  #place(list: HTMLElement): void {
    const block = this.#editor.selection.anchorBlock?.element ?? this.#editor.selection.root;
    if (!block) return;
    const anchor = this.element.getBoundingClientRect();
    const box = block.getBoundingClientRect();
    list.style.top = `${Math.round(box.bottom - anchor.top + 4)}px`;
    list.style.left = `${Math.round(box.left - anchor.left)}px`;
    if (typeof list.scrollIntoView === 'function') list.scrollIntoView({ block: 'nearest' });
  }
}
