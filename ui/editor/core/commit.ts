// Every commit of the editor's document is made here. The writer's changes commit as
// undo steps (`commitChanges`, the editor's `commit`). A change that is no writing commits
// silently (`commitSilently`), under an origin beginning `kelto:silent` that undo and the
// statistics leave out, and only after what the writer left pending is committed as a
// step of its own: swept into the silent commit, it could no longer be undone.
import type { LoroDoc, TreeID } from 'loro-crdt';
import type { EditorBlock } from './block';
import type { ExtensionEditor } from './contract';
import { hookPoints } from './hooks';
import { readPending } from './pending';
import type { SelectionRecord } from './selection-records';

/** The origin every silent commit begins with. */
export const SILENT = 'kelto:silent';

/** The editor editing each document, for a silent change that names only the document. */
const editing = new WeakMap<LoroDoc, ExtensionEditor>();

/** Records `editor` as the one editing its document; answers the way to forget it. */
export function followDocument(editor: ExtensionEditor): () => void {
  editing.set(editor.doc, editor);
  return () => {
    if (editing.get(editor.doc) === editor) editing.delete(editor.doc);
  };
}

/** A leaf block that a pending change gave children hands them back to its parent, after it. */
function moveChildrenOutOfLeaves(editor: ExtensionEditor, isContainer: (Class: unknown) => boolean): void {
  const pending = readPending(editor.doc);
  if (!pending) return;
  for (const id of new Set([...pending.parents, ...pending.retyped])) {
    const node = editor.tree.getNodeByID(id as TreeID);
    if (!node || node.isDeleted()) continue;
    const type = node.data.get('type');
    const Class = typeof type === 'string' ? editor.registries.blockTypes.get(type) : undefined;
    if (isContainer(Class)) continue;
    const kids = node.children() ?? [];
    let after = node;
    for (const kid of kids) {
      kid.moveAfter(after);
      after = kid;
    }
  }
}

/** Commits the pending changes as the writer's; the document commit happens before the first wait. */
export async function commitChanges(editor: ExtensionEditor, isContainer: (Class: unknown) => boolean, options: { origin?: string } = {}): Promise<void> {
  moveChildrenOutOfLeaves(editor, isContainer);
  for (const h of editor.hooks.handlers(hookPoints.onBeforeTransaction)) h(editor);
  const undo = editor.history;
  undo.beforeCommit();
  undo.commitDepth++;
  try {
    editor.doc.commit(typeof options.origin === 'string' ? { origin: options.origin } : undefined);
  } catch (err) {
    undo.commitDepth--;
    throw err;
  }
  undo.afterCommit();
  await new Promise<void>((resolve) => editor.afterRender(resolve));
  undo.commitDepth--;
  editor.history.capture('settle');
}

/**
 * Makes `change` to a document and commits it silently under `origin` (which begins
 * `kelto:silent`). When an editor edits the document, what its writer left pending is
 * committed first, as theirs; a document no editor edits commits alone. Answers when the
 * writer's commit has settled (the silent one is made before this returns).
 */
export function commitSilently(target: ExtensionEditor | LoroDoc, change: () => void, origin: string = SILENT): Promise<void> {
  if (origin !== SILENT && !origin.startsWith(`${SILENT}:`)) throw new Error(`A silent commit's origin begins "${SILENT}", not "${origin}"`);
  const editor = 'commitSilently' in target ? target : editing.get(target);
  const doc = editor ? editor.doc : (target as LoroDoc);
  const writer = editor && doc.getPendingTxnLength() > 0 ? editor.commit() : undefined;
  change();
  if (doc.getPendingTxnLength() > 0) doc.commit({ origin });
  return writer ?? Promise.resolve();
}

/** Input-rule helper: the typed text stays one undo step away from the transformation. */
export async function commitShortcut(editor: ExtensionEditor, block: EditorBlock, text: string, fn: (behaviour: unknown) => unknown): Promise<void> {
  const behaviour = block.textBehaviour;
  const sel = block.selection;
  if (!block.transformsEnabled || !behaviour || !sel) return;
  const from = sel.from;
  behaviour.insert(from, text);
  await editor.commit();
  const undo = editor.history;
  undo.shortcutCaret = { blockId: block.id, offset: from + text.length };
  try {
    await fn(behaviour);
    const done = editor.commit();
    undo.shortcutCaret = null;
    await done;
  } finally {
    undo.shortcutCaret = null;
  }
}

/** Imports updates from elsewhere, keeping the caret on its characters. */
export function importRemote(editor: ExtensionEditor, bytes: Uint8Array): ReturnType<LoroDoc['import']> {
  let record: SelectionRecord | null = null;
  if (!editor.composing && editor.history.commitDepth === 0 && editor.doc.getPendingTxnLength() === 0) record = editor.selection.captureRecord();
  const result = editor.doc.import(bytes);
  if (record) editor.selection.restoreRecord(record, { scroll: false });
  return result;
}

/** What waits for the next commit of a document, whichever code commits it. */
export class NextCommit {
  readonly #doc: LoroDoc;
  #waiting: (() => void)[] = [];
  #stop: (() => void) | null = null;

  constructor(doc: LoroDoc) {
    this.#doc = doc;
  }

  /** Runs `fn` right after the next commit. */
  then(fn: () => void): void {
    this.#waiting.push(fn);
    if (this.#stop) return;
    this.#stop = this.#doc.subscribeLocalUpdates(() => {
      const list = this.#waiting.splice(0);
      this.#stop?.();
      this.#stop = null;
      for (const f of list) f();
    });
  }

  destroy(): void {
    this.#stop?.();
    this.#stop = null;
    this.#waiting = [];
  }
}
