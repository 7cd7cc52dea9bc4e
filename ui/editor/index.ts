// The Kelto editor framework: the one module code outside `ui/editor` imports it
// through (a worker imports `document.ts`; tests may add `testing/`).

// ---- the editor and its document -----------------------------------------------------

// A silent change of a document (not undone, not counted): what its editor's writer left pending commits first.
export { commitSilently } from './core/commit';
// Hook answers that stop or continue a chain; the editor's options and systems.
export { BREAK, CONTINUE } from './core/hooks';
export type { EditorOptions } from './core/editor';
export type { EditorSystem } from './core/contract';
// The editor; `makeEditor` makes it as hosts do, with the block classes and the features.
export type { Editor } from './core/editor';
export { makeEditor } from './editor';
// The id of the top level of the block tree in the editor's index.
export { TOP, dataOf } from './core/block-index';
// Functions over the document that need no editor (also open to workers through `document.ts`).
export * from './document';
// Uid helpers: the whole-document repair and check.
export { repairTreeUids, soundUidIndex } from './core/uids';
// What a save writes down of the tree, for the next opening to take instead of reading every node.
export { readSavedIndex, writeSavedIndex, savedIndexSteps, type SavedIndex } from './core/saved-index';
// Decoding a tree's moves at once, so that the writer's first move does not pay for it.
export { warmMoves, warmMovesAfterMs } from './core/warm-up';
// Lists of blocks made when first read: their ids and the blocks made, without making any.
export { idsOf, madeIn } from './core/lazy-list';
// The placeholders' texts by block type.
export type { PlaceholderText } from './core/placeholder';
// Pure text functions (addresses, clipboard blocks, HTML and Markdown forms, words, graphemes).
export * from './text/index';

// ---- extensions, commands, selection -------------------------------------------------

// Extensions and the records they give.
export { defineExtension, type Extension } from './core/extension';
// The points extensions hook into, each typed.
export { hookPoints } from './core/hooks';
// Chords: parsing, display, the chord of a key event, the platform.
export * from './core/chords';
// The context a command runs in.
export type { CommandContext } from './core/contract';

// ---- blocks --------------------------------------------------------------------------

// The block base class.
export { EditorBlock } from './core/block';
// The minimal plain text block.
export { TextBlock } from './blocks/plain-text';
// A plain `paragraph` type over `TextBlock`, for tests and harness pages.
export { plainParagraph } from './blocks/basic-paragraph';
// Stored block references: a block's stable id, the block a reference names.
export { stableBlockId, blockByRef } from './blocks/refs';
// The rich text of a block bound to its element.
export { RichTextBehaviour } from './rich/text-behaviour';
// The paragraph block.
export { ParagraphBlock } from './blocks/paragraph';
// Dialogue lines.
export { DialogueBlock, dialogueExtension } from './blocks/dialogue';
// Lists: the namespace of their functions, and the blocks and extensions.
export * as lists from './lists/index';

// ---- regions -------------------------------------------------------------------------

// Region blocks, the outline system, their configuration and commands.
export { regionsExtension, RegionBlock, isRegion, RegionsSystem, RegionEntry, configOf, type RegionContext } from './regions/index';
// The levels of the configured region types as a book reads them, and moves between them.
export * from './regions/levels';
// The kept outline tree of regions and text blocks, and its index.
export { knownIndex, outlineIndex, type OutlineIndex, type OutlineNode, type OutlinePlace } from './regions/structure';
// The fewest moves to a new order: the items that stay.
export { stayingItems } from './order';

// ---- clipboard, files, words ---------------------------------------------------------

// The editor's own clipboard form.
export { KELTO_JSON } from './clipboard/interpreters';
// Pasting data at a drop target or the selection; the end of the document as a target.
export { pasteData, endOfDocument } from './clipboard/clipboard';
// Inserting a fragment of blocks.
export { insertFragment } from './clipboard/insert';
// The drop target under a point of the window.
export { dropTargetAt } from './dnd/drag';
// The editor's asset store and its options.
export { AssetStore, type FileConfig } from './assets/asset-store';
// Content addresses of files and the sniffed type of bytes.
export { sha256Hex, assetIdOf, sniffType } from './assets/bytes';
// Why a file is refused, and sizes as the writer reads them.
export { FileRejectedError, formatSize, reason, tooLargeReason } from './assets/reasons';
// Where the bytes of files are kept.
export type { AssetMeta, BlobStore } from './assets/stores';
// The texts media blocks show.
export type { MediaTexts } from './media/media-texts';
// The application's one word counter: a text's words, an editor's, a cut on a character, the last sentence.
export { countWordsInText, editorWordCount, cutOnCharacter, lastSentenceOf } from './word-count';
// The plain text of the last block holding text.
export { lastTextOf } from './last-text';

// ---- presets and views ---------------------------------------------------------------

// The full preset, and the editor made from a preset.
export { fullPreset, createEditor } from './presets';
// The editable root: the view of one editor.
export { EditorRoot } from './root';
// A page around the editor whose clicks beside the text keep the caret in it.
export { followPageClicks } from './input/point-caret';
