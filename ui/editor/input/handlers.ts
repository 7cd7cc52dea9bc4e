// Keys and text input: every beforeinput is cancelled and applied by the
// editor itself; only input-method composition reaches the page natively.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { hookPoints } from '../core/hooks';
import type { HookPoint } from '../core/hook-point';
import { deleteRange, readRange } from './range-delete';

const LONE_MODIFIERS = new Set([
  'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock',
]);
const TEXT_INPUT = new Set(['insertText', 'insertParagraph', 'insertLineBreak', 'insertSoftLineBreak']);
const LONG_DOCUMENT = 800;

let wayOutArmed = new WeakMap<Editor, boolean>();

export function rearmTab(editor: Editor): void {
  wayOutArmed.set(editor, false);
}

function isComposingEvent(editor: Editor, e: KeyboardEvent): boolean {
  return editor.composing || e.isComposing || e.keyCode === 229;
}

/**
 * The first (or last) visible text block in reading order that `ok` accepts, found from
 * that end of the document: only the blocks walked over are made.
 */
function edgeTextBlock(editor: Editor, last: boolean, ok: (b: EditorBlock) => boolean = () => true): EditorBlock | null {
  const walk = (list: readonly EditorBlock[]): EditorBlock | null => {
    for (let n = 0; n < list.length; n++) {
      const b = list[last ? list.length - 1 - n : n];
      const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
      const own = b.textBehaviour && ok(b) ? b : null;
      if (!last && own) return own;
      const inner = kids && !b.hidesChildren ? walk(kids) : null;
      if (inner) return inner;
      if (last && own) return own;
    }
    return null;
  };
  return walk(editor.children);
}

/** A key that writes into the text: a character, a line, a deletion. */
function writes(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey) return false;
  return [...event.key].length === 1 || event.key === 'Enter' || event.key === 'Backspace' || event.key === 'Delete';
}

/**
 * The editor has the focus but the page's selection is not in it (a click beside the
 * text, a selection moved by another script): the caret goes back where this editor last
 * had it, else to the start of its first text, so that what is typed is written, not lost.
 */
function caretBackIntoText(editor: Editor): boolean {
  const sel = editor.selection;
  if (sel.isMine || sel.scope(document.getSelection()) === 'foreign') return false;
  const last = editor.history.lastCaptured;
  const at = last ? sel.resolveCaret(last) : null;
  if (at) return sel.setCursor(at.block, at.offset);
  const first = edgeTextBlock(editor, false, (b) => !b.isolatesSelection);
  return !!first && sel.setCursor(first, 0);
}

function keepCaretVisible(editor: Editor): void {
  editor.host.view?.revealCaret();
}

export function handleKeydown(editor: Editor, event: KeyboardEvent): void {
  if (editor.readonly) return;
  const ops = editor.doc.opCount();
  const placements = editor.selection.placements;
  const sel = editor.selection;
  if (event.key === 'Tab' && (event.target as Element | null)?.closest?.('[data-kelto-ui]')) return;
  sel.sync();
  if (writes(event) && !isComposingEvent(editor, event)) caretBackIntoText(editor);
  sel.normalize();
  const armed = wayOutArmed.get(editor) === true;
  if (!LONE_MODIFIERS.has(event.key)) wayOutArmed.set(editor, false);
  editor.tabWayOut = armed && event.key === 'Tab';
  let selectAll = false;
  const handled = (() => {
    if (editor.commands.handleKeydown(event)) return true;
    const composing = isComposingEvent(editor, event);
    const noMods = !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
    if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'a' && !composing) {
      selectAll = true;
      const anchor = sel.anchorBlock;
      if (anchor?.isolatesSelection && sel.focusBlock === anchor) {
        event.preventDefault();
        sel.selectBlockText(anchor);
        return true;
      }
      // From the first text to the last, found in the document: far parts of a long
      // one are not on the page for the web view's own select-all to take in.
      const open = (b: EditorBlock) => !b.isolatesSelection;
      const first = edgeTextBlock(editor, false, open);
      const last = first ? edgeTextBlock(editor, true, open) : null;
      if (!first || !last) return false;
      event.preventDefault();
      sel.selectBetween(first, last);
      return true;
    }
    const block = sel.anchorBlock;
    if (noMods && !composing && sel.isCollapsed && block?.textBehaviour) {
      const offset = block.selection?.from ?? 0;
      const p = (b: EditorBlock) => !!b.textBehaviour;
      if ((event.key === 'ArrowDown' || event.key === 'ArrowRight') && offset === block.textBehaviour.length) {
        const next = block.findForward(p);
        if (next && (next.isolatesSelection || block.isolatesSelection)) {
          event.preventDefault();
          sel.setCursor(next, 0);
          return true;
        }
      }
      if ((event.key === 'ArrowUp' || event.key === 'ArrowLeft') && offset === 0) {
        const prev = block.findBackward(p);
        if (prev?.isolatesSelection) {
          event.preventDefault();
          sel.setCursor(prev, prev.textBehaviour!.length);
          return true;
        }
      }
    }
    if (editor.index.size >= LONG_DOCUMENT && (event.ctrlKey || event.metaKey) && !event.altKey && !composing && (event.key === 'Home' || event.key === 'End')) {
      const target = edgeTextBlock(editor, event.key === 'End');
      if (target) {
        event.preventDefault();
        const offset = event.key === 'Home' ? 0 : target.textBehaviour!.length;
        const p = target.getDOMPoint(offset);
        if (p) {
          if (event.shiftKey && sel.anchorNode) sel.setBaseAndExtent(sel.anchorNode, sel.anchorOffset, p.node, p.offset);
          else sel.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
          target.element?.scrollIntoView?.({ block: 'nearest' });
        }
        return true;
      }
    }
    if (dispatchEventToSelection(editor, 'keydown', event) || event.defaultPrevented) return true;
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey && !composing) {
      if (editor.tab === 'focus' || armed) return false;
      event.preventDefault();
      if (editor.tab === 'indent') indentTab(editor, event.shiftKey);
      return true;
    }
    if (event.key === 'Escape' && noMods) wayOutArmed.set(editor, true);
    return false;
  })();
  if (handled && event.defaultPrevented && !selectAll) {
    const moved = () => editor.doc.opCount() !== ops || editor.selection.placements !== placements;
    if (moved()) keepCaretVisible(editor);
    // A command that places its caret once the view has drawn (Enter in a title) has not moved it yet.
    else editor.afterRender(() => moved() && keepCaretVisible(editor));
  }
}

function indentTab(editor: Editor, shift: boolean): void {
  const sel = editor.selection;
  const block = sel.anchorBlock;
  const text = block?.textBehaviour;
  if (!block || !text || sel.focusBlock !== block || block.isolatesSelection) return;
  const range = block.selection;
  if (!range) return;
  if (shift) {
    if (!range.isCollapsed || range.from === 0 || text.string[range.from - 1] !== '\t') return;
    text.delete(range.from - 1, range.from);
    editor.clearStoredMarks();
    void editor.commit();
    editor.caret.place(block, range.from - 1);
    return;
  }
  if (!range.isCollapsed) text.delete(range.from, range.to);
  text.insert(range.from, '\t', storedAttributes(editor));
  if (block.marksEnabled) text.settleMarks?.(range.from, 1);
  void editor.commit();
  editor.caret.place(block, range.from + 1);
}

function storedAttributes(editor: Editor): Record<string, unknown> | undefined {
  const stored = editor.storedMarks;
  if (!stored) return undefined;
  const attrs: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(stored)) attrs[k] = v ? true : null;
  return attrs;
}

/**
 * What each event of the selection reaches, by its type: the hook point whose handlers
 * see it first, the handler of the block holding the whole selection, and what takes
 * it when no block holds it all (input over a range; keys are nobody's).
 */
interface SelectionEvent<E extends Event> {
  point: HookPoint<(editor: Editor, event: E, block: EditorBlock) => unknown>;
  block(block: EditorBlock, event: E): unknown;
  range: ((editor: Editor, event: E) => unknown) | null;
}
const SELECTION_EVENTS: { keydown: SelectionEvent<KeyboardEvent>; beforeinput: SelectionEvent<InputEvent> } = {
  keydown: { point: hookPoints.onKeyDown, block: (block, event) => block.keydown(event), range: null },
  beforeinput: { point: hookPoints.onBeforeInput, block: (block, event) => block.beforeinput(event), range: (editor, event) => rangeInput(editor, event) },
};

/** Hands a key or an input to the hooks, then to the block holding the selection; answers whether one took it. */
export function dispatchEventToSelection<K extends keyof typeof SELECTION_EVENTS>(editor: Editor, type: K, event: Parameters<(typeof SELECTION_EVENTS)[K]['block']>[1]): boolean {
  const route = SELECTION_EVENTS[type] as SelectionEvent<Event>;
  const sel = editor.selection;
  const anchor = sel.anchorBlock;
  const focus = sel.focusBlock;
  if (!anchor || !focus) return false;
  const inputType = (event as InputEvent).inputType;
  const skipHooks = type === 'beforeinput' && TEXT_INPUT.has(inputType) && !anchor.transformsEnabled;
  if (!skipHooks) {
    for (const h of editor.hooks.handlers(route.point)) {
      if (h(editor, event, anchor) === BREAK) {
        event.preventDefault();
        return true;
      }
    }
  }
  let holder: EditorBlock | null = null;
  if (anchor === focus) holder = anchor;
  else {
    const focusAncestors = new Set(focus.parents);
    holder = anchor.parents.find((p) => focusAncestors.has(p)) ?? null;
  }
  const took = holder ? route.block(holder, event) : route.range?.(editor, event);
  if (took) {
    event.preventDefault();
    return true;
  }
  return false;
}

export function handleBeforeinput(editor: Editor, event: InputEvent): void {
  if (editor.readonly) {
    event.preventDefault();
    return;
  }
  keepCaretVisible(editor);
  editor.selection.sync();
  if (editor.composing) {
    if (event.isComposing || COMPOSITION_INPUTS.has(event.inputType)) {
      if (event.inputType !== 'insertCompositionText' && event.inputType !== 'deleteCompositionText') event.preventDefault();
      return;
    }
    // An input that is no part of a composition: the composition ended without its event.
    endStrayComposition(editor);
  }
  // Some engines send composition text without composition events (dictation).
  caretBackIntoText(editor);
  editor.selection.normalize();
  event.preventDefault();
  dispatchEventToSelection(editor, 'beforeinput', event);
}

function insertedText(event: InputEvent): string | null {
  switch (event.inputType) {
    case 'insertText':
      return event.data ?? '';
    case 'insertReplacementText':
    case 'insertFromYank':
      return event.data ?? event.dataTransfer?.getData('text/plain') ?? '';
    case 'insertLineBreak':
    case 'insertSoftLineBreak':
      return '\n';
    default:
      return null;
  }
}

/** Input over a selection spanning several blocks. */
export function rangeInput(editor: Editor, event: InputEvent): boolean {
  const range = readRange(editor);
  if (!range) return false;
  if (range.startBlock === range.endBlock) return Boolean(range.startBlock.beforeinput(event));
  const type = event.inputType;
  const text = insertedText(event);
  const isDelete = type.startsWith('delete');
  if (!isDelete && type !== 'insertParagraph' && text === null) {
    if (type.startsWith('history') || type.startsWith('format') || type === 'insertTranspose') return true;
    editor.warn('Unhandled input type in container:', type);
    return false;
  }
  const at = deleteRange(editor, range);
  if (!at) return false;
  let block = editor.blocks.get(at.block.id) ?? at.block;
  let offset = at.offset;
  if (text !== null && text !== '' && block.textBehaviour) {
    block.textBehaviour.insert(offset, text, storedAttributes(editor));
    if (block.marksEnabled) block.textBehaviour.settleMarks?.(offset, text.length);
    offset += text.length;
  } else if (type === 'insertParagraph') {
    const made = block.split(offset);
    if (made) {
      void editor.commit();
      return true;
    }
  }
  void editor.commit();
  block = editor.blocks.get(block.id) ?? block;
  editor.caret.place(block, offset);
  return true;
}

export function toggleStoredMark(editor: Editor, mark: string): void {
  const block = editor.selection.anchorBlock;
  const text = block?.textBehaviour;
  const range = block?.selection;
  if (!block || !text || !range) return;
  const stored = editor.storedMarks;
  let value: boolean;
  if (stored && mark in stored) value = !stored[mark];
  else value = !markActiveAt(text.container.toDelta() as { insert: string; attributes?: Record<string, unknown> }[], range.from, mark);
  editor.storedMarks = { ...(stored ?? {}), [mark]: value };
}

/** A mark is active at a caret when the characters on both sides carry it alike. */
export function markActiveAt(delta: { insert: string; attributes?: Record<string, unknown> }[], offset: number, mark: string): boolean {
  let pos = 0;
  let before: unknown;
  let at: unknown;
  let hasAt = false;
  for (const run of delta) {
    const len = run.insert.length;
    if (offset - 1 >= pos && offset - 1 < pos + len) before = run.attributes?.[mark];
    if (offset >= pos && offset < pos + len) {
      at = run.attributes?.[mark];
      hasAt = true;
    }
    pos += len;
  }
  if (!hasAt) return false;
  return before !== undefined && before !== null && before !== false && JSON.stringify(before) === JSON.stringify(at);
}

// ---- composition -----------------------------------------------------------------

interface CompositionState {
  block: EditorBlock;
  offset: number;
  record: ReturnType<Editor['selection']['caretRecordAt']>;
  grouped: boolean;
  swapped: { text: Text; br: HTMLBRElement }[];
}
const compositions = new WeakMap<Editor, CompositionState>();

// Inputs that belong to a composition, in any engine.
const COMPOSITION_INPUTS = new Set(['insertCompositionText', 'deleteCompositionText', 'insertFromComposition', 'deleteByComposition']);

function endGroup(editor: Editor): void {
  try {
    editor.history.manager.groupEnd();
  } catch {
    /* a group the manager already closed */
  }
}

/**
 * The undo group a composition opened over a selection closes when the editor loses
 * the focus: whatever comes after is a step of its own. The composition itself stays,
 * so an end that arrives late still writes its text.
 */
export function closeCompositionGroup(editor: Editor): void {
  const state = compositions.get(editor);
  if (!state?.grouped) return;
  state.grouped = false;
  endGroup(editor);
}

/** Ends a composition whose end never came: nothing of it is written, its group closes. */
export function endStrayComposition(editor: Editor): void {
  const state = compositions.get(editor);
  editor.composing = false;
  editor.composingBlock = null;
  if (!state) return;
  compositions.delete(editor);
  // Drawing the block again replaces its text nodes: the selection is put back on them.
  const record = editor.selection.captureRecord();
  unswap(state.swapped);
  state.block.textBehaviour?.restoreRendering?.();
  if (record) editor.selection.reapplyRecord(record);
  if (state.grouped) endGroup(editor);
}

function swapLineBreaks(editor: Editor, block: EditorBlock): { text: Text; br: HTMLBRElement }[] {
  const root = editor.selection.root;
  const el = block.element;
  if (!root || !el) return [];
  const out: { text: Text; br: HTMLBRElement }[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const lone: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (el.contains(n)) break;
    if (!(el.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_PRECEDING)) break;
    const t = n as Text;
    if (t.data !== '\n' || !t.parentNode) continue;
    const others = [...t.parentNode.childNodes].filter((c) => c !== t && !(c.nodeType === 8) && !(c.nodeType === 3 && (c as Text).data === ''));
    if (!others.length) lone.push(t);
  }
  for (const t of lone) {
    const br = document.createElement('br');
    t.replaceWith(br);
    out.push({ text: t, br });
  }
  return out;
}

function unswap(swapped: { text: Text; br: HTMLBRElement }[]): void {
  for (const { text, br } of swapped) if (br.parentNode) br.replaceWith(text);
}

export function handleCompositionStart(editor: Editor, _event: CompositionEvent): void {
  if (editor.readonly) return;
  const sel = editor.selection;
  sel.sync();
  const existing = compositions.get(editor);
  if (existing && editor.composing && existing.block === sel.anchorBlock) return;
  if (existing) endStrayComposition(editor);
  let grouped = false;
  if (!sel.isCollapsed) {
    const range = readRange(editor);
    if (range) {
      try {
        editor.history.manager.groupStart();
        grouped = true;
      } catch {
        grouped = false;
      }
      const at = deleteRange(editor, range);
      void editor.commit();
      editor.host.view?.flush?.();
      if (at) {
        const b = editor.blocks.get(at.block.id) ?? at.block;
        sel.setCursor(b, at.offset);
      }
    }
  }
  const block = sel.anchorBlock;
  if (!block?.textBehaviour) {
    // Nothing will be composed here: the deletion is a step of its own.
    if (grouped) endGroup(editor);
    return;
  }
  const offset = block.selection?.from ?? 0;
  editor.composing = true;
  editor.composingBlock = block;
  block.textBehaviour.snapshotRendering?.();
  compositions.set(editor, { block, offset, record: sel.caretRecordAt(block, offset), grouped, swapped: swapLineBreaks(editor, block) });
}

export function handleCompositionEnd(editor: Editor, event: CompositionEvent): void {
  const state = compositions.get(editor);
  if (editor.readonly && !editor.composing) return;
  editor.composing = false;
  editor.composingBlock = null;
  if (!state) return;
  compositions.delete(editor);
  unswap(state.swapped);
  const { block } = state;
  const text = block.textBehaviour;
  text?.restoreRendering?.();
  const living = editor.blocks.get(block.id) === block && !block.isDeleted && text;
  if (living) {
    let offset = state.offset;
    const resolved = editor.selection.resolveCaret(state.record);
    if (resolved && resolved.block === block) offset = resolved.offset;
    offset = Math.max(0, Math.min(offset, text.length));
    const data = event.data ?? '';
    if (data) {
      text.insert(offset, data, storedAttributes(editor));
      if (block.marksEnabled) text.settleMarks?.(offset, data.length);
      void editor.commit();
      editor.caret.place(block, offset + data.length);
    } else {
      editor.caret.place(block, offset);
    }
  }
  if (state.grouped) endGroup(editor);
  editor.selection.normalize();
  keepCaretVisible(editor);
}

export function resetInputState(): void {
  wayOutArmed = new WeakMap();
}
