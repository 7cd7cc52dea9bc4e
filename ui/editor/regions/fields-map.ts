// A region node's map of field values, shared by the region blocks and the documents
// written outside the editor (an import's preview). The engine's map class is taken from
// the node's own data map, so that this module loads none of the engine's code: a worker
// or the page's start-up that imports `document.ts` loads no more than it needs.
import type { LoroMap, LoroTreeNode } from 'loro-crdt';

type MapClass = new () => LoroMap;

/** The fields map in a node's data map, or null: read without the node itself (the first look-up of a node in a long book's tree costs the engine far more). */
export function fieldsIn(data: LoroMap | undefined): LoroMap | null {
  const found = data?.get('fields');
  return found instanceof (data!.constructor as MapClass) ? (found as LoroMap) : null;
}

/** The fields map of a node: the mergeable child map, else an ordinary one (made when `create` and missing). */
export function fieldsMapOf(node: LoroTreeNode, create: boolean): LoroMap | null {
  const found = fieldsIn(node.data);
  if (found) return found;
  if (!create) return null;
  try {
    return node.data.ensureMergeableMap('fields');
  } catch {
    return node.data.setContainer('fields', new (node.data.constructor as MapClass)());
  }
}
