// Presets: ordered lists of extensions, and `createEditor`.
import type { EditorOptions } from './core/editor';
import { Editor } from './editor';
import type { Extension } from './extension';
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

// Extensions built elsewhere join these lists where they are registered
// (`registerPresetExtension`); until then the presets hold the rest.
const later = new Map<string, Extension>();

/** Supplies an extension the presets name but this module does not build. */
export function registerPresetExtension(extension: Extension): void {
  later.set(extension.name, extension);
  for (const [preset, names] of PRESET_NAMES) rebuild(preset, names);
}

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

export const minimalPreset: Extension[] = [];
export const textPreset: Extension[] = [];
export const blocksPreset: Extension[] = [];
export const fullPreset: Extension[] = [];

const PRESET_NAMES: [Extension[], string[]][] = [
  [minimalPreset, MINIMAL],
  [textPreset, TEXT],
  [blocksPreset, BLOCKS],
  [fullPreset, FULL],
];

function rebuild(preset: Extension[], names: string[]): void {
  const known = builtIn();
  for (const [k, v] of later) known.set(k, v);
  preset.splice(0, preset.length, ...names.map((n) => known.get(n)).filter((e): e is Extension => !!e));
}
for (const [preset, names] of PRESET_NAMES) rebuild(preset, names);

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
  return new Editor({ tabDefault: tabDefaultOf(preset), ...rest, extensions: [...preset, ...extensions] });
}
