// The `list` and `list-item` extensions: views, typed shortcuts, keys,
// conversion, to-do checks and the normaliser.
import type { EditorBlock } from '../core/block';
import type { ExtensionEditor } from '../core/contract';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { h, trackBlockState, uiControl, type BlockView, type ViewContext } from '../render/view';
import { isBackspaceAtStart, runShortcut, spaceAfter } from '../blocks/transform';
import { ListBlock, ListItemBlock, convertBlock, indentItems, leaveList, outdentItems, wrapInList, type ListType } from './list';
import { normalizeLists } from './normalizer';

export * from './list';
export { normalizeLists, NORMALIZER_PASSES } from './normalizer';
export { listMarkdown, itemTextMarkdown } from './markdown';

export function listView(block: EditorBlock, context: ViewContext): BlockView {
  const list = block as ListBlock;
  let el: HTMLElement;
  let children: { destroy(): void };
  let untrack: () => void;
  const build = () => {
    const ordered = list.listType === 'ordered';
    el = h(ordered ? 'ol' : 'ul', {
      'data-block-type': 'list',
      'data-block-id': block.id,
      class: list.listType === 'todo' ? 'kelto-list todo' : 'kelto-list',
      start: ordered && list.start !== null ? String(list.start) : null,
    });
    block.element = el;
    untrack = trackBlockState(block, el, { placeholder: null });
    children = context.childList(el, list, { chunking: false });
  };
  build();
  const view: BlockView = {
    root: el!,
    destroy() {
      unwatch();
      untrack();
      children.destroy();
      if (block.element === el) block.element = null;
    },
  };
  const unwatch = list.watch((k) => {
    if (k !== 'listType') return;
    const old = el;
    untrack();
    children.destroy();
    build();
    old.replaceWith(el);
    view.root = el;
  });
  return view;
}

export function listItemView(block: EditorBlock, context: ViewContext): BlockView {
  const item = block as ListItemBlock;
  const editor = item.editor;
  const todo = item.isTodo;
  const content = h('div', { class: 'item-content', 'data-block-id': block.id });
  const kids = h('div', { class: 'item-children' });
  const li = h('li', { 'data-block-type': 'list-item', class: todo ? 'kelto-list-item todo' : 'kelto-list-item' });
  let check: HTMLElement | null = null;
  const drawCheck = () => {
    content.classList.toggle('checked', todo && item.checked);
    if (!check) return;
    check.textContent = item.checked ? '☑' : '☐';
    check.setAttribute('aria-pressed', item.checked ? 'true' : 'false');
    if (editor.readonly) check.setAttribute('aria-disabled', 'true');
    else check.removeAttribute('aria-disabled');
  };
  if (todo) {
    check = uiControl('button', { class: 'kelto-todo-check', type: 'button' }, () => void item.toggleChecked());
    li.append(check);
  }
  li.append(content, kids);
  drawCheck();
  item.text.mount(content);
  block.element = content;
  const untrackContent = trackBlockState(block, content, { classes: false });
  const untrackLi = trackBlockState(block, li, { placeholder: null });
  const list = context.childList(kids, item);
  const unwatch = item.watch((k) => k === 'checked' && drawCheck());
  const unwatchEditor = editor.watch((k) => k === 'readonly' && drawCheck());
  return {
    root: li,
    destroy() {
      unwatch();
      unwatchEditor();
      untrackContent();
      untrackLi();
      list.destroy();
      item.text.unmount(content);
      if (block.element === content) block.element = null;
    },
  };
}

/** The selected list items (the anchor item, or every selected item of a range). */
export function selectedItems(editor: ExtensionEditor): ListItemBlock[] {
  const sel = editor.selection;
  if (sel.anchorBlock && sel.anchorBlock === sel.focusBlock) return sel.anchorBlock instanceof ListItemBlock ? [sel.anchorBlock] : [];
  return sel.blocks.filter((b): b is ListItemBlock => b instanceof ListItemBlock);
}

function moveItems(editor: Editor, items: ListItemBlock[], outdent: boolean): boolean {
  if (!items.length) return false;
  const record = editor.selection.captureRecord();
  const moved = outdent ? outdentItems(editor, items) : indentItems(editor, items);
  if (moved) void editor.commit().then(() => record && editor.selection.restoreRecord(record));
  return moved;
}

const SHORTCUTS: { pattern: RegExp; listType: ListType; checked?: boolean }[] = [
  { pattern: /^-$/, listType: 'bullet' },
  { pattern: /^(\d+)\.$/, listType: 'ordered' },
  { pattern: /^\[ ?\]$/, listType: 'todo', checked: false },
  { pattern: /^\[[xX]\]$/, listType: 'todo', checked: true },
];

const slash = (id: string, title: string, icon: string, aliases: string[], order: number, listType: ListType) => ({
  id,
  title,
  icon,
  aliases,
  group: 'lists',
  order,
  action: 'list:convert',
  data: { listType },
});

function convertAnchor(editor: Editor, data: unknown): EditorBlock | null {
  const listType = typeof data === 'string' ? data : (data as { listType?: string } | null)?.listType;
  const block = editor.selection.anchorBlock;
  if (!block || typeof listType !== 'string') return null;
  const made = convertBlock(editor, block, listType);
  if (made) void editor.commit();
  return made;
}

export const listExtension = defineExtension('list', {
  block: ListBlock,
  component: listView,
  slashCommands: [
    slash('bullet', 'Bulleted list', '•', ['bullet', 'ul', 'list'], 0, 'bullet'),
    slash('numbered', 'Numbered list', '1.', ['numbered', 'ol', 'ordered'], 10, 'ordered'),
    slash('todo', 'To-do list', '✓', ['todo', 'task', 'checkbox', 'checklist'], 20, 'todo'),
  ],
  hooks: {
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      if (!block?.textBehaviour) return undefined;
      if (block instanceof ListItemBlock && isBackspaceAtStart(event, block)) {
        leaveList(editor, block);
        void editor.commit();
        return BREAK;
      }
      if (block.type !== 'paragraph') return undefined;
      for (const s of SHORTCUTS) {
        const m = spaceAfter(event, block, s.pattern);
        if (!m) continue;
        const start = s.listType === 'ordered' ? Number(m[1]) : null;
        runShortcut(editor, block, m[0].length, (b) => wrapInList(editor, editor.blocks.get(b.id) ?? b, s.listType, { start: start === 1 ? null : start, checked: s.checked }));
        return BREAK;
      }
      return undefined;
    },
    onKeyDown(editor: Editor, event: KeyboardEvent) {
      if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || editor.tabWayOut) return undefined;
      const sel = editor.selection;
      if (!sel.anchorBlock || sel.anchorBlock === sel.focusBlock) return undefined;
      const items = selectedItems(editor);
      if (!items.length) return undefined;
      moveItems(editor, items, event.shiftKey);
      return BREAK;
    },
    onBeforeTransaction: normalizeLists,
  },
});

export const listItemExtension = defineExtension('list-item', {
  block: ListItemBlock,
  component: listItemView,
  actions: {
    'list:indent': (editor: Editor) => moveItems(editor, selectedItems(editor), false),
    'list:unindent': (editor: Editor) => moveItems(editor, selectedItems(editor), true),
    'list:convert': (editor: Editor, data) => convertAnchor(editor, data),
  },
  commands: {
    'todo:toggle': {
      label: 'Toggle to-do',
      keys: ['Mod-Enter'],
      scope: 'list-item',
      when: (ctx) => selectedItems(ctx.editor).some((i) => i.isTodo),
      run: (editor: Editor) => {
        const items = selectedItems(editor).filter((i) => i.isTodo);
        if (!items.length || editor.readonly) return false;
        const value = items.some((i) => !i.checked);
        editor.history.isolate();
        for (const i of items) i.node.data.set('checked', value);
        void editor.commit();
        return true;
      },
    },
  },
});
