// What a writer does with regions beyond typing: the command context and the
// sixteen `region:` commands (split, insert, create, close, merge, dissolve,
// leave, demote, promote, unwrap, move and go to). A refusal warns, changes
// nothing and answers false.
import type { LoroTreeNode, TreeID } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { ChooseOption, CommandContext, CommandDefinition } from '../core/contract';
import type { Editor } from '../core/editor';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { fillTemplate, type Messages, type RegionsConfig, type RegionType } from './config';
import { RegionBlock, isRegion, regionOf } from './region-block';
import { RegionEntry, RegionsSystem } from './system';

type Kids = EditorBlock & { children?: EditorBlock[] };
const childrenOf = (b: EditorBlock) => (b as Kids).children;
const hasChildren = (b: EditorBlock) => (childrenOf(b)?.length ?? 0) > 0;
export const defaultTypeOf = (editor: Editor) => editor.registries.defaultBlockType ?? 'paragraph';
const siblingsOf = (b: EditorBlock): readonly EditorBlock[] => (b.parent ? b.parent.children : b.editor.children);
const TRIGGER = /^:::[ ]*$/;

/** The first text block of a list, depth first; a region counts through its body, else `regionsToo` gives its title. */
export function firstTextBlockIn(blocks: readonly EditorBlock[]): EditorBlock | null {
  for (const b of blocks) {
    if (!isRegion(b) && b.textBehaviour) return b;
    const kids = childrenOf(b);
    if (kids && !b.hidesChildren) {
      const inner = firstTextBlockIn(kids);
      if (inner) return inner;
    }
  }
  return null;
}

/** The first text-bearing block of a region's body, a sub-region's title counting as one. */
function firstAfterTitle(region: RegionBlock): EditorBlock | null {
  const walk = (blocks: readonly EditorBlock[]): EditorBlock | null => {
    for (const b of blocks) {
      if (b.textBehaviour) return b;
      const kids = childrenOf(b);
      if (kids && !b.hidesChildren) {
        const inner = walk(kids);
        if (inner) return inner;
      }
    }
    return null;
  };
  return walk(region.children);
}

/** A region given as an id, a block or an entry. */
export function resolveRegion(editor: Editor, given: unknown): RegionBlock | null {
  if (given instanceof RegionEntry) return given.block;
  if (isRegion(given as EditorBlock)) return given as RegionBlock;
  if (typeof given === 'string') {
    const b = editor.blocks.get(given);
    return isRegion(b) && !b.isDeleted ? b : null;
  }
  return null;
}

export interface RegionContext {
  region: RegionBlock | null;
  previousRegion: RegionBlock | null;
  nextRegion: RegionBlock | null;
  inTitle: boolean;
  inBodyTextBlock: boolean;
  atStartOfRegion: boolean;
  atEndOfRegion: boolean;
  nextBoundaryRegion: RegionBlock | null;
}

export function regionContext(editor: Editor, context: { block: EditorBlock | null; isCollapsed: boolean }): RegionContext {
  const block = context.block;
  const region = regionOf(block);
  const inTitle = isRegion(block);
  const parent = block?.parent ?? null;
  const inBodyTextBlock = !!block && !inTitle && !!block.textBehaviour && !hasChildren(block) && (parent === null || isRegion(parent));
  const sel = block?.selection ?? null;
  const collapsed = context.isCollapsed && !!sel && sel.isCollapsed;
  const atStartOfRegion = !!region && collapsed && sel!.from === 0 && (inTitle || firstAfterTitle(region) === block);
  let atEndOfRegion = false;
  let nextBoundaryRegion: RegionBlock | null = null;
  if (block && collapsed && block.textBehaviour && sel!.from >= block.textBehaviour.length) {
    const next = block.findForward((b) => !!b.textBehaviour);
    if (isRegion(next)) {
      const before = siblingsOf(next)[next.index - 1];
      if (before && (before === block || block.parents.includes(before as never))) {
        atEndOfRegion = true;
        nextBoundaryRegion = next;
      }
    }
  }
  const system = RegionsSystem.get(editor);
  const previousRegion = region ? (system.prev(region)?.block ?? null) : ((block?.findBackward(isRegion) as RegionBlock | null) ?? null);
  const nextRegion = (block?.findForward(isRegion) as RegionBlock | null) ?? null;
  return { region, previousRegion, nextRegion, inTitle, inBodyTextBlock, atStartOfRegion, atEndOfRegion, nextBoundaryRegion };
}

/** A command's context as the regions read it: its editor is the `Editor` the regions are built on. */
type EditorContext = CommandContext & { editor: Editor };

const ctxOf = (c: CommandContext) => c as unknown as CommandContext & RegionContext;

// ---- helpers of the operations ------------------------------------------------------------

function moveAllAfter(anchor: LoroTreeNode, blocks: readonly EditorBlock[]): void {
  let after = anchor;
  for (const b of blocks) {
    b.node.moveAfter(after);
    after = b.node;
  }
}

function moveInto(editor: Editor, parentId: string, blocks: readonly EditorBlock[]): void {
  for (const b of blocks) editor.tree.move(b.id as TreeID, parentId as TreeID);
}

/** Puts the caret after the view updated; the block may have a new object by then. */
function caretAt(editor: Editor, block: EditorBlock | null, offset: number | 'end'): void {
  if (!block) return;
  editor.afterRender(() => {
    const now = editor.blocks.get(block.id) ?? block;
    if (now.isDeleted) return;
    const length = now.textBehaviour?.length ?? 0;
    editor.selection.setCursor(now, offset === 'end' ? length : Math.min(offset, length));
  });
}

function caretIntoBody(editor: Editor, region: RegionBlock, scroll: boolean): void {
  const first = firstTextBlockIn(region.children);
  const target = first ?? region;
  caretAt(editor, target, first ? 0 : 'end');
  if (scroll) editor.afterRender(() => target.element?.scrollIntoView?.({ block: 'center' }));
}

function typesAt(config: RegionsConfig, level: number): RegionType[] {
  return [...config.types.values()].filter((t) => t.level === level);
}

export interface Fate {
  kind: 'merge' | 'dissolve';
  into: RegionBlock | null;
}

/** Merge into a preceding region of the same level, else dissolve; null for the document's very first block. */
export function fateOf(region: RegionBlock): Fate | null {
  const before = siblingsOf(region)[region.index - 1];
  if (isRegion(before) && before.level === region.level) return { kind: 'merge', into: before };
  if (before || region.parent) return { kind: 'dissolve', into: null };
  return null;
}

const titleOf = (editor: Editor, r: RegionBlock) => r.title || RegionsSystem.get(editor).of(r)?.label || r.regionType;

// ---- creating ---------------------------------------------------------------------------------

/** The block of the caret can host a new region: not a title, at the top level or directly in a region. */
export function canHost(block: EditorBlock | null): boolean {
  return !!block && !isRegion(block) && (block.parent === null || isRegion(block.parent));
}

function isCreateTrigger(editor: Editor, block: EditorBlock): boolean {
  if (block.type !== defaultTypeOf(editor) || hasChildren(block)) return false;
  const text = block.textBehaviour?.string ?? '';
  return text === '' || text === ':::' || text === '::: ';
}

/** The region a new one of `type` closes up to (it is inserted right after it), or null when it goes in place. */
function closedBy(parent: RegionBlock | null, type: RegionType): RegionBlock | null {
  if (!parent || type.level > parent.level) return null;
  let r = parent;
  while (isRegion(r.parent) && r.parent.level >= type.level) r = r.parent;
  return r;
}

/** The prefix a new region of `type` would show where it lands. */
function landingPrefix(editor: Editor, block: EditorBlock, type: RegionType): string {
  const system = RegionsSystem.get(editor);
  const parent = isRegion(block.parent) ? block.parent : null;
  const after = closedBy(parent, type);
  const landingParent = after ? (isRegion(after.parent) ? after.parent : null) : parent;
  let index: number | null = null;
  if (type.numbering !== 'none') {
    const before = documentOrderBefore(after ?? block, !!after);
    const entries = system.list.filter((e) => e.type === type.id && before(e.block));
    index = 1 + (type.numbering === 'document' ? entries.length : entries.filter((e) => (e.block.parent ?? null) === landingParent).length);
  }
  const parentPath = landingParent ? (system.of(landingParent)?.path ?? []) : [];
  const path = [...parentPath, ...(index === null ? [] : [index])].join('.');
  return fillTemplate(type.label, { index, path, title: '', type: type.id, level: type.level });
}

/** Whether a block comes before `ref` in reading order (with `inclusive`, `ref`'s own descendants too). */
function documentOrderBefore(ref: EditorBlock, inclusive: boolean): (b: EditorBlock) => boolean {
  const pathOf = (b: EditorBlock) => {
    const out: number[] = [];
    for (let x: EditorBlock | null = b; x; x = x.parent) out.push(x.index);
    return out.reverse();
  };
  const r = pathOf(ref);
  return (b) => {
    const p = pathOf(b);
    for (let i = 0; i < Math.min(p.length, r.length); i++) if (p[i] !== r[i]) return p[i] < r[i];
    return inclusive ? p.length >= r.length : p.length < r.length;
  };
}

function createOptions(editor: Editor, block: EditorBlock, config: RegionsConfig, m: Messages): ChooseOption[] {
  const parent = isRegion(block.parent) ? block.parent : null;
  const types = [...config.types.values()];
  const here = parent ? types.filter((t) => t.level > parent.level) : types;
  let next = parent ? types.filter((t) => t.level <= parent.level) : [];
  const own = parent ? config.types.get(parent.regionType) : undefined;
  if (own) next = [own, ...next.filter((t) => t !== own)];
  return [
    ...here.map((t) => ({ id: t.id, type: t.id, label: m('createOption', t.name), group: m('groupHere'), detail: landingPrefix(editor, block, t) })),
    ...next.map((t) => ({ id: `next:${t.id}`, type: t.id, label: m('createNext', t.name), group: m('groupNext'), detail: landingPrefix(editor, block, t) })),
  ];
}

function defaultCreateType(config: RegionsConfig, parent: RegionBlock | null): RegionType {
  const types = [...config.types.values()];
  const deeper = types.filter((t) => !parent || t.level > parent.level);
  if (deeper.length) return deeper.reduce((a, b) => (b.level < a.level ? b : a));
  const above = types.filter((t) => t.level <= parent!.level);
  if (above.length) return above.reduce((a, b) => (b.level > a.level ? b : a));
  return config.defaultType;
}

export function createRegionAt(editor: Editor, block: EditorBlock, config: RegionsConfig, typeId?: string): RegionBlock | false {
  const parent = isRegion(block.parent) ? block.parent : null;
  const type = typeId === undefined ? defaultCreateType(config, parent) : config.types.get(typeId);
  if (!type) {
    editor.warn(`region:create: region type "${typeId}" is not declared`);
    return false;
  }
  const consumed = isCreateTrigger(editor, block);
  const after = closedBy(parent, type);
  let made: RegionBlock;
  if (!after) {
    const index = block.index + (consumed ? 0 : 1);
    made = editor.edits.insertPending('region', { regionType: type.id }, parent?.id ?? null, index) as RegionBlock;
    editor.edits.insertPending(defaultTypeOf(editor), {}, made.id, 0);
  } else {
    const moved: EditorBlock[] = [...block.parent!.children.slice(block.index + 1)];
    for (let q: RegionBlock = parent!; q !== after; q = q.parent as RegionBlock) moved.push(...siblingsOf(q).slice(q.index + 1));
    made = editor.edits.insertPending('region', { regionType: type.id }, after.parent?.id ?? null, after.index + 1) as RegionBlock;
    moveInto(editor, made.id, moved);
    if (!moved.length) editor.edits.insertPending(defaultTypeOf(editor), {}, made.id, 0);
  }
  if (consumed) editor.edits.delete(block);
  editor.history.isolate();
  void editor.commit();
  caretAt(editor, made, 0);
  return made;
}

// ---- closing -----------------------------------------------------------------------------------

export function isCloseTrigger(editor: Editor, block: EditorBlock | null): boolean {
  if (!block || block.type !== defaultTypeOf(editor) || hasChildren(block) || !isRegion(block.parent)) return false;
  const text = block.textBehaviour?.string ?? '';
  return text === '' || TRIGGER.test(text);
}

function closeCandidates(trigger: EditorBlock): RegionBlock[] {
  const out: RegionBlock[] = [];
  for (let r = trigger.parent; isRegion(r); r = r.parent) out.push(r);
  return out;
}

export function closeRegionAt(editor: Editor, trigger: EditorBlock, region: RegionBlock): boolean {
  if (!closeCandidates(trigger).includes(region)) return false;
  const moved: EditorBlock[] = [...siblingsOf(trigger).slice(trigger.index + 1)];
  for (let q = trigger.parent as RegionBlock; q !== region; q = q.parent as RegionBlock) moved.push(...siblingsOf(q).slice(q.index + 1));
  moveAllAfter(region.node, moved);
  const holdsText = (b: EditorBlock): boolean => (b.textBehaviour?.length ?? 0) > 0 || (childrenOf(b) ?? []).some(holdsText);
  let target = firstTextBlockIn(moved);
  if (!moved.some(holdsText)) {
    const last = moved[moved.length - 1];
    const made = editor.edits.insertPending(defaultTypeOf(editor), {}, region.parent?.id ?? null, region.index + 1);
    if (last) made.node.moveAfter(last.node);
    target = made;
  }
  editor.edits.delete(trigger);
  void editor.commit();
  caretAt(editor, target, 0);
  return true;
}

// ---- merging and dissolving -------------------------------------------------------------------

export function mergeOrDissolve(editor: Editor, region: RegionBlock): boolean {
  const fate = fateOf(region);
  if (!fate) return false;
  const sel = editor.selection;
  const anchor = sel.anchorBlock;
  const offset = anchor?.selection?.from ?? 0;
  const body = [...region.children];
  if (fate.kind === 'merge') moveInto(editor, fate.into!.id, body);
  else moveAllAfter(region.node, body);
  editor.edits.delete(region);
  void editor.commit();
  if (anchor && anchor !== region && !anchor.isDeleted) caretAt(editor, anchor, offset);
  else {
    const first = firstTextBlockIn(body);
    if (first) caretAt(editor, first, 0);
    else if (fate.into) caretAt(editor, fate.into, 'end');
    else caretAt(editor, region.findBackward((b) => !!b.textBehaviour && !b.isDeleted && b !== region), 'end');
  }
  return true;
}

// ---- the other operations -------------------------------------------------------------------------

export function splitRegionAt(editor: Editor, block: EditorBlock, offset: number): RegionBlock | false {
  const text = block.textBehaviour as RichTextBehaviour | null;
  if (!text) return false;
  const config = (editor.registries.blockTypes.get('region') as unknown as typeof RegionBlock).config;
  let start = block;
  if (offset > 0) {
    const rest = text.slice(offset, text.length);
    const made = editor.edits.insertPending(block.type === 'dialogue' ? 'dialogue' : defaultTypeOf(editor), {}, block.parent?.id ?? null, block.index + 1);
    text.delete(offset, text.length);
    (made.textBehaviour as RichTextBehaviour).applyDelta(rest);
    start = made;
  }
  const parent = block.parent;
  let made: RegionBlock;
  if (isRegion(parent)) {
    const tail = [start, ...parent.children.slice(block.index + 1)].filter((b, i, all) => all.indexOf(b) === i);
    const typeId = parent.def ? parent.regionType : config.defaultType.id;
    made = editor.edits.insertPending('region', { regionType: typeId }, parent.parent?.id ?? null, parent.index + 1) as RegionBlock;
    moveInto(editor, made.id, tail);
  } else {
    const roots = editor.children;
    const tail: EditorBlock[] = [start];
    for (let i = block.index + 1; i < roots.length && !isRegion(roots[i]); i++) tail.push(roots[i]);
    made = editor.edits.insertPending('region', { regionType: config.defaultType.id }, null, block.index + (offset > 0 ? 1 : 0)) as RegionBlock;
    moveInto(editor, made.id, [...new Set(tail)]);
  }
  void editor.commit();
  caretAt(editor, start, 0);
  return made;
}

function exitRegion(editor: Editor, block: EditorBlock, region: RegionBlock): boolean {
  const last = region.children[region.children.length - 1];
  const type = defaultTypeOf(editor);
  let target: EditorBlock;
  if (block === last && block.type === type && !hasChildren(block) && (block.textBehaviour?.length ?? 1) === 0) {
    block.node.moveAfter(region.node);
    target = block;
  } else target = editor.edits.insertPending(type, {}, region.parent?.id ?? null, region.index + 1);
  void editor.commit();
  caretAt(editor, target, 0);
  return true;
}

function demote(editor: Editor, region: RegionBlock, config: RegionsConfig): boolean {
  if (!region.def) return false;
  const deeper = typesAt(config, region.level + 1)[0];
  if (!deeper) return false;
  const siblings = siblingsOf(region);
  let host: RegionBlock | null = null;
  for (let i = region.index - 1; i >= 0; i--) {
    if (isRegion(siblings[i])) {
      host = siblings[i] as RegionBlock;
      break;
    }
  }
  if (!host || host.level >= deeper.level) return false;
  const out = region.children.filter((c) => isRegion(c) && c.level <= deeper.level);
  region.data.set('regionType', deeper.id);
  region.refreshType();
  editor.tree.move(region.id as TreeID, host.id as TreeID);
  moveAllAfter(region.node, out);
  void editor.commit();
  caretAt(editor, region, editor.selection.anchorBlock === region ? (region.selection?.from ?? 0) : 0);
  return true;
}

function promote(editor: Editor, region: RegionBlock, config: RegionsConfig): boolean {
  const parent = region.parent;
  if (!isRegion(parent)) return false;
  const above = typesAt(config, region.level - 1)[0];
  if (!above) return false;
  const following = parent.children.slice(region.index + 1);
  region.data.set('regionType', above.id);
  region.refreshType();
  region.node.moveAfter(parent.node);
  moveInto(editor, region.id, following);
  void editor.commit();
  caretAt(editor, region, editor.selection.anchorBlock === region ? (region.selection?.from ?? 0) : 0);
  return true;
}

function unwrap(editor: Editor, region: RegionBlock): boolean {
  const sel = editor.selection;
  const inTitle = sel.anchorBlock === region;
  const offset = region.selection?.from ?? 0;
  let anchor = region.node;
  let made: EditorBlock | null = null;
  if (region.text.length > 0) {
    made = editor.edits.insertPending(defaultTypeOf(editor), {}, region.parent?.id ?? null, region.index);
    (made.textBehaviour as RichTextBehaviour).applyDelta(region.text.delta);
    anchor = made.node;
  }
  moveAllAfter(anchor, region.children);
  editor.edits.delete(region);
  void editor.commit();
  if (inTitle) caretAt(editor, made ?? firstTextBlockIn(region.children), made ? offset : 0);
  return true;
}

function moveRegion(editor: Editor, region: RegionBlock, direction: 'up' | 'down'): boolean {
  const siblings = siblingsOf(region);
  const step = direction === 'up' ? -1 : 1;
  let other: RegionBlock | null = null;
  for (let i = region.index + step; i >= 0 && i < siblings.length; i += step) {
    if (isRegion(siblings[i])) {
      other = siblings[i] as RegionBlock;
      break;
    }
  }
  if (!other || other.level !== region.level) return false;
  const [first, second] = direction === 'up' ? [other, region] : [region, other];
  const beforeSecond = siblings[second.index - 1];
  second.node.moveBefore(first.node);
  if (beforeSecond !== first) first.node.moveAfter(beforeSecond.node);
  const sel = editor.selection.anchorBlock;
  const offset = sel?.selection?.from ?? 0;
  void editor.commit();
  if (sel) caretAt(editor, sel, offset);
  return true;
}

function insertRegionCommand(editor: Editor, config: RegionsConfig, ctx: CommandContext & RegionContext, data: Record<string, unknown>): boolean {
  const at = data.at ?? 'after';
  const region = resolveRegion(editor, data.region) ?? ctx.region;
  const given = typeof data.type === 'string' ? data.type : undefined;
  if (given !== undefined && !config.types.has(given)) {
    editor.warn(`region:insert: region type "${given}" is not declared`);
    return false;
  }
  const props = { regionType: '', fields: data.fields, title: typeof data.title === 'string' ? data.title : undefined };
  let parentId: string | null;
  let index: number | undefined;
  if (at === 'inside') {
    if (!region) {
      editor.warn('region:insert: at "inside" needs a region (none given, none holds the caret)');
      return false;
    }
    const deeper = [...config.types.values()].filter((t) => t.level > region.level);
    if (!given && !deeper.length) {
      editor.warn(`region:insert: no region type is deeper than "${region.regionType}" (level ${region.level}): nothing can be nested in it`);
      return false;
    }
    const type = given ? config.types.get(given)! : deeper.reduce((a, b) => (b.level < a.level ? b : a));
    if (type.level <= region.level) {
      editor.warn(`region:insert: "${type.id}" (level ${type.level}) cannot be nested in "${region.regionType}" (level ${region.level}): a sub-region must be deeper`);
      return false;
    }
    props.regionType = type.id;
    parentId = region.id;
    index = typeof data.index === 'number' && Number.isFinite(data.index) ? Math.max(0, Math.min(Math.trunc(data.index), region.children.length)) : undefined;
  } else if (at === 'after' || at === 'before') {
    props.regionType = given ?? (region?.def ? region.regionType : config.defaultType.id);
    const anchor: EditorBlock | null = region ?? topLevelOf(ctx.block);
    if (anchor) {
      parentId = anchor.parent?.id ?? null;
      index = anchor.index + (at === 'after' ? 1 : 0);
    } else {
      parentId = null;
      index = at === 'after' ? editor.children.length : 0;
    }
  } else {
    editor.warn(`region:insert: "at" must be "after", "before" or "inside", got ${JSON.stringify(at)}`);
    return false;
  }
  const made = editor.edits.insertPending('region', props, parentId, index);
  void editor.commit();
  caretAt(editor, made, 'end');
  return true;
}

function topLevelOf(block: EditorBlock | null): EditorBlock | null {
  let b = block;
  while (b?.parent) b = b.parent;
  return b;
}

/** A region given by an id, block or entry of the command's data, else the context's. */
function targetOf(editor: Editor, ctx: CommandContext & RegionContext, args: unknown): RegionBlock | null {
  const data = (args ?? {}) as Record<string, unknown>;
  return resolveRegion(editor, data.region) ?? ctx.region;
}

// ---- the commands ------------------------------------------------------------------------------------

export function regionCommands(config: RegionsConfig, m: Messages): Record<string, CommandDefinition> {
  const hold = (target: (c: CommandContext & RegionContext) => unknown) => ({
    strategy: 'hold' as const,
    target: (c: CommandContext) => target(ctxOf(c)),
    messages: { hold: (keys: string, label: string) => m('hold', keys, label) },
  });
  const mergeLabel = (r: RegionBlock | null, generic: string, fateKey: 'mergePrevious' | 'mergeNext') => (c: EditorContext) => {
    if (!r) return m(generic);
    const editor = c.editor;
    const fate = fateOf(r);
    if (!fate) return m(generic);
    if (fate.kind === 'merge') return fateKey === 'mergePrevious' ? m('mergePrevious', titleOf(editor, fate.into!)) : m('mergeNext', titleOf(editor, r));
    return m('dissolve', titleOf(editor, r));
  };
  const go = (pick: (editor: Editor, c: CommandContext & RegionContext) => RegionBlock | null) => (editor: Editor, c: CommandContext, args?: unknown) => {
    const ctx = ctxOf(c);
    const data = (args ?? {}) as Record<string, unknown>;
    const from = resolveRegion(editor, data.region);
    const target = pick(editor, from ? { ...ctx, region: from } : ctx);
    if (!target) return false;
    caretIntoBody(editor, target, true);
    return true;
  };
  const system = (e: Editor) => RegionsSystem.get(e);
  return {
    'region:split': {
      label: () => m('split'),
      keys: ['Mod-Enter'],
      when: (c) => ctxOf(c).isCollapsed && ctxOf(c).inBodyTextBlock && c.block!.splitsOnEnter,
      run: (editor: Editor, c) => {
        const block = c.block;
        const sel = block?.selection;
        if (!block || !sel || !ctxOf(c).inBodyTextBlock) return false;
        return splitRegionAt(editor, block, sel.from) !== false;
      },
    },
    'region:insert': {
      label: () => m('insert'),
      run: (editor: Editor, c, args) => insertRegionCommand(editor, config, ctxOf(c), (args ?? {}) as Record<string, unknown>),
    },
    'region:create': {
      label: () => m('create'),
      when: (c) => canHost(c.block),
      confirm: {
        strategy: 'choose',
        options: (c: EditorContext) => (c.block ? createOptions(c.editor, c.block, config, m) : []),
        messages: { choose: (options: unknown[]) => m('chooser', options.length) },
        footer: () => m('chooserFooter'),
      },
      run: (editor: Editor, c, args) => {
        const block = c.block;
        if (!canHost(block)) return false;
        const type = (args as { type?: unknown } | undefined)?.type;
        return createRegionAt(editor, block!, config, typeof type === 'string' ? type : undefined) !== false;
      },
    },
    'region:close': {
      label: () => m('closeCommand'),
      when: (c: EditorContext) => isCloseTrigger(c.editor, c.block),
      confirm: {
        strategy: 'choose',
        options: (c: EditorContext) =>
          c.block
            ? closeCandidates(c.block).map((r) => {
                const entry = system(c.editor).of(r);
                const prefix = entry?.prefix ?? '';
                return { id: r.id, region: r.id, label: m('closeOption', r.def?.name ?? r.regionType, prefix, r.title), detail: prefix };
              })
            : [],
        messages: { choose: (options: unknown[]) => m('closeChooser', options.length) },
        footer: () => m('closeFooter'),
      },
      run: (editor: Editor, c, args) => {
        const trigger = c.block;
        if (!isCloseTrigger(editor, trigger)) return false;
        const chosen = resolveRegion(editor, (args as { region?: unknown } | undefined)?.region) ?? (trigger!.parent as RegionBlock);
        return closeRegionAt(editor, trigger!, chosen);
      },
    },
    'region:merge-previous': {
      label: (c: EditorContext) => mergeLabel(ctxOf(c).region, 'mergePreviousGeneric', 'mergePrevious')(c),
      keys: ['Backspace', 'Shift-Backspace'],
      when: (c) => ctxOf(c).atStartOfRegion && !!ctxOf(c).region && fateOf(ctxOf(c).region!) !== null,
      confirm: hold((c) => c.region),
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? mergeOrDissolve(editor, region) : false;
      },
    },
    'region:merge-next': {
      label: (c: EditorContext) => mergeLabel(ctxOf(c).nextBoundaryRegion, 'mergeNextGeneric', 'mergeNext')(c),
      keys: ['Delete'],
      when: (c) => ctxOf(c).atEndOfRegion && !!ctxOf(c).nextBoundaryRegion && fateOf(ctxOf(c).nextBoundaryRegion!) !== null,
      confirm: hold((c) => c.nextBoundaryRegion),
      run: (editor: Editor, c, args) => {
        const region = resolveRegion(editor, (args as { region?: unknown } | undefined)?.region) ?? ctxOf(c).nextBoundaryRegion;
        return region ? mergeOrDissolve(editor, region) : false;
      },
    },
    'region:exit': {
      label: () => m('exit'),
      keys: ['Mod-Shift-Enter'],
      when: (c) => c.isCollapsed && !!ctxOf(c).region,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region && c.block ? exitRegion(editor, c.block, region) : false;
      },
    },
    'region:demote': {
      label: () => m('demote'),
      keys: ['Tab'],
      when: (c) => ctxOf(c).inTitle,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? demote(editor, region, config) : false;
      },
    },
    'region:promote': {
      label: () => m('promote'),
      keys: ['Shift-Tab'],
      when: (c) => ctxOf(c).inTitle,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? promote(editor, region, config) : false;
      },
    },
    'region:unwrap': {
      label: () => m('unwrap'),
      when: (c) => !!ctxOf(c).region,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? unwrap(editor, region) : false;
      },
    },
    'region:move': {
      label: () => m('move'),
      when: (c) => !!ctxOf(c).region,
      run: (editor: Editor, c, args) => {
        const direction = (args as { direction?: unknown } | undefined)?.direction;
        if (direction !== 'up' && direction !== 'down') {
          editor.warn('region:move: data.direction must be "up" or "down"');
          return false;
        }
        const region = targetOf(editor, ctxOf(c), args);
        return region ? moveRegion(editor, region, direction) : false;
      },
    },
    'region:move-up': {
      label: () => m('moveUp'),
      when: (c) => !!ctxOf(c).region,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? moveRegion(editor, region, 'up') : false;
      },
    },
    'region:move-down': {
      label: () => m('moveDown'),
      when: (c) => !!ctxOf(c).region,
      run: (editor: Editor, c, args) => {
        const region = targetOf(editor, ctxOf(c), args);
        return region ? moveRegion(editor, region, 'down') : false;
      },
    },
    'region:next': {
      label: () => m('next'),
      run: go((editor, c) => (c.region ? (system(editor).next(c.region)?.block ?? null) : c.nextRegion)),
    },
    'region:prev': {
      label: () => m('prev'),
      run: go((editor, c) => (c.region ? (system(editor).prev(c.region)?.block ?? null) : c.previousRegion)),
    },
    'region:parent': {
      label: () => m('parent'),
      run: go((_editor, c) => (c.region && isRegion(c.region.parent) ? c.region.parent : null)),
    },
  };
}

/** One slash command per type, offered where the caret's block can host it and the type goes "Here". */
export function regionSlashCommands(config: RegionsConfig, m: Messages): unknown[] {
  return [...config.types.values()].map((type, i) => ({
    id: `region:${type.id}`,
    title: m('slash', type.name),
    icon: '§',
    group: 'structure',
    aliases: [type.id, 'region'],
    order: i,
    available: (editor: Editor) => {
      const block = editor.selection.anchorBlock;
      if (!canHost(block)) return false;
      const parent = isRegion(block!.parent) ? block!.parent : null;
      return !parent || type.level > parent.level;
    },
    run: (editor: Editor) => editor.exec('region:create', { type: type.id }),
    action: 'region:create',
    data: { type: type.id },
  }));
}
