// Dialogue lines of the book editor: a dash and a space typed at the start of
// a paragraph, and pasted paragraphs that begin with a dash, become dialogue
// blocks holding only the words spoken (the dash is drawn by the manuscript).
import { type EditorBlock, BREAK, CONTINUE, type Editor, defineExtension, type Extension, type RichTextBehaviour } from '../editor';

export const dialoguePrefixPattern = /^(?:--|\u2014|\u2013)[ \u00a0\u202f]+/;
export const typedDashes = ['\u2014', '\u2013'];
export const pasteWindowMs = 1000;

function currentText(block: EditorBlock): string {
  const container = block.textBehaviour?.container;
  if (container) return container.toString();
  const text = (block as unknown as { text?: unknown }).text;
  return typeof text === 'string' ? text : '';
}

/** A paragraph beginning with a dialogue prefix loses it and becomes a dialogue line (not committed). */
export function convertParagraphIfDialogue(block: EditorBlock): boolean {
  if (block.type !== 'paragraph' || block.isDeleted) return false;
  const m = dialoguePrefixPattern.exec(currentText(block));
  if (!m) return false;
  block.textBehaviour!.delete(0, m[0].length);
  block.retype('dialogue');
  return true;
}

/** Converts every prefixed paragraph of the book in one commit; answers how many. */
export function convertDialogueLines(editor: Editor): number {
  let count = 0;
  for (const block of [...editor.blocks.values()]) if (editor.blocks.get(block.id) === block && convertParagraphIfDialogue(block)) count++;
  if (count > 0) void editor.commit();
  return count;
}

interface Watch {
  before: Set<string>;
  filled: string | null;
  until: number;
}

const watches = new WeakMap<Editor, Watch>();

/**
 * A dash and a space typed at the start of a paragraph make it a dialogue line; at the
 * start of a dialogue line (the one Enter continued) they are its marker, drawn already.
 */
function typedDash(editor: Editor, event: InputEvent, block: EditorBlock): unknown {
  if (event.inputType !== 'insertText' || event.data !== ' ') return CONTINUE;
  if (block?.type !== 'paragraph' && block?.type !== 'dialogue') return CONTINUE;
  const sel = block.selection;
  const text = block.textBehaviour;
  if (!sel || !sel.isCollapsed || !text) return CONTINUE;
  const before = text.string.slice(0, sel.from);
  if (!typedDashes.includes(before)) return CONTINUE;
  const id = block.id;
  const retype = block.type === 'paragraph';
  void editor
    .shortcut(block, ' ', (behaviour) => {
      (behaviour as RichTextBehaviour).delete(0, before.length + 1);
      if (retype) block.retype('dialogue');
    })
    .then(() =>
      editor.afterRender(() => {
        const line = editor.blocks.get(id);
        if (line && !line.isDeleted) editor.selection.setCursor(line, 0);
      }),
    );
  return BREAK;
}

export interface DialogueOptions {
  /** The monotonic clock of the paste window, in milliseconds. */
  now?: () => number;
}

export function dialogueGestureExtension(options: DialogueOptions = {}): Extension {
  const now = options.now ?? (() => performance.now());
  return defineExtension('velnor-dialogue', {
    actions: { 'velnor:dialogue-lines': (editor: Editor) => convertDialogueLines(editor) },
    hooks: {
      onInit(editor: Editor) {
        const onPaste = (event: Event) => {
          const target = event.target as Node | null;
          const el = target && (target.nodeType === 1 ? (target as Element) : target.parentElement);
          const root = el?.closest('.kelto-editor');
          // Only the editor holding the paste's target watches for it.
          if (!root || root !== editor.selection.root) return;
          const anchor = editor.selection.anchorBlock;
          watches.set(editor, {
            before: new Set(editor.blocks.keys()),
            filled: anchor && currentText(anchor) === '' ? anchor.id : null,
            until: now() + pasteWindowMs,
          });
        };
        editor.registries.addSystem('velnor-dialogue-paste', {
          start: () => typeof document !== 'undefined' && document.addEventListener('paste', onPaste, true),
          stop: () => {
            if (typeof document !== 'undefined') document.removeEventListener('paste', onPaste, true);
            watches.delete(editor);
          },
        });
      },
      onBeforeTransaction(editor: Editor) {
        const watch = watches.get(editor);
        if (!watch) return;
        if (now() > watch.until) {
          watches.delete(editor);
          return;
        }
        let seen = false;
        for (const block of [...editor.blocks.values()]) {
          if (block.isDeleted || editor.blocks.get(block.id) !== block) continue;
          if (watch.before.has(block.id) && block.id !== watch.filled) continue;
          seen = true;
          convertParagraphIfDialogue(block);
        }
        if (seen) watches.delete(editor);
      },
      onBeforeInput: typedDash,
    },
  });
}
