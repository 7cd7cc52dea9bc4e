// The region view: a seam (hold hint, label, title, rule), the body of child
// blocks, and an end marker when text follows the region in its parent.
import type { EditorBlock } from '../core/block';
import type { PendingCommand } from '../core/command-confirm';
import { h, trackBlockState, type BlockView, type ViewContext } from '../render/view';
import type { RegionBlock } from './region-block';
import { RegionsSystem } from './system';
import { messageOf, report } from '../../lib/report';

const ui = { 'data-kelto-ui': '', contenteditable: 'false' };

function toggleAttr(el: Element, name: string, on: boolean, value = ''): void {
  if (!on) {
    if (el.hasAttribute(name)) el.removeAttribute(name);
  } else if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

function setText(el: Element, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}

export function regionView(block: EditorBlock, context: ViewContext): BlockView {
  const region = block as RegionBlock;
  const editor = region.editor;
  const system = RegionsSystem.get(editor);
  const hint = h('span', { class: 'kelto-region-hint', 'data-region-hint': '', ...ui });
  const label = h('span', { class: 'kelto-region-label', ...ui });
  const title = h('div', { 'data-block-type': 'region', 'data-kelto-isolated': '', class: 'kelto-region-title', 'data-block-id': block.id });
  const rule = h('span', { class: 'kelto-region-rule', ...ui });
  const seam = h('div', { class: 'kelto-region-seam', role: 'heading' }, hint, label, title, rule);
  const body = h('div', { class: 'kelto-region-body' });
  const root = h('div', { class: 'kelto-region' }, seam, body);
  const end = h('div', { class: 'kelto-region-end', 'data-region-end': '', role: 'separator', ...ui });
  region.text.mount(title);
  block.element = title;
  const untrack = trackBlockState(block, title, { classes: false });
  const list = context.childList(body, region);

  const drawState = () => {
    root.classList.toggle('selected', block.selected);
    root.classList.toggle('debug', editor.debugging);
  };
  // The region carries the mark too, so that styles of the seam can follow it without
  // a `:has()` rule: those make every move of a region's elements restyle the page.
  const drawTitle = () => {
    const empty = region.text.length === 0;
    title.classList.toggle('empty', empty);
    toggleAttr(root, 'data-region-untitled', empty);
  };
  const drawCaret = () => toggleAttr(root, 'data-region-caret', system.caretId === block.id);

  // What the seam shows, as one text, drawn from the region's entry: the regions system
  // calls this only for the regions whose entry changed (a book of thousands of regions
  // would otherwise redraw every one at every move), and the text spares the page what
  // did not change.
  let drawn = '';
  const draw = (anew = false) => {
    if (region.isDeleted) return;
    const entry = system.of(block);
    const level = Math.max(1, Math.min(6, entry?.level ?? region.level));
    const prefix = entry?.prefix ?? '';
    const leaf = !entry || entry.children.length === 0;
    // The estimate is for a body the web view skips; a lazy view leaves far bodies off the page.
    const weight = context.lazy?.lazy ? -1 : (entry?.weight ?? -1);
    const hasEnd = !!entry?.beforeText;
    let endText = '';
    if (hasEnd && entry) {
      const parent = entry.parent;
      const back = parent ? region.messages('backTo', parent.label || parent.displayName) : region.messages('outside');
      endText = `${region.messages('endOf', entry.displayName)} · ${back}`;
    }
    const signature = [region.regionType, level, prefix, leaf, weight, hasEnd, endText].join('\u0000');
    if (signature === drawn && !anew) return;
    drawn = signature;
    toggleAttr(root, 'data-region-type', true, region.regionType);
    toggleAttr(root, 'data-region-level', true, String(level));
    toggleAttr(seam, 'aria-level', true, String(level));
    setText(label, prefix);
    toggleAttr(label, 'title', prefix !== '', prefix);
    label.hidden = prefix === '';
    toggleAttr(body, 'data-region-leaf', leaf);
    if (weight >= 0) body.style.setProperty('--kt-region-blocks', String(weight));
    else body.style.removeProperty('--kt-region-blocks');
    root.classList.toggle('has-end', hasEnd);
    if (hasEnd && entry) {
      setText(end, endText);
      toggleAttr(end, 'aria-label', true, endText);
      if (end.parentNode !== root) root.append(end);
    } else if (end.parentNode) end.remove();
    drawTitle();
    drawCaret();
    if (entry && system.decorate) {
      try {
        system.decorate(entry, { root, label });
      } catch (failure) {
        report('regions', `a region's marks could not be drawn: ${messageOf(failure)}`);
      }
    }
  };

  let watchedPending: PendingCommand | null = null;
  let unwatchPending: (() => void) | null = null;
  const drawPending = () => {
    const pending = editor.commandConfirm.pending;
    const held = !!pending && pending.strategy === 'hold' && editor.commandConfirm.pendingOn(block);
    root.classList.toggle('pending', held);
    toggleAttr(root, 'data-region-pending', held, 'hold');
    if (held) {
      root.style.setProperty('--kt-region-progress', String(pending!.progress));
      setText(hint, pending!.message);
      if (!rule.firstChild) rule.append(h('span', { class: 'kelto-region-drain' }));
    } else {
      root.style.removeProperty('--kt-region-progress');
      setText(hint, '');
      rule.replaceChildren();
    }
  };
  const followPending = () => {
    const pending = editor.commandConfirm.pending;
    if (pending !== watchedPending) {
      unwatchPending?.();
      watchedPending = pending;
      unwatchPending = pending ? pending.watch(drawPending) : null;
    }
    drawPending();
  };

  draw();
  drawState();
  followPending();
  const offs = [
    system.watchEntry(block.id, draw),
    system.watchCaret(block.id, drawCaret),
    region.watch((key) => key === 'selected' && drawState()),
    region.text.onChange(drawTitle),
    editor.watch((key) => key === 'debugging' && drawState()),
    editor.commandConfirm.watch(followPending),
  ];
  return {
    root,
    destroy() {
      for (const off of offs) off();
      unwatchPending?.();
      untrack();
      list.destroy();
      region.text.unmount(title);
      if (block.element === title) block.element = null;
    },
  };
}
