// The six text marks: their styles on the document, commands, keys and the
// actions that apply them to the selected text or to the stored marks.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { markActiveAt } from '../input/handlers';
import { safeAddress } from '../text/address';
import type { Delta } from '../text/delta';
import { RichTextBehaviour } from './text-behaviour';

import { MARKS, markTextStyles, type MarkName } from './mark-styles';

export { MARKS, markTextStyles, type MarkName } from './mark-styles';

export const MARK_COMMANDS: { mark: Exclude<MarkName, 'link'>; id: string; label: string; keys: string[] }[] = [
  { mark: 'bold', id: 'mark:bold', label: 'Bold', keys: ['Mod-b'] },
  { mark: 'italic', id: 'mark:italic', label: 'Italic', keys: ['Mod-i'] },
  { mark: 'underline', id: 'mark:underline', label: 'Underline', keys: ['Mod-u'] },
  { mark: 'code', id: 'mark:code', label: 'Code', keys: ['Mod-e'] },
  { mark: 'strikethrough', id: 'mark:strikethrough', label: 'Strikethrough', keys: ['Mod-Shift-x'] },
];

const REMOVABLE = ['bold', 'italic', 'underline', 'strikethrough', 'code'];

interface Target {
  block: EditorBlock;
  text: RichTextBehaviour;
  from: number;
  to: number;
}

/** Selected blocks that allow marks and hold a non-empty part of the selection. */
export function markTargets(editor: Editor): Target[] {
  editor.selection.sync();
  const out: Target[] = [];
  for (const block of editor.selection.blocks) {
    if (block.marksEnabled === false) continue;
    const text = block.textBehaviour;
    const sel = block.selection;
    if (!(text instanceof RichTextBehaviour) || !sel || sel.isCollapsed) continue;
    out.push({ block, text, from: sel.from, to: sel.to });
  }
  return out;
}

/** Runs `fn` over the targets in one commit and puts the selection back. */
async function overTargets(editor: Editor, targets: Target[], fn: (t: Target) => void): Promise<void> {
  const record = editor.selection.captureRecord();
  for (const t of targets) fn(t);
  await editor.commit();
  if (record) editor.selection.restoreRecord(record);
}

function everyCarries(targets: Target[], mark: string): boolean {
  return targets.every((t) => t.text.isMarkActive(mark, { from: t.from, to: t.to }));
}

/** Toggles a mark on the selection, or in the stored marks at a caret. */
export function toggleMark(editor: Editor, mark: string, value: unknown = true): boolean {
  if (!editor.registries.markNames.has(mark)) return false;
  const targets = markTargets(editor);
  if (!targets.length) {
    const anchor = editor.selection.anchorBlock;
    const text = anchor?.textBehaviour;
    if (!anchor || !(text instanceof RichTextBehaviour) || anchor.marksEnabled === false || !anchor.selection) return false;
    const stored = editor.storedMarks;
    const current = stored && mark in stored ? stored[mark] : markActiveAt(text.container.toDelta() as never, anchor.selection.from, mark);
    editor.storedMarks = { ...(stored ?? {}), [mark]: !current };
    return true;
  }
  const remove = everyCarries(targets, mark);
  void overTargets(editor, targets, (t) =>
    remove ? t.text.removeMark(mark, { from: t.from, to: t.to }) : t.text.applyMark(mark, value, { from: t.from, to: t.to }),
  );
  return true;
}

export function applyMark(editor: Editor, mark: string, value: unknown = true): boolean {
  const targets = markTargets(editor);
  if (!targets.length || !editor.registries.markNames.has(mark)) return false;
  void overTargets(editor, targets, (t) => t.text.applyMark(mark, value, { from: t.from, to: t.to }));
  return true;
}

export function removeMark(editor: Editor, mark: string): boolean {
  const targets = markTargets(editor);
  if (!targets.length) return false;
  void overTargets(editor, targets, (t) => t.text.removeMark(mark, { from: t.from, to: t.to }));
  return true;
}

function checkedHref(editor: Editor, href: unknown): string | null {
  const ok = safeAddress(href, 'link');
  if (ok === null) editor.warn('link: refused unsafe href');
  return ok;
}

/** Removes the five character marks from the selection, or stores them as off. */
export function removeFormatting(editor: Editor): void {
  const targets = markTargets(editor);
  if (!targets.length) {
    editor.storedMarks = { ...(editor.storedMarks ?? {}), ...Object.fromEntries(REMOVABLE.map((m) => [m, false])) };
    return;
  }
  void overTargets(editor, targets, (t) => {
    for (const m of REMOVABLE) t.text.removeMark(m, { from: t.from, to: t.to });
  });
}

const FORMAT_MARKS: Record<string, string> = {
  formatBold: 'bold',
  formatItalic: 'italic',
  formatUnderline: 'underline',
  formatStrikeThrough: 'strikethrough',
};


const dataOf = (data: unknown): Record<string, unknown> => (data && typeof data === 'object' ? (data as Record<string, unknown>) : {});

export const richTextExtension = defineExtension('rich-text', {
  crdtTextStyles: markTextStyles,
  actions: {
    'mark:toggle': (e: Editor, d) => toggleMark(e, String(dataOf(d).mark)),
    'mark:apply': (e: Editor, d) => applyMark(e, String(dataOf(d).mark), dataOf(d).value ?? true),
    'mark:remove': (e: Editor, d) => removeMark(e, String(dataOf(d).mark)),
    'link:set': (e: Editor, d) => {
      const href = checkedHref(e, dataOf(d).href);
      return href !== null && applyMark(e, 'link', href);
    },
    'link:remove': (e: Editor) => removeMark(e, 'link'),
    'link:toggle': (e: Editor, d) => {
      const href = checkedHref(e, dataOf(d).href);
      if (href === null) return false;
      const targets = markTargets(e);
      return targets.length > 0 && everyCarries(targets, 'link') ? removeMark(e, 'link') : applyMark(e, 'link', href);
    },
    bold: (e: Editor) => toggleMark(e, 'bold'),
    italic: (e: Editor) => toggleMark(e, 'italic'),
    underline: (e: Editor) => toggleMark(e, 'underline'),
    code: (e: Editor) => toggleMark(e, 'code'),
    strikethrough: (e: Editor) => toggleMark(e, 'strikethrough'),
  },
  commands: Object.fromEntries(
    MARK_COMMANDS.map((c) => [c.id, { label: c.label, keys: c.keys, run: (e: Editor) => toggleMark(e, c.mark) }]),
  ),
  hooks: {
    onKeyDown(_editor, event: KeyboardEvent) {
      const k = event.key?.toLowerCase();
      if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && (k === 'b' || k === 'i' || k === 'u')) {
        event.preventDefault();
        return BREAK;
      }
      return undefined;
    },
    onBeforeInput(editor: Editor, event: InputEvent) {
      const type = event.inputType ?? '';
      if (!type.startsWith('format')) return undefined;
      event.preventDefault();
      if (FORMAT_MARKS[type]) toggleMark(editor, FORMAT_MARKS[type]);
      else if (type === 'formatRemove') removeFormatting(editor);
      return BREAK;
    },
  },
});

/** Whether `mark` is active at a caret of `delta` (the characters on both sides share it). */
export function markActiveAtCaret(delta: Delta, offset: number, mark: string): boolean {
  return markActiveAt(delta as never, offset, mark);
}
