// A region node's map of field values, shared by the region blocks and the documents
// written outside the editor (an import's preview).
import { LoroMap, type LoroTreeNode } from 'loro-crdt';

/** The fields map of a node: the mergeable child map, else an ordinary one (made when `create` and missing). */
export function fieldsMapOf(node: LoroTreeNode, create: boolean): LoroMap | null {
  const found = node.data.get('fields');
  if (found instanceof LoroMap) return found;
  if (!create) return null;
  try {
    return node.data.ensureMergeableMap('fields');
  } catch {
    return node.data.setContainer('fields', new LoroMap());
  }
}
