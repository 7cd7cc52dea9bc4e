// The editor of a book: stable block ids, the book's own region types instead
// of the generic ones, the structure gestures and dialogue lines, manuscript
// placeholders and the application's word counter.

import { LoroDoc } from 'loro-crdt';
import type { EditorBlock } from '../editor/blocks/block';
import { createEditor, fullPreset } from '../editor/presets';
import { UID_PREFIX, type UidIndex } from '../editor/blocks/uids';
import type { PlaceholderText } from '../editor/blocks/placeholder';
import { countWordsInText } from '../editor/word-count';
import { t } from '../lib/i18n/lookup';
import type { Editor } from '../editor/core/editor';
import { RegionTypes } from '../structure/region-types.svelte';
import { regionsExtension } from '../editor/regions/index';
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
    region: (block: EditorBlock) => regionTitlePlaceholder(block),
  },
};

export { bindRegionTypes, boundRegionTypes, hasOptionalTitle } from './bound-types';

export function regionTitlePlaceholder(block: EditorBlock): string {
  const editor = block.kelto;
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

export { blockByRef, stableBlockId } from '../editor/blocks/refs';

/** A document just read and migrated, handed to the book editor as it is. */
export interface OpenedDocument {
  doc: LoroDoc;
  /** Its uid index, when its uids were just checked: the editor skips its own repair. */
  verifiedUids?: UidIndex;
}

/** `opened`: the document that `snapshot` was exported from; the editor takes it over. */
export function createBookEditor(snapshot: Uint8Array | undefined, types: RegionTypes, opened?: OpenedDocument): Editor {
  return createEditor({
    snapshot: snapshot && snapshot.length > 0 ? snapshot : undefined,
    ...(opened ? { doc: opened.doc } : {}),
    stableIds: true,
    ...(opened?.verifiedUids ? { verifiedUids: opened.verifiedUids } : {}),
    preset: fullPreset.filter((extension) => extension.name !== 'region'),
    extensions: [regionsExtension({ types: types.forKelto }), gesturesExtension, dialogueGestureExtension()],
    keymap: bookKeymap,
    placeholders: bookPlaceholders,
    countWords: countWordsInText,
  });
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
