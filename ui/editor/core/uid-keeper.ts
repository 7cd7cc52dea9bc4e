// The uids of an editor with stable ids: every node it makes gets one (`u:` + its id),
// the index finds the blocks holding one, and a node that shares another's uid or has
// none is repaired (silently) when it comes in. An opening may leave the check of every
// uid for later (`finishLater`); a document known sound skips it.
import type { LoroDoc, LoroTreeNode, TreeID } from 'loro-crdt';
import type { EditorBlock } from './block';
import { commitSilently } from './commit';
import { dataOf } from './block-index';
import type { ExtensionEditor } from './contract';
import { UidIndex, UID_PREFIX, compareNodeIds, repairTreeUids, resolveUids, soundUidIndex, uidIn, uidOf } from './uids';

/** The origin of the commits that repair uids. */
const UID_ORIGIN = 'kelto:silent:uids';
/** Nodes looked at between two steps of `exceptionSteps`. */
const uidsPerStep = 256;

export class UidKeeper {
  readonly #editor: ExtensionEditor;
  /** The uids by node, null in an editor without stable ids (or until a check made it). */
  #index: UidIndex | null;
  /** The check of every uid an opening left for later: the nodes to read, how far, the uids seen. */
  #check: { ids: string[] | null; at: number; seen: Set<string>; sound: boolean } | null;

  /** `checkLater`: the document's uids are not known sound and are checked as it is read. */
  constructor(editor: ExtensionEditor, index: UidIndex | null, checkLater: boolean) {
    this.#editor = editor;
    this.#index = index;
    this.#check = checkLater ? { ids: null, at: 0, seen: new Set(), sound: true } : null;
  }

  /** Whether the editor keeps uids (and its index holds them). */
  get keeping(): boolean {
    return this.#index !== null;
  }

  /** Whether a check of every uid waits. */
  get checking(): boolean {
    return this.#check !== null;
  }

  /** Gives a node the editor made its uid. */
  stamp(node: LoroTreeNode): void {
    if (!this.#index) return;
    const uid = UID_PREFIX + node.id;
    node.data.set('uid', uid);
    this.#index.add(uid, node.id);
  }

  /** Checks the uids of the nodes not checked yet, while `more` allows; answers whether all are. */
  finishCheck(more: () => boolean): boolean {
    const check = this.#check;
    if (!check) return true;
    const editor = this.#editor;
    const ids = (check.ids ??= [...editor.index.ids()]);
    const index = this.#index!;
    while (check.at < ids.length) {
      const id = ids[check.at++];
      if (check.sound) {
        const data = dataOf(editor.doc, id);
        const uid = data ? uidIn(data) : undefined;
        if (!uid || check.seen.has(uid)) check.sound = false;
        else {
          check.seen.add(uid);
          index.add(uid, id);
        }
      }
      if ((check.at & 15) === 0 && !more()) return false;
    }
    this.#check = null;
    // Nodes the index does not hold (children of a block that holds none) are read too.
    if (!check.sound || editor.index.size !== editor.tree.getNodes({ withDeleted: false }).length) this.checkAll();
    return true;
  }

  /** A document whose uids are not known sound: every live node's read, and repaired when needed. */
  checkAll(): void {
    const tree = this.#editor.tree;
    const sound = soundUidIndex(tree);
    if (sound) {
      this.#index = sound;
      return;
    }
    const index = (this.#index = new UidIndex());
    void commitSilently(this.#editor, () => repairTreeUids(tree, index), UID_ORIGIN);
  }

  /** A live node's uid, read through its data (without the tree while nothing is pending); undefined when not alive. */
  #uidNow(id: string): string | undefined {
    const editor = this.#editor;
    if (editor.doc.getPendingTxnLength() === 0) {
      const data = editor.index.has(id) ? dataOf(editor.doc, id) : undefined;
      return data ? uidIn(data) : undefined;
    }
    const node = editor.tree.getNodeByID(id as TreeID);
    return node && !node.isDeleted() ? uidOf(node) : undefined;
  }

  /**
   * The mirrored nodes whose uid names another node ([uid, id]), as written down with a
   * saved index: every other node holds `u:` + its own id (the editor keeps them sound).
   */
  exceptions(): [string, string][] {
    const steps = this.exceptionSteps();
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }

  /** `exceptions` as steps of a few hundred nodes each, for a caller that gives the page its turn between them. */
  *exceptionSteps(): Generator<void, [string, string][], void> {
    const editor = this.#editor;
    // What the opening left for later is done first, a few hundred nodes a step.
    for (;;) {
      let asked = 0;
      if (editor.finishLater(() => ++asked < uidsPerStep / 16)) break;
      yield;
    }
    const out: [string, string][] = [];
    const seen = new Set<string>();
    let n = 0;
    for (const [uid, id] of this.#index?.entries() ?? []) {
      if (++n % uidsPerStep === 0) yield;
      if (uid === UID_PREFIX + id || seen.has(id) || !editor.index.has(id)) continue;
      seen.add(id);
      const now = this.#uidNow(id);
      if (now && now !== UID_PREFIX + id) out.push([now, id]);
    }
    return out;
  }

  /** Takes in the uids of nodes that came or changed, repairing those that clash. */
  repairOf(ids: Set<string>): void {
    const index = this.#index;
    if (!index) return;
    const tree = this.#editor.tree;
    for (const id of ids) {
      const node = tree.getNodeByID(id as TreeID);
      const uid = uidOf(node);
      if (uid) index.add(uid, id);
    }
    const repair = () => resolveUids(tree, ids, (uid) => index.live(uid, tree), (id, uid) => this.write(tree.getNodeByID(id as TreeID)!, uid));
    void commitSilently(this.#editor, repair, UID_ORIGIN);
  }

  /** Whole-document uid repair (of the editor's document, or another); answers the number of nodes changed. */
  repairAll(doc: LoroDoc): number {
    const editor = this.#editor;
    const own = doc === editor.doc;
    const tree = own ? editor.tree : doc.getTree('blocks');
    let count = 0;
    void commitSilently(own ? editor : doc, () => (count = repairTreeUids(tree, own ? (this.#index ?? undefined) : undefined)), UID_ORIGIN);
    return count;
  }

  blockByUid(uid: string): EditorBlock | null {
    if (!this.#index) return null;
    const found = this.#blockByUid(uid);
    // A node of its own id holds it when any does; others are known once every uid is checked.
    if (found || !this.#check) return found;
    this.#editor.finishLater();
    return this.#blockByUid(uid);
  }

  #blockByUid(uid: string): EditorBlock | null {
    const editor = this.#editor;
    const ids = this.#index!.live(uid, editor.tree, (id) => this.#uidNow(id)).sort(compareNodeIds);
    for (const id of ids) {
      const block = editor.blocks.get(id);
      if (block) return block;
    }
    return null;
  }

  write(node: LoroTreeNode, uid: string): void {
    if (!this.#index) return;
    node.data.set('uid', uid);
    this.#index.add(uid, node.id);
  }
}
