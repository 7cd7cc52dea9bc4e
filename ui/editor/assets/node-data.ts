import type { LoroTreeNode } from 'loro-crdt';

/** Writes node data; `undefined` values remove their key. */
export function writeData(node: LoroTreeNode, data: Record<string, unknown>): void {
  for (const [k, v] of Object.entries(data)) {
    if (v === undefined) node.data.delete(k);
    else node.data.set(k, v as never);
  }
}
