// Stable block ids: `u:` + a node id, kept across merges, splits and
// concurrent edits, and repaired when two nodes come to hold the same one.
import type { LoroMap, LoroTree, LoroTreeNode, TreeID } from 'loro-crdt';

export const UID_PREFIX = 'u:';

export function uidOf(node: LoroTreeNode | undefined): string | undefined {
  try {
    return node ? uidIn(node.data) : undefined;
  } catch {
    return undefined;
  }
}

/** The uid a node's data map holds, for a caller that has the map already. */
export function uidIn(data: LoroMap): string | undefined {
  try {
    const v = data.get('uid');
    return typeof v === 'string' && v !== '' ? v : undefined;
  } catch {
    return undefined;
  }
}

function parseId(id: string): [bigint, number] {
  const at = id.indexOf('@');
  return [BigInt(id.slice(at + 1)), Number(id.slice(0, at))];
}

/** Node ids in order of peer (unsigned), then counter: the first is the earliest. */
export function compareNodeIds(a: string, b: string): number {
  const [pa, ca] = parseId(a);
  const [pb, cb] = parseId(b);
  if (pa !== pb) return pa < pb ? -1 : 1;
  return ca - cb;
}

function isLive(tree: LoroTree, id: string): boolean {
  try {
    return tree.has(id as TreeID) && !tree.isNodeDeleted(id as TreeID);
  } catch {
    return false;
  }
}

/**
 * For each uid, the node ids seen holding it. An `implicit` index also takes the uid
 * `u:X` to be held by node X (checked like any other holder): the index of a tree
 * known to be sound then needs an entry only for the nodes whose uid names another.
 */
export class UidIndex {
  #holders = new Map<string, Set<string>>();
  readonly implicit: boolean;

  constructor(implicit = false) {
    this.implicit = implicit;
  }

  add(uid: string, id: string): void {
    if (this.implicit && uid === UID_PREFIX + id) return;
    let set = this.#holders.get(uid);
    if (!set) this.#holders.set(uid, (set = new Set()));
    set.add(id);
  }

  remove(uid: string, id: string): void {
    const set = this.#holders.get(uid);
    if (!set) return;
    set.delete(id);
    if (!set.size) this.#holders.delete(uid);
  }

  /**
   * Ids whose node is alive and still holds `uid`; forgets the others. `read` answers a
   * live node's uid (undefined for one not alive) for a caller that knows it without the tree.
   */
  live(uid: string, tree: LoroTree, read?: (id: string) => string | undefined): string[] {
    const set = this.#holders.get(uid);
    const candidates = set ? [...set] : [];
    if (this.implicit && uid.startsWith(UID_PREFIX)) {
      const own = uid.slice(UID_PREFIX.length);
      if (!set?.has(own)) candidates.push(own);
    }
    const now = read ?? ((id: string) => (isLive(tree, id) ? uidOf(tree.getNodeByID(id as TreeID)) : undefined));
    const out: string[] = [];
    for (const id of candidates) {
      if (now(id) === uid) out.push(id);
      else set?.delete(id);
    }
    if (set && !set.size) this.#holders.delete(uid);
    return out;
  }

  /** Every (uid, id) held explicitly: with `implicit`, the nodes whose uid is not `u:` + their own id. */
  entries(): [string, string][] {
    const out: [string, string][] = [];
    for (const [uid, ids] of this.#holders) for (const id of ids) out.push([uid, id]);
    return out;
  }

  seed(tree: LoroTree): void {
    this.#holders.clear();
    for (const node of tree.nodes()) {
      if (node.isDeleted()) continue;
      const uid = uidOf(node);
      if (uid) this.add(uid, node.id);
    }
  }
}

/**
 * Gives unique uids to the nodes listed, looking up the other holders of a
 * uid through `holders`. Of several holders, the node whose own id the uid
 * names keeps it, else the earliest; every other one takes `u:` + its own
 * id, which no other node may then keep. A node is renamed at most once, so
 * the work ends in one pass. Answers the number of nodes written.
 */
export function resolveUids(
  tree: LoroTree,
  start: Iterable<string>,
  holders: (uid: string) => string[],
  write: (id: string, uid: string) => void,
  limit = 1_000_000,
): number {
  const stack = [...start];
  const renamed = new Set<string>();
  let count = 0;
  let steps = 0;
  while (stack.length && steps++ < limit) {
    const id = stack.pop()!;
    if (!isLive(tree, id)) continue;
    const node = tree.getNodeByID(id as TreeID)!;
    let uid = uidOf(node);
    if (!uid) {
      uid = UID_PREFIX + id;
      write(id, uid);
      renamed.add(id);
      count++;
    }
    const all = holders(uid);
    if (!all.includes(id)) all.push(id);
    if (all.length < 2) continue;
    const owner = uid.slice(UID_PREFIX.length);
    const keeper = all.includes(owner) ? owner : [...all].sort(compareNodeIds)[0];
    for (const other of all) {
      if (other === keeper || renamed.has(other)) continue;
      renamed.add(other);
      write(other, UID_PREFIX + other);
      count++;
      stack.push(other);
    }
  }
  return count;
}

/** Repairs every live node of the tree; answers the number of nodes written (no commit). */
export function repairTreeUids(tree: LoroTree, index?: UidIndex): number {
  const byUid = new Map<string, Set<string>>();
  const ids: string[] = [];
  for (const node of tree.nodes()) {
    if (node.isDeleted()) continue;
    ids.push(node.id);
    const uid = uidOf(node);
    if (uid) {
      let set = byUid.get(uid);
      if (!set) byUid.set(uid, (set = new Set()));
      set.add(node.id);
    }
  }
  const count = resolveUids(
    tree,
    ids.reverse(),
    (uid) => [...(byUid.get(uid) ?? [])].filter((id) => uidOf(tree.getNodeByID(id as TreeID)) === uid),
    (id, uid) => {
      const node = tree.getNodeByID(id as TreeID)!;
      const old = uidOf(node);
      if (old) byUid.get(old)?.delete(id);
      node.data.set('uid', uid);
      let set = byUid.get(uid);
      if (!set) byUid.set(uid, (set = new Set()));
      set.add(id);
    },
  );
  index?.seed(tree);
  return count;
}

/**
 * The index of a tree whose live nodes each hold a uid of their own, read in
 * one pass; null when a node lacks one or shares it (the tree needs a repair).
 * A caller that has it can hand it to an editor, which then skips its repair.
 */
export function soundUidIndex(tree: LoroTree): UidIndex | null {
  const index = new UidIndex();
  const seen = new Set<string>();
  for (const node of tree.getNodes({ withDeleted: false })) {
    const uid = uidOf(node);
    if (!uid || seen.has(uid)) return null;
    seen.add(uid);
    index.add(uid, node.id);
  }
  return index;
}
