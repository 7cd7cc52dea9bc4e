// The structure gestures of the book editor: Mod-Enter ("the next one: scene,
// chapter, part"), a scene-break line and Enter, Enter in a title and Backspace
// at the start of a region ("back down the ladder").
import {
  type EditorBlock,
  type CommandContext,
  BREAK,
  CONTINUE,
  type Editor,
  type EditorSystem,
  defineExtension,
  isRegion,
  type RegionBlock,
  type RegionContext,
} from '../../editor';
import { t } from '../../lib/i18n/lookup';
import { report, messageOf } from '../../lib/report';
import { hasOptionalTitle } from '../bound-types';
import {
  blockText,
  createDefaultBlock,
  deepestLevel,
  defaultBlockTypeOf,
  firstTextBlock,
  kindOfLevel,
  levelAbove,
  placeCursorAt,
  regionLevelOf,
} from './levels';
import { dissolveRegion, mergeIntoPreviousChapter, replaceByLevelAbove, startRegionAboveDeepest, startScene, wrapInLevelAbove } from './operations';

export * from './levels';
export * from './operations';

// ---- gesture events ------------------------------------------------------------------------------

export type GestureKind = 'scene' | 'next';
const listeners = new Set<(kind: GestureKind) => void>();

/** Listens to the gestures the writer makes; answers the remover. */
export function onGesture(fn: (kind: GestureKind) => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function emitGesture(kind: GestureKind): void {
  for (const fn of [...listeners]) fn(kind);
}

// ---- helpers --------------------------------------------------------------------------------------

type Ctx = CommandContext & RegionContext;
const kidsOf = (b: EditorBlock) => (b as EditorBlock & { children?: EditorBlock[] }).children ?? [];
const isDeepest = (editor: Editor, r: RegionBlock) => regionLevelOf(editor, r) === deepestLevel(editor);

/** A region with an empty title whose children are all empty text lines. */
export function isEmptyRegion(region: RegionBlock): boolean {
  if (region.title !== '') return false;
  return region.children.every((c) => !isRegion(c) && kidsOf(c).length === 0 && !!c.textBehaviour && c.textBehaviour.string.trim() === '');
}

/** Runs a regions command by name at once (no hold), answering its own result. */
function runRegionCommand(editor: Editor, id: string, args?: unknown): unknown {
  const entry = editor.commands.entries.get(id);
  if (!entry) throw new Error(`${id} is not registered`);
  return entry.def.run(editor, editor.commands.context(null), args);
}

// ---- Mod-Enter --------------------------------------------------------------------------------------

/** Splits a block at the caret and starts a scene at the second half (at the block itself at offset 0). */
export function splitIntoScene(editor: Editor, block: EditorBlock): boolean {
  const from = block.selection?.from ?? 0;
  if (from === 0) return startScene(editor, block);
  const made = block.split(from);
  if (!made) return false;
  return startScene(editor, made);
}

export function nextGesture(editor: Editor, ctx: Ctx): boolean {
  const block = ctx.block;
  if (!block) return false;
  const region = ctx.region;
  if (ctx.inTitle && region) {
    if (region.title !== '' || isDeepest(editor, region) || hasOptionalTitle(editor, region.regionType)) return false;
    if (levelAbove(editor, regionLevelOf(editor, region)) === null) return false;
    return wrapInLevelAbove(editor, region);
  }
  if (ctx.inBodyTextBlock && block.splitsOnEnter === false) return false;
  if (region && isDeepest(editor, region) && !isRegion(block)) {
    if (isEmptyRegion(region) && levelAbove(editor, regionLevelOf(editor, region)) !== null) return replaceByLevelAbove(editor, region);
    try {
      const answer = runRegionCommand(editor, 'region:split');
      if (answer === false) {
        report('gestures', 'the scene could not be split here');
        return false;
      }
      return true;
    } catch (failure) {
      report('gestures', `the scene could not be split: ${messageOf(failure)}`);
      return false;
    }
  }
  if (block.type === defaultBlockTypeOf(editor)) {
    const empty = (blockText(block) ?? '').trim() === '';
    if (empty && levelAbove(editor, deepestLevel(editor)) !== null) return startRegionAboveDeepest(editor, block);
    return splitIntoScene(editor, block);
  }
  return false;
}

// ---- Enter in a title -------------------------------------------------------------------------------

function textAfterTitle(editor: Editor, children: readonly EditorBlock[]): EditorBlock | null {
  const first = children[0];
  if (!first) return null;
  if (isRegion(first)) {
    const r = first as RegionBlock;
    return r.title === '' && isDeepest(editor, r) ? textAfterTitle(editor, r.children) : null;
  }
  return first.textBehaviour ? first : null;
}

export function titleEnter(editor: Editor, ctx: Ctx): boolean {
  const region = ctx.region;
  if (!region || !ctx.inTitle) return false;
  const target = textAfterTitle(editor, region.children);
  if (!target) return false;
  placeCursorAt(editor, target, 0);
  return true;
}

// ---- Backspace at the start of a region -------------------------------------------------------------

function caretIntoRegionText(editor: Editor, region: RegionBlock): boolean {
  const first = firstTextBlock(editor, region.children);
  if (first) {
    placeCursorAt(editor, first, 0);
    return true;
  }
  const made = createDefaultBlock(editor, region.id, 0);
  void editor.commit();
  placeCursorAt(editor, made, 0);
  return true;
}

function titleEnd(editor: Editor, region: RegionBlock): void {
  placeCursorAt(editor, region, region.title.length);
}

export function backspaceGesture(editor: Editor, ctx: Ctx): boolean {
  const region = ctx.region;
  const block = ctx.block;
  if (!region || !block) return false;
  const level = regionLevelOf(editor, region);
  if (ctx.inTitle) {
    if (region.title !== '' || isDeepest(editor, region)) return false;
    if (hasOptionalTitle(editor, region.regionType)) return caretIntoRegionText(editor, region);
    const siblings = region.parent ? region.parent.children : editor.children;
    const previous = siblings[region.index - 1];
    if (kindOfLevel(editor, level) === 'chapter' && isRegion(previous) && regionLevelOf(editor, previous) === level && (previous as RegionBlock).regionType === region.regionType) {
      return mergeIntoPreviousChapter(editor, region, previous.node);
    }
    return dissolveRegion(editor, region);
  }
  const parent = block.parent;
  if ((parent !== null && !isRegion(parent)) || block.type !== defaultBlockTypeOf(editor) || kidsOf(block).length) return false;
  if ((blockText(block) ?? '') === '') {
    const untitledScene = region.title === '' && isDeepest(editor, region);
    if (!untitledScene) {
      editor.edits.delete(block);
      void editor.commit();
      titleEnd(editor, region);
      return true;
    }
    if (region.index === 0 && isRegion(region.parent)) {
      if (region.children.length > 1) {
        editor.edits.delete(block);
        void editor.commit();
      }
      titleEnd(editor, region.parent as RegionBlock);
      return true;
    }
  }
  if (!isDeepest(editor, region)) return true;
  const siblings = region.parent ? region.parent.children : editor.children;
  const previous = siblings[region.index - 1];
  // Loose text before a scene is the scene before it (the manuscript draws the break between
  // them): the merge then dissolves the scene into that text.
  const looseTextBefore = !!previous && !isRegion(previous);
  if (looseTextBefore || (isRegion(previous) && regionLevelOf(editor, previous) === level)) {
    try {
      runRegionCommand(editor, 'region:merge-previous', { region: region.id });
    } catch (failure) {
      report('gestures', `the scenes could not be merged: ${messageOf(failure)}`);
    }
  }
  return true;
}

// ---- the scene break ---------------------------------------------------------------------------------

export const sceneBreakPattern = /^\s*(?:\*\s*\*\s*\*|\u2042)\s*$/;
export const sceneBreakAttribute = 'data-scene-break';

/**
 * A line of three asterisks (or ⁂) after some writing in its region: Enter makes it a scene break.
 * A dialogue line counts as a paragraph here, since Enter after a line of dialogue continues it.
 */
export function isSceneBreakLine(editor: Editor, block: EditorBlock | null): boolean {
  if (!block || (block.type !== defaultBlockTypeOf(editor) && block.type !== 'dialogue') || kidsOf(block).length) return false;
  const parent = block.parent;
  if (parent !== null && !isRegion(parent)) return false;
  if (!sceneBreakPattern.test(blockText(block) ?? '')) return false;
  const siblings = parent ? parent.children : editor.children;
  for (let i = block.index - 1; i >= 0; i--) {
    const s = siblings[i];
    if (isRegion(s)) break;
    if ((s.wordCount ?? 0) > 0 || (blockText(s) ?? '').trim() !== '') return true;
  }
  return false;
}

export function sceneBreakOnEnter(editor: Editor, event: InputEvent, block: EditorBlock): unknown {
  if (event.inputType !== 'insertParagraph' || !editor.selection.isCollapsed || !isSceneBreakLine(editor, block)) return CONTINUE;
  emitGesture('scene');
  try {
    startScene(editor, block, true);
  } catch (failure) {
    report('gestures', `scene break: ${messageOf(failure)}`);
  }
  return BREAK;
}

/** Marks the line that would become a scene break, with the translated label. */
export function sceneBreakHint(editor: Editor): EditorSystem {
  let marked: Element | null = null;
  let queued = false;
  let off: (() => void) | null = null;
  const update = () => {
    queued = false;
    const sel = editor.selection;
    const block = sel.isCollapsed ? sel.anchorBlock : null;
    const candidate = block && isSceneBreakLine(editor, block) ? block.element : null;
    const text = t.gestures.newScene;
    if (candidate !== marked || (candidate && candidate.getAttribute(sceneBreakAttribute) !== text)) {
      marked?.removeAttribute(sceneBreakAttribute);
      marked = candidate;
      candidate?.setAttribute(sceneBreakAttribute, text);
    }
  };
  const schedule = () => {
    if (queued) return;
    queued = true;
    queueMicrotask(update);
  };
  return {
    start() {
      if (off || typeof document === 'undefined') return;
      const unsubscribe = editor.doc.subscribe(schedule) as () => void;
      document.addEventListener('selectionchange', schedule);
      off = () => {
        unsubscribe();
        document.removeEventListener('selectionchange', schedule);
      };
      schedule();
    },
    stop() {
      off?.();
      off = null;
      marked?.removeAttribute(sceneBreakAttribute);
      marked = null;
    },
  };
}

// ---- the extension ----------------------------------------------------------------------------------------

const ctxOf = (c: CommandContext) => c as Ctx;

export const gesturesExtension = defineExtension('velnor-gestures', {
  commands: {
    'velnor:next': {
      label: () => t.gestures.commands.next,
      keys: ['Mod-Enter'],
      when: (c) => c.isCollapsed && !!c.block && (ctxOf(c).inTitle || ctxOf(c).inBodyTextBlock),
      run: (editor: Editor, c) => {
        const done = nextGesture(editor, ctxOf(c));
        if (done) emitGesture('next');
        return done;
      },
    },
    'velnor:title-enter': {
      label: () => t.gestures.commands.titleEnter,
      keys: ['Enter'],
      when: (c) => c.isCollapsed && ctxOf(c).inTitle,
      run: (editor: Editor, c) => titleEnter(editor, ctxOf(c)),
    },
    'velnor:backspace': {
      label: () => t.gestures.commands.backspace,
      keys: ['Backspace'],
      when: (c) => c.isCollapsed && ctxOf(c).atStartOfRegion && !!ctxOf(c).region,
      run: (editor: Editor, c) => backspaceGesture(editor, ctxOf(c)),
    },
  },
  hooks: {
    onInit(editor: Editor) {
      editor.registries.addSystem('velnor-scene-break-hint', sceneBreakHint(editor));
    },
    onBeforeInput: sceneBreakOnEnter,
  },
});

