// How commits group into undo steps, and the selection each step carries.
import { UndoManager, type Value } from 'loro-crdt';
import type { EditorBlock } from './block';
import type { SelectionRecord } from './selection-records';
import type { EditorFace } from './editor-face';
import { readPending } from './pending';

const MERGE_MS = 1000;
const SETTLED_LIMIT = 200;

export class UndoSteps {
  readonly manager: UndoManager;
  commitDepth = 0;
  historyDepth = 0;
  shortcutCaret: { blockId: string; offset: number } | null = null;

  #editor: EditorFace | null;
  #countdown = 0;
  #isolating = false;
  #structuralThisTick = false;
  #lastCaptured: { record: SelectionRecord; placements: number } | null = null;
  #extending: number | null = null;
  #lastUndoneEnd: number | null = null;
  #settled = new Map<number, SelectionRecord>();
  #textChangeQueued = false;

  constructor(editor: EditorFace) {
    this.#editor = editor;
    // The callbacks reach the editor through a holder that destroy() empties.
    const holder = { steps: this as UndoSteps | null };
    this.manager = new UndoManager(editor.doc, {
      maxUndoSteps: 100,
      mergeInterval: MERGE_MS,
      excludeOriginPrefixes: ['kelto:silent'],
      onPush: (isUndo, range) => ({ value: (holder.steps ? holder.steps.#onPush(isUndo, range) : null) as unknown as Value, cursors: [] }),
      onPop: (isUndo, value, range) => {
        if (holder.steps) holder.steps.#onPop(isUndo, value.value, range);
      },
    });
    this.#release = () => (holder.steps = null);
  }
  #release: () => void;

  destroy(): void {
    this.#release();
    this.#editor = null;
  }

  get lastCaptured(): SelectionRecord | null {
    return this.#lastCaptured?.record ?? null;
  }

  isolate(): void {
    this.#isolating = true;
    this.#countdown = 2;
    this.manager.setMergeInterval(0);
  }

  #mergeBack: number | null = null;

  beforeCommit(): void {
    const editor = this.#editor;
    if (!editor) return;
    this.#mergeBack = null;
    if (this.#isolating && this.#countdown === 2) return;
    const pending = readPending(editor.doc);
    if (!pending) return;
    let structural = pending.treeChanged;
    if (!structural) for (const id of pending.retyped) if (editor.blocks.has(id)) structural = true;
    if (!structural) return;
    if (this.#structuralThisTick) {
      // Several structural commits in one turn form one step.
      this.#mergeBack = this.#countdown;
      this.manager.setMergeInterval(MERGE_MS);
      return;
    }
    this.#structuralThisTick = true;
    queueMicrotask(() => (this.#structuralThisTick = false));
    this.isolate();
  }

  afterCommit(): void {
    if (this.#mergeBack !== null) {
      this.#countdown = this.#mergeBack;
      this.#mergeBack = null;
      this.manager.setMergeInterval(0);
    }
    if (this.#isolating && this.#countdown === 0) {
      this.#isolating = false;
      this.manager.setMergeInterval(MERGE_MS);
    }
  }

  #fallback(): SelectionRecord | null {
    const editor = this.#editor!;
    if (this.#lastCaptured) return this.#lastCaptured.record;
    const anchor = editor.selection.anchorBlock;
    const start = editor.selection.start;
    if (anchor) return editor.selection.caretRecord(anchor, start?.block === anchor ? start.from : 0);
    return null;
  }

  #onPush(isUndo: boolean, range: { start: number; end: number }): SelectionRecord | null {
    const editor = this.#editor;
    if (!editor) return null;
    if (this.#isolating && this.#countdown > 0) this.#countdown--;
    if (isUndo) {
      this.#extending = range.end;
      if (this.shortcutCaret) {
        const block = editor.blocks.get(this.shortcutCaret.blockId);
        if (block) return editor.selection.caretRecord(block, this.shortcutCaret.offset);
      }
      return this.#fallback();
    }
    const settled = this.#lastUndoneEnd !== null ? this.#settled.get(this.#lastUndoneEnd) : undefined;
    return settled ?? this.#fallback();
  }

  #onPop(isUndo: boolean, value: unknown, range: { start: number; end: number }): void {
    const editor = this.#editor;
    if (!editor) return;
    this.#lastUndoneEnd = isUndo ? range.end : null;
    this.#extending = null;
    if (value && typeof value === 'object' && 'anchor' in value) {
      editor.selection.restoreRecord(value as SelectionRecord, { scroll: true });
    }
  }

  /** Undoes the last step; answers whether there was one. */
  undo(): boolean {
    return this.run('undo');
  }
  /** Redoes the last step undone; answers whether there was one. */
  redo(): boolean {
    return this.run('redo');
  }

  run(kind: 'undo' | 'redo'): boolean {
    const editor = this.#editor;
    if (!editor) return false;
    const can = kind === 'undo' ? this.manager.canUndo() : this.manager.canRedo();
    if (!can) return false;
    this.commitDepth++;
    this.historyDepth++;
    let done = false;
    try {
      done = kind === 'undo' ? this.manager.undo() : this.manager.redo();
    } finally {
      editor.afterRender(() => {
        this.commitDepth--;
        this.historyDepth--;
      });
    }
    return done;
  }

  capture(kind: 'user' | 'settle'): void {
    const editor = this.#editor;
    if (!editor || editor.composing || this.commitDepth > 0 || editor.doc.getPendingTxnLength() > 0) return;
    const record = editor.selection.captureRecord();
    if (!record) return;
    this.#lastCaptured = { record, placements: editor.selection.placements };
    if (kind === 'settle' && this.#extending !== null) {
      this.#settled.delete(this.#extending);
      this.#settled.set(this.#extending, record);
      if (this.#settled.size > SETTLED_LIMIT) this.#settled.delete(this.#settled.keys().next().value!);
    }
  }

  seal(): void {
    this.#extending = null;
  }

  /** Keeps the caret on its characters when a block's text changes from elsewhere. */
  noteTextChange(block: EditorBlock): void {
    const editor = this.#editor;
    const captured = this.#lastCaptured;
    if (!editor || !captured || editor.composing || this.historyDepth > 0 || this.commitDepth > 0) return;
    const { anchor, focus } = captured.record;
    if (anchor.blockId !== block.id && focus.blockId !== block.id) return;
    if (captured.placements !== editor.selection.placements || this.#textChangeQueued) return;
    this.#textChangeQueued = true;
    editor.afterRender(() => {
      this.#textChangeQueued = false;
      if (this.#lastCaptured !== captured || captured.placements !== editor.selection.placements) return;
      editor.selection.reapplyRecord(captured.record);
    });
  }
}
