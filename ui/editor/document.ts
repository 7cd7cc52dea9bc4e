// The editor's names that load none of it, for the threads of the page (and the code
// they share with it): nothing here reaches a view, a block class or an extension.
// `index.ts` exports the same names. (The page's start-up, before the editor is loaded,
// imports its word counter through `start-up.ts`: a module of many names in the start-up
// would draw what they name into it.)

// The uid every node of a book keeps (`UID_PREFIX` + its own id unless it came from elsewhere), and their index.
export { UID_PREFIX, UidIndex } from './core/uids';
// The styles of the six text marks, configured alike on every document that holds the editor's text.
export { markTextStyles } from './rich/mark-styles';
// The map of a region node's fields.
export { fieldsMapOf } from './regions/fields-map';
// The nodes, data and texts of the block tree a document's changes after a version touched.
export { treeChangesSince } from './core/history';
// The shape of the block tree, read on another thread from a snapshot, for an opening without a saved index.
export { readTreeOutline, outlineKids, type TreeOutline, type OutlineAt } from './core/tree-outline';
// The versions a saved index was written at, and their comparison.
export { sameFrontiers, type Frontier } from './core/saved-index';
