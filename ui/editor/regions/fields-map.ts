// A region node's map of field values, shared by the region blocks and the documents
// written outside the editor (an import's preview).
import { LoroMap, type LoroTreeNode } from 'loro-crdt';

/** The fields map in a node's data map, or null: read without the node itself (the first look-up of a node in a long book's tree costs the engine far more). */
export function fieldsIn(data: LoroMap | undefined): LoroMap | null {
  const found = data?.get('fields');
  return found instanceof LoroMap ? found : null;
}

/** The fields map of a node: the mergeable child map, else an ordinary one (made when `create` and missing). */
export function fieldsMapOf(node: LoroTreeNode, create: boolean): LoroMap | null {
  const found = fieldsIn(node.data);
  if (found) return found;
  if (!create) return null;
  try {
    return node.data.ensureMergeableMap('fields');
  } catch {
    return node.data.setContainer('fields', new LoroMap());
  }
}
