// The Kelto editor framework: the one module code outside `ui/editor` imports it
// through (a worker imports `document.ts`; tests may add `testing/`).

// ---- the editor and its document -----------------------------------------------------

// A silent change of a document (not undone, not counted): what its editor's writer left pending commits first.
export { commitSilently, SILENT } from './core/commit';
// Hook answers that stop or continue a chain; the Tab hint; the editor's options and systems.
export { BREAK, CONTINUE, DEFAULT_TAB_HINT, type EditorOptions, type EditorSystem } from './core/editor';
// The editor; `makeEditor` makes it as hosts do, with the block classes and the features.
export type { Editor } from './core/editor';
export { makeEditor } from './editor';
// The id of the top level of the block tree in the editor's index.
export { TOP, dataOf } from './core/block-index';
// Functions over the document that need no editor (also open to workers through `document.ts`).
export * from './document';
// Uid helpers: the order of node ids, a node's uid, the whole-document repair and check.
export { compareNodeIds, uidOf, repairTreeUids, soundUidIndex } from './core/uids';
// What a save writes down of the tree, for the next opening to take instead of reading every node.
export { readSavedIndex, writeSavedIndex, savedIndexSteps, type SavedIndex } from './core/saved-index';
// Decoding a tree's moves at once, so that the writer's first move does not pay for it.
export { warmMoves, warmMovesAfterMs } from './core/warm-up';
// Lists of blocks made when first read: the block at a document offset.
export { resolveAcross, idsOf, madeIn } from './core/lazy-list';
// Placeholder options and their normalised form.
export { normalizePlaceholders, type PlaceholderConfig, type PlaceholderText } from './core/placeholder';
// The event bus.
export { Pulse, PulseEvent } from './pulse';
// Observable objects, maps and sets.
export { Observable, ObservableMap, ObservableSet } from './reactive';
// Schedulers of "after the next render".
export { microtaskScheduler, frameScheduler, type Scheduler } from './core/schedule';
// Pure text functions (addresses, clipboard blocks, HTML and Markdown forms, words, graphemes).
export * from './text/index';

// ---- extensions, commands, selection -------------------------------------------------

// Extensions and the records they give.
export { defineExtension, type Extension, type ExtensionOptions, type PasteInterpreter } from './core/extension';
// The points extensions hook into, each typed, with the precedence of a handler.
export { hookPoints, type ExtensionHooks, type HookPoint, type Precedence } from './core/hooks';
// The command registry.
export { CommandRegistry } from './core/command-registry';
// The hold / invite / choose confirmation of commands and its clock.
export { CommandConfirmation, PendingCommand, systemClock } from './core/command-confirm';
// Chords: parsing, display, the chord of a key event, the platform.
export * from './core/chords';
// The types of commands and their context.
export type * from './core/command-types';
// The editor's selection and its observable copy of the page's.
export { EditorSelection } from './core/selection';
// The page selection mirrored as an observable.
export { SelectionMirror } from './core/selection-mirror';
// Selection records anchored to the document's cursors.
export type { SelectionRecord, SelectionPoint } from './core/selection-records';
// Ranges across blocks: reading and deleting them.
export { deleteRange, readRange, type EditorRange } from './input/range-delete';
// Whether a mark is active at the caret.
export { markActiveAt } from './input/handlers';
// Writing a delta into a block's text; conditioning incoming clipboard blocks.
export { applyBlockDelta, conditionBlocks } from './core/imports';

// ---- blocks --------------------------------------------------------------------------

// The block base class and what the core asks of a block's text.
export { EditorBlock, type TextBehaviour, type TextSelection, type DOMPoint, type BlockClass, type ContainerLike, type RequiredParent } from './core/block';
// Blocks holding blocks.
export { ContainerBlock, isContainerClass } from './blocks/container';
export { wrapOrphan } from './blocks/wrap-orphan';
// The minimal plain text block and its behaviour.
export { TextBlock, PlainTextBehaviour } from './blocks/plain-text';
// A plain `paragraph` type over `TextBlock`, for tests and harness pages.
export { plainParagraph, PlainParagraph } from './blocks/basic-paragraph';
// Stored block references: a block's stable id, the block a reference names.
export { stableBlockId, blockByRef } from './blocks/refs';
// The rich text of a block bound to its element.
export { RichTextBehaviour, attributesAt, type TextRange } from './rich/text-behaviour';
// The base of the simple rich-text blocks; splitting one; writing its props.
export { TextBlock as RichTextBlock, splitInto, writeProps } from './rich/text-block';
// The six marks: the extension, their commands and actions.
export { richTextExtension, toggleMark, applyMark, removeMark, removeFormatting, MARKS, MARK_COMMANDS } from './rich/marks';
// Typed input rules: the em dash and typed emphasis.
export { typographyExtension, markdownShortcutsExtension, emDashRule, markdownShortcutRules } from './rich/input-rules';
export type { InputRule } from './core/input-rule';
// Drawing runs of rich text.
export { RichText, renderRuns, markClasses } from './rich/rich-text';
// The paragraph and the `block` extension.
export { ParagraphBlock, paragraphExtension, blockExtension } from './blocks/paragraph';
// Headings.
export { HeadingBlock, headingExtension } from './blocks/heading';
// Dialogue lines.
export { DialogueBlock, dialogueExtension } from './blocks/dialogue';
// Quotes.
export { BlockquoteBlock, blockquoteExtension } from './blocks/quote';
// Dividers.
export { DividerBlock, dividerExtension, insertDivider } from './blocks/divider';
// Code blocks and their languages.
export { CodeBlock, codeExtension, CODE_LANGUAGES } from './blocks/code';
// Callouts and their variants.
export { CalloutBlock, calloutExtension, CALLOUT_VARIANTS } from './blocks/callout';
// Toggles.
export { ToggleBlock, toggleExtension } from './blocks/toggle';
// Retyping a block, or the one at the caret.
export { retypeBlock, transformAnchor } from './blocks/transform';
// Lists: the namespace of their functions, and the blocks and extensions.
export * as lists from './lists/index';
// List and list item blocks and extensions.
export { ListBlock, ListItemBlock, listExtension, listItemExtension } from './lists/index';

// ---- regions -------------------------------------------------------------------------

// Region blocks, the outline system, their configuration and commands.
export {
  regionsExtension,
  insertRegion,
  RegionBlock,
  isRegion,
  regionOf,
  RegionsSystem,
  RegionEntry,
  configOf,
  type RegionContext,
  type RegionsConfig,
  type RegionType,
  type RegionField,
} from './regions/index';
// The levels of the configured region types as a book reads them, and moves between them.
export * from './regions/levels';
// The kept outline tree of regions and text blocks, and its index.
export { knownIndex, outlineIndex, type OutlineIndex, type OutlineKind, type OutlineNode, type OutlinePlace } from './regions/structure';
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

// Presets and the editor made from one.
export { minimalPreset, textPreset, blocksPreset, fullPreset, createEditor, tabDefaultOf } from './presets';
// The minimal view for harness pages and engine tests.
export { mountPlainSurface } from './surface/plain-surface';
// The block list and the drawing of blocks.
export { BlockList, renderBlock, groupChunks, fnv1a, chunkingFor, viewContext } from './render/block-list';
// The types of block views and their context.
export type { BlockView, BlockComponent, ViewContext } from './render/view';
// The editable root: the view of one editor.
export { EditorRoot, mountEditor, type EditorRootProps } from './root';
// A point of the view as a caret, the nearest text to a point, and a page whose clicks beside the text keep the caret in it.
export { caretAtPoint, caretNear, placeCaretNear, followPageClicks, type PagePoint } from './input/point-caret';
