// Presets: ordered lists of extensions, and `createEditor`.
import type { EditorOptions } from './core/editor';
import { makeEditor } from './editor';
import type { Editor } from './core/editor';
import type { Extension } from './core/extension';
import type { TabMode } from './core/tab';
import { blockExtension, paragraphExtension } from './blocks/paragraph';
import { headingExtension } from './blocks/heading';
import { blockquoteExtension } from './blocks/quote';
import { dividerExtension } from './blocks/divider';
import { codeExtension } from './blocks/code';
import { calloutExtension } from './blocks/callout';
import { toggleExtension } from './blocks/toggle';
import { dialogueExtension } from './blocks/dialogue';
import { listExtension, listItemExtension } from './lists/index';
import { richTextExtension } from './rich/marks';
import { markdownShortcutsExtension, typographyExtension } from './rich/input-rules';
import { htmlPasteExtension, keltoPasteExtension, markdownPasteExtension, plainTextPasteExtension } from './clipboard/interpreters';
import { fileExtension, imageExtension, videoExtension } from './media/media-types';
import { regionsExtension } from './regions/index';

const builtIn = (): Map<string, Extension> =>
  new Map(
    [
      paragraphExtension,
      headingExtension,
      blockquoteExtension,
      dividerExtension,
      codeExtension,
      calloutExtension,
      toggleExtension,
      listExtension,
      listItemExtension,
      dialogueExtension(),
      regionsExtension(),
      richTextExtension,
      typographyExtension,
      markdownShortcutsExtension,
      blockExtension,
      keltoPasteExtension,
      htmlPasteExtension(),
      markdownPasteExtension,
      plainTextPasteExtension,
      imageExtension,
      videoExtension,
      fileExtension,
    ].map((e) => [e.name, e]),
  );

const MINIMAL = ['paragraph', 'plain-text-paste', 'html-paste', 'kelto-paste', 'block'];
const TEXT = ['paragraph', 'rich-text', 'typography', 'markdown-shortcuts', 'plain-text-paste', 'html-paste', 'kelto-paste', 'markdown-paste', 'block'];
const BLOCKS = ['paragraph', 'heading', 'blockquote', 'divider', 'code', 'callout', 'toggle', 'image', 'video', 'file', 'rich-text', 'typography', 'markdown-shortcuts', 'plain-text-paste', 'html-paste', 'markdown-paste', 'kelto-paste', 'block'];
const FULL = ['paragraph', 'heading', 'blockquote', 'divider', 'code', 'callout', 'toggle', 'image', 'video', 'file', 'list', 'list-item', 'dialogue', 'region', 'rich-text', 'typography', 'markdown-shortcuts', 'plain-text-paste', 'html-paste', 'markdown-paste', 'kelto-paste', 'block'];

const known = builtIn();
const presetOf = (names: string[]): Extension[] => names.map((n) => known.get(n)).filter((e): e is Extension => !!e);

export const minimalPreset: Extension[] = presetOf(MINIMAL);
export const textPreset: Extension[] = presetOf(TEXT);
export const blocksPreset: Extension[] = presetOf(BLOCKS);
export const fullPreset: Extension[] = presetOf(FULL);

const TAB_DEFAULTS = new Map<Extension[], TabMode>([
  [minimalPreset, 'focus'],
  [textPreset, 'focus'],
  [blocksPreset, 'stay'],
  [fullPreset, 'stay'],
]);

/** The Tab default of a preset list; any other list gets `focus`. */
export function tabDefaultOf(preset: Extension[]): TabMode {
  return TAB_DEFAULTS.get(preset) ?? 'focus';
}

export interface CreateEditorOptions extends EditorOptions {
  preset?: Extension[];
}

/** A new editor from a preset followed by extra extensions. */
export function createEditor(options: CreateEditorOptions = {}): Editor {
  const { preset = fullPreset, extensions = [], ...rest } = options;
  return makeEditor({ tabDefault: tabDefaultOf(preset), ...rest, extensions: [...preset, ...extensions] });
}
