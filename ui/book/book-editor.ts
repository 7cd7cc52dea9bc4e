// The editor of a book: stable block ids, the book's own region types instead
// of the generic ones, the structure gestures and dialogue lines, manuscript
// placeholders and the application's word counter.

import { LoroDoc, type LoroEventBatch, type VersionVector } from 'loro-crdt';
import {
  type SavedIndex,
  type OutlineAt,
  type EditorBlock,
  RegionBlock,
  createEditor,
  fullPreset,
  dialogueExtension,
  UID_PREFIX,
  type UidIndex,
  type PlaceholderText,
  countWordsInText,
  type FileConfig,
  type MediaTexts,
  KELTO_JSON,
  type Editor,
  regionsExtension,
} from '../editor';
import { t } from '../lib/i18n/lookup';
import { coreApi } from '../lib/core';
import { messageOf, report } from '../lib/report';
import { inFramework } from '../lib/bridge';
import { withShellClipboard, type PastedData } from '../lib/shell-clipboard';
import { RegionTypes } from '../structure/region-types.svelte';
import { boundRegionTypes, hasOptionalTitle } from './bound-types';
import { deepestLevel, gesturesExtension, kindOfLevel } from './gestures/index';
import { dialogueGestureExtension } from './dialogue';

export const uidPrefix = UID_PREFIX;

/** The regions extension's split and merge keys are left to the gestures and ordinary editing. */
export const bookKeymap: Record<string, string[]> = {
  'region:split': [],
  'region:merge-previous': [],
  'region:merge-next': [],
};

export const bookPlaceholders: { show: 'empty'; text: PlaceholderText } = {
  show: 'empty',
  text: {
    paragraph: false,
    heading: false,
    dialogue: false,
    blockquote: false,
    callout: false,
    toggle: false,
    code: false,
    region: (block: EditorBlock) => (block instanceof RegionBlock ? regionTitlePlaceholder(block) : ''),
  },
};

export { bindRegionTypes, boundRegionTypes, hasOptionalTitle } from './bound-types';

export function regionTitlePlaceholder(block: RegionBlock): string {
  const editor = block.editor;
  const entry = editor.regions?.of(block);
  if (!entry) return '';
  if (entry.level >= deepestLevel(editor)) return '';
  if (hasOptionalTitle(editor, entry.type)) return t.structure.addTitle;
  const def = boundRegionTypes(editor)?.types[entry.type];
  if (def && def.label === '') return def.name ?? '';
  const kind = kindOfLevel(editor, entry.level);
  if (kind === 'part') return t.structure.partTitle;
  if (kind === 'chapter') return t.structure.chapterTitle;
  return t.structure.otherTitle;
}

export { blockByRef, stableBlockId } from '../editor';

/**
 * The framework's blocks without its generic regions. In a manuscript "--" and
 * a space typed at the start of a paragraph give an em dash and a space, like
 * anywhere else in the text: a dialogue line is typed with a real dash (see
 * dialogue.ts); pasted or converted paragraphs beginning with "--" still become
 * dialogue lines.
 */
function bookPreset() {
  return fullPreset
    .filter((extension) => extension.name !== 'region')
    .map((extension) => (extension.name === 'dialogue' ? manuscriptDialogue : extension));
}
const manuscriptDialogue = dialogueExtension({ typedMarker: false });

/** A document just read and migrated, handed to the book editor as it is. */
export interface OpenedDocument {
  doc: LoroDoc;
  /** Its uid index, when its uids were just checked: the editor skips its own repair. */
  verifiedUids?: UidIndex;
  /** What the book's last save wrote down of its tree, with the changes since (see `savedIndexEntry`). */
  saved?: { index: SavedIndex; since?: readonly LoroEventBatch[]; version?: VersionVector };
  /** Without a saved index: the shape of the tree read on another thread from the snapshot, at its version. */
  outline?: OutlineAt;
}

/** The entry of a book file holding what its last save knew of the manuscript's tree. */
export const savedIndexEntry = 'index/manuscript.json';

/** The texts media blocks show in a book, in the writer's language. */
export function bookMediaTexts(): Partial<MediaTexts> {
  const f = t.book.files;
  return { uploadFailed: f.uploadFailed, missing: f.missing, uploading: f.uploading, noImage: f.noImage, noVideo: f.noVideo, file: f.file, remote: f.remote, fetchRemote: f.fetchRemote, retry: f.retry };
}

/**
 * `opened`: the document that `snapshot` was exported from; the editor takes it over.
 * `files`: where the book's pictures are kept (an open book keeps them in its file).
 */
export function createBookEditor(snapshot: Uint8Array | undefined, types: RegionTypes, opened?: OpenedDocument, options: { files?: FileConfig } = {}): Editor {
  const editor = createEditor({
    // Remote pictures are fetched by the core, and only when the writer copies one into the book.
    files: { texts: bookMediaTexts(), fetchRemote: async (url: string) => ({ bytes: await coreApi.fetchMedia(url), type: '' }), ...options.files },
    snapshot: snapshot && snapshot.length > 0 ? snapshot : undefined,
    ...(opened ? { doc: opened.doc } : {}),
    stableIds: true,
    ...(opened?.verifiedUids ? { verifiedUids: opened.verifiedUids } : {}),
    ...(opened?.saved ? { saved: opened.saved } : {}),
    ...(opened?.outline ? { outline: opened.outline } : {}),
    preset: bookPreset(),
    extensions: [regionsExtension({ types: types.forKelto }), gesturesExtension, dialogueGestureExtension()],
    keymap: bookKeymap,
    placeholders: bookPlaceholders,
    host: {
      openLink: (href: string) => {
        coreApi.openLink(href).catch((failure) => report('book', `the link could not be opened: ${messageOf(failure)}`));
      },
      // In the shell, a paste takes the desktop's own forms: the web view cleans or drops them.
      ...(inFramework() ? { pasteSource: (given: PastedData) => withShellClipboard(given, [KELTO_JSON]) } : {}),
    },
    countWords: countWordsInText,
  });
  return editor;
}

/**
 * The region types a snapshot stores, read before the book editor exists;
 * null when none is valid. A plain document is enough to read them: no
 * block of the book is built for it.
 */
export function readStoredRegionTypes(snapshot: Uint8Array, updates: readonly Uint8Array[] = []): RegionTypes | null {
  const doc = new LoroDoc();
  try {
    if (snapshot.length > 0) doc.import(snapshot);
    for (const update of updates) doc.import(update);
    return RegionTypes.read(doc);
  } finally {
    doc.free();
  }
}
