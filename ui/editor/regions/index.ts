// The regions extension: typed, titled, nestable sections of a document, with
// their outline (`editor.regions`), commands, typed triggers and text forms.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension, type Extension } from '../core/extension';
import { messagesOf, normalizeConfig, type RegionsOptions } from './config';
import { canHost, defaultTypeOf, isCloseTrigger, regionCommands, regionContext, regionSlashCommands, closeRegionAt } from './commands';
import { normalizeRegions } from './normalizer';
import { RegionBlock, isRegion, regionOf } from './region-block';
import { RegionsSystem } from './system';
import { regionHtml, regionHtmlRules, regionMarkdown, regionMarkdownRules } from './text-forms';
import { regionView } from './view';

export { RegionBlock, isRegion, regionOf, collapseBreaks } from './region-block';
export { fieldsMapOf } from './fields-map';
export { RegionsSystem, RegionEntry, configOf, type Preamble } from './system';
export { normalizeConfig, regionMessages, messagesOf, isDateText, levelOfType, fillTemplate, FIELD_KINDS, type RegionsConfig, type RegionType, type RegionField, type RegionsOptions } from './config';
export { firstTextBlockIn, fateOf, regionContext, resolveRegion, canHost, type RegionContext } from './commands';
export { sortedJson, encodeTypeId, parseMarker, markerLine, CLOSE_MARKER } from './text-forms';

const COLONS = /^:::[ ]*$/;

/** The typed triggers: `:::` and a space offers a new region; Enter after `:::` closes one. */
function typedTrigger(editor: Editor, event: InputEvent, block: EditorBlock): unknown {
  if (!block?.textBehaviour || block.type !== defaultTypeOf(editor) || (block as EditorBlock & { children?: EditorBlock[] }).children?.length) return undefined;
  const sel = block.selection;
  if (!sel || !sel.isCollapsed) return undefined;
  const text = block.textBehaviour.string;
  if (event.inputType === 'insertText' && event.data === ' ' && text === ':::' && sel.from === 3 && canHost(block)) {
    block.textBehaviour.insert(3, ' ');
    void editor.commit().then(() => {
      editor.caret.place(block, 4);
      editor.afterRender(() => editor.commands.offer('region:create'));
    });
    return BREAK;
  }
  if (event.inputType === 'insertParagraph' && COLONS.test(text) && sel.from === text.length && isCloseTrigger(editor, block)) {
    const candidates: RegionBlock[] = [];
    for (let r = block.parent; isRegion(r); r = r.parent) candidates.push(r);
    if (candidates.length === 1) closeRegionAt(editor, block, candidates[0]);
    else editor.commands.offer('region:close');
    return BREAK;
  }
  return undefined;
}

/** Builds the `region` extension from a configuration; an invalid one throws. */
export function regionsExtension(options: RegionsOptions = {}): Extension {
  const config = normalizeConfig(options);
  const messages = messagesOf(options.messages);
  class ConfiguredRegion extends RegionBlock {
    static override config = config;
    static override messages = messages;
    static override markdownRules = regionMarkdownRules(config);
    static override htmlRules = regionHtmlRules(config);
    static override placeholder = (block: EditorBlock) => (block as RegionBlock).messages('untitled');
    constructor(...args: ConstructorParameters<typeof RegionBlock>) {
      super(...args);
      this.serializers.set('markdown', () => regionMarkdown(this));
      this.serializers.set('html', () => regionHtml(this));
    }
  }
  return defineExtension('region', {
    block: ConfiguredRegion,
    component: regionView,
    commands: regionCommands(config, messages),
    commandContext: (editor: Editor, context) => regionContext(editor, context as never) as unknown as Record<string, unknown>,
    slashCommands: regionSlashCommands(config, messages),
    hooks: {
      onInit(editor: Editor) {
        const system = new RegionsSystem(editor, config);
        editor.registries.addSystem('regions', system);
        Object.defineProperty(editor, 'regions', { configurable: true, get: () => RegionsSystem.get(editor) });
      },
      onBeforeInput: typedTrigger,
      onBeforeTransaction: (editor: Editor) => normalizeRegions(editor, config),
      onBeforeMerge(_editor: Editor, keeper: EditorBlock, absorbed: EditorBlock) {
        if (isRegion(keeper) || isRegion(absorbed)) return BREAK;
        return regionOf(keeper) !== regionOf(absorbed) ? BREAK : undefined;
      },
    },
  });
}

export interface InsertRegionOptions {
  type?: string;
  parentId?: string | null;
  index?: number;
  title?: string;
  fields?: Record<string, unknown>;
}

/** Creates a region block, not committed, under `parentId` (the top level when null) at `index`. */
export function insertRegion(editor: Editor, options: InsertRegionOptions = {}): RegionBlock {
  const Class = editor.registries.blockTypes.get('region') as unknown as typeof RegionBlock | undefined;
  if (!Class || !(Class.prototype instanceof RegionBlock)) throw new Error('insertRegion: the Regions extension is not installed.');
  const config = Class.config;
  const type = options.type ?? config.defaultType.id;
  if (!config.types.has(type)) throw new Error(`insertRegion: region type "${type}" is not declared.`);
  const parentId = options.parentId ?? null;
  const count = parentId ? (editor.tree.getNodeByID(parentId as never)?.children()?.length ?? 0) : editor.tree.roots().length;
  const index = typeof options.index === 'number' && !Number.isNaN(options.index) ? Math.max(0, Math.min(Math.trunc(options.index), count)) : count;
  return Class.create(editor, 'region', { regionType: type, fields: options.fields, title: options.title }, parentId, index) as RegionBlock;
}

declare module '../core/editor' {
  interface Editor {
    /** The regions system; present with the regions extension. */
    readonly regions: RegionsSystem;
  }
}
