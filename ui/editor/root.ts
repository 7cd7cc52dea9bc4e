// The root component: turns an element into the editable surface of one
// editor, renders its blocks and feeds it the page's events.
import { makeEditor } from './editor';
import type { Editor } from './core/editor';
import type { EditorView } from './core/host';
import { BlockList, viewContext } from './render/block-list';
import { LazyView } from './render/lazy-view';
import { ChoiceList } from './render/choices';
import { h } from './render/view';
import { caretKeeper } from './dnd/caret-view';
import { dropIndicator } from './dnd/drop-indicator';

export const LARGE_DOCUMENT = 800;

export interface EditorRootProps {
  editor?: Editor;
  label?: string;
  labelledby?: string;
  readonly?: boolean;
  class?: string;
  /** Any other attribute is put on the root element. */
  [attribute: string]: unknown;
}

const OWN_PROPS = new Set(['editor', 'label', 'labelledby', 'readonly', 'class']);

/** The events the editor takes from its own root only: not from an editor root nested in it. */
const OWN_EVENTS = ['beforeinput', 'keydown', 'mousedown', 'click', 'copy', 'cut', 'paste', 'compositionstart', 'compositionupdate', 'compositionend'] as const;
/** The events the editor takes from anywhere under its root: drags and the focus leaving. */
const ROOT_EVENTS = ['dragstart', 'dragenter', 'dragover', 'dragleave', 'dragend', 'drop', 'focusout'] as const;

export class EditorRoot {
  readonly editor: Editor;
  readonly element: HTMLDivElement;
  readonly live: HTMLDivElement;
  readonly choices: ChoiceList;
  #props: EditorRootProps;
  #list: BlockList;
  /** What of the document is on the page; the rest waits until it nears the view. */
  readonly lazy: LazyView;
  #teardown: (() => void)[] = [];
  #chunked = false;
  #commandTarget: Element | null = null;

  constructor(target: HTMLElement, props: EditorRootProps = {}) {
    this.#props = { ...props };
    this.editor = props.editor ?? makeEditor();
    const editor = this.editor;
    if (typeof props.readonly === 'boolean') editor.readonly = props.readonly;
    this.element = h('div', { 'data-kelto-root': 'true', translate: 'no' });
    this.live = h('div', { class: 'kelto-live', role: 'status', 'aria-live': 'polite', 'aria-atomic': 'true', 'data-kelto-ui': '', 'data-kelto-live': '' });
    this.choices = new ChoiceList(editor);
    target.append(this.element, this.live, this.choices.element);

    this.lazy = new LazyView(editor, this.element);
    // The editor reaches this view through its host while the view is mounted; the caret
    // is kept in view once the root is attached to the selection (below).
    const lazy = this.lazy;
    let keepCaret: (() => void) | null = null;
    const view: EditorView = {
      revealCaret: () => keepCaret?.(),
      request: (block) => lazy.reveal(block),
      onDrawn: (fn) => lazy.onDrawn(fn),
      fill: (anchor) => lazy.fill(anchor),
      keepPlace: () => lazy.keepPlace(),
    };
    editor.host.view = view;
    this.#teardown.push(() => {
      if (editor.host.view === view) editor.host.view = undefined;
    });
    const context = viewContext(editor, this.lazy);
    this.#list = new BlockList(this.element, context, { onChunked: (c) => (this.#chunked = c) });
    const draw = () => {
      this.#list.update(editor.children, editor.mirror.movedChild);
      this.element.toggleAttribute('data-kelto-large', editor.index.size >= LARGE_DOCUMENT);
    };
    this.element.toggleAttribute('data-kelto-lazy', this.lazy.lazy);
    draw();
    // The first drawing showed the block asked for; later ones follow the view.
    editor.firstView = null;
    this.#attributes();
    this.#teardown.push(
      editor.watch((key) => {
        if (key === 'children') draw();
        else if (key === 'debugging') this.#debugClasses();
        else if (key !== 'dropTarget') this.#attributes();
      }),
    );
    this.#teardown.push(editor.selection.watch(() => this.#rangeFlag()));
    this.#listen();
    this.#teardown.push(editor.selection.attachRoot(this.element));
    keepCaret = caretKeeper(editor, this.element);
    this.#teardown.push(() => (keepCaret = null));
    this.#teardown.push(dropIndicator(editor, target));
    for (const system of editor.registries.systems.values()) system.start?.();
    this.#teardown.push(() => {
      for (const system of editor.registries.systems.values()) system.stop?.();
    });
    this.#followCommands();
  }

  /** Whether the top-level list renders in chunks. */
  get chunked(): boolean {
    return this.#chunked;
  }

  update(props: EditorRootProps): void {
    this.#props = { ...this.#props, ...props };
    if (typeof props.readonly === 'boolean') this.editor.readonly = props.readonly;
    this.#attributes();
  }

  #attributes(): void {
    const el = this.element;
    const editor = this.editor;
    const p = this.#props;
    const readonly = editor.readonly;
    const set = (name: string, value: string | null | undefined) => {
      if (value === null || value === undefined) el.removeAttribute(name);
      else if (el.getAttribute(name) !== value) el.setAttribute(name, value);
    };
    set('contenteditable', readonly ? 'false' : 'true');
    set('class', ['kelto-editor', typeof p.class === 'string' ? p.class : ''].filter(Boolean).join(' '));
    set('aria-label', typeof p.label === 'string' ? p.label : null);
    set('aria-labelledby', typeof p.labelledby === 'string' ? p.labelledby : null);
    set('role', readonly ? 'document' : null);
    set('data-kelto-readonly', readonly ? '' : null);
    set('spellcheck', editor.spellcheck ? 'true' : 'false');
    set('lang', editor.lang ?? null);
    set('aria-description', editor.tabDescription ?? null);
    for (const name of ['data-gramm', 'data-gramm_editor', 'data-enable-grammarly']) set(name, editor.spellcheck ? null : 'false');
    for (const [k, v] of Object.entries(p)) {
      if (OWN_PROPS.has(k) || v === undefined || v === null || v === false || typeof v === 'object' || typeof v === 'function') continue;
      set(k, v === true ? '' : String(v));
    }
    this.live.textContent = editor.commandConfirm.announcement ?? '';
  }

  #debugClasses(): void {
    const on = this.editor.debugging;
    for (const el of this.element.querySelectorAll('[data-block-id]')) el.classList.toggle('debug', on);
  }

  #rangeFlag(): void {
    const sel = this.editor.selection;
    this.element.toggleAttribute('data-kelto-range', sel.is && sel.isRange);
  }

  #listen(): void {
    const el = this.element;
    const editor = this.editor;
    const mine = (e: Event) => {
      const t = e.target as Node | null;
      const target = t && (t.nodeType === 1 ? (t as Element) : t.parentElement);
      return target?.closest('[data-kelto-root]') === el;
    };
    const own = (type: string, fn: (e: Event) => void) => {
      const handler = (e: Event) => mine(e) && fn(e);
      el.addEventListener(type, handler);
      this.#teardown.push(() => el.removeEventListener(type, handler));
    };
    const always = (type: string, fn: (e: Event) => void) => {
      el.addEventListener(type, fn);
      this.#teardown.push(() => el.removeEventListener(type, fn));
    };
    const route = (e: Event) => editor.handle(e);
    for (const type of OWN_EVENTS) own(type, route);
    for (const type of ROOT_EVENTS) always(type, route);
  }

  /** Marks the element a pending command targets, with its progress; draws the list of a choice. */
  #followCommands(): void {
    const confirm = this.editor.commandConfirm;
    let unwatchPending: (() => void) | null = null;
    const resolve = (t: unknown): Element | null => {
      const el = t instanceof Element ? t : (t as { element?: unknown } | null)?.element;
      return el instanceof Element && el.isConnected ? el : null;
    };
    const sync = () => {
      const pending = confirm.pending;
      const target = pending ? resolve(pending.target) : null;
      if (this.#commandTarget && this.#commandTarget !== target) {
        this.#commandTarget.removeAttribute('data-command-target');
        (this.#commandTarget as HTMLElement).style?.removeProperty('--kt-command-progress');
      }
      this.#commandTarget = target;
      if (target && pending) {
        target.setAttribute('data-command-target', pending.strategy);
        (target as HTMLElement).style.setProperty('--kt-command-progress', String(pending.progress));
      }
      this.live.textContent = confirm.announcement ?? '';
      this.choices.show(pending);
    };
    const rebind = () => {
      unwatchPending?.();
      unwatchPending = confirm.pending ? confirm.pending.watch(sync) : null;
      sync();
    };
    this.#teardown.push(confirm.watch(rebind));
    this.#teardown.push(() => unwatchPending?.());
  }

  destroy(): void {
    for (const t of this.#teardown.splice(0).reverse()) t();
    this.#list.destroy();
    this.lazy.destroy();
    this.element.remove();
    this.live.remove();
    this.choices.hide();
    this.choices.element.remove();
  }
}

/** Mounts an editor into `target`; answers the root (destroy it to unmount). */
export function mountEditor(target: HTMLElement, props: EditorRootProps = {}): EditorRoot {
  return new EditorRoot(target, props);
}

