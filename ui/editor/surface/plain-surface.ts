// A minimal view of an editor: block elements with `data-block-id`, text
// drawn by the blocks' text behaviours, and the page events forwarded to
// the editor. The full root component renders with block components; this
// one serves harness pages and engine tests of the core.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { PlainTextBehaviour } from '../blocks/plain-text';

type Kids = EditorBlock & { children?: EditorBlock[] };

export function mountPlainSurface(editor: Editor, root: HTMLElement): () => void {
  root.setAttribute('data-kelto-root', '');
  root.contentEditable = editor.readonly ? 'false' : 'true';
  root.spellcheck = editor.spellcheck;
  root.style.whiteSpace = 'pre-wrap';
  const elements = new Map<EditorBlock, HTMLElement>();
  const unwatch: (() => void)[] = [];

  const elementFor = (block: EditorBlock): HTMLElement => {
    let el = elements.get(block);
    if (el) return el;
    el = document.createElement('div');
    el.setAttribute('data-block-id', block.id);
    el.setAttribute('data-kelto-type', block.type);
    elements.set(block, el);
    block.element = el;
    const text = block.textBehaviour;
    if (text instanceof PlainTextBehaviour) text.mount(el);
    if (!text && !(block as Kids).children) {
      // A block without text (a rule, a picture): not editable, drawn as a line.
      el.contentEditable = 'false';
      el.append(document.createElement('hr'));
    }
    if ((block as Kids).children) {
      const holder = document.createElement('div');
      holder.setAttribute('data-kelto-children', '');
      holder.style.paddingLeft = '1.5em';
      el.append(holder);
      const draw = () => drawList(holder, (block as Kids).children!);
      unwatch.push(block.watch((k) => k === 'children' && draw()));
      draw();
    }
    return el;
  };

  const drawList = (holder: HTMLElement, blocks: readonly EditorBlock[]) => {
    const wanted = blocks.map(elementFor);
    let i = 0;
    for (; i < wanted.length; i++) {
      if (holder.childNodes[i] !== wanted[i]) holder.insertBefore(wanted[i], holder.childNodes[i] ?? null);
    }
    while (holder.childNodes.length > wanted.length) holder.lastChild!.remove();
  };

  const drawRoots = () => drawList(root, editor.children);
  unwatch.push(editor.watch((k) => k === 'children' && drawRoots()));
  unwatch.push(editor.watch((k) => k === 'readonly' && (root.contentEditable = editor.readonly ? 'false' : 'true')));
  drawRoots();

  const ownTarget = (e: Event) => {
    const t = e.target as Element | null;
    const el = t && (t.nodeType === 1 ? t : t.parentElement);
    return el?.closest('[data-kelto-root]') === root;
  };
  const on = <K extends keyof HTMLElementEventMap>(type: K, fn: (e: HTMLElementEventMap[K]) => void) => {
    const handler = (e: HTMLElementEventMap[K]) => ownTarget(e) && fn(e);
    root.addEventListener(type, handler as EventListener);
    unwatch.push(() => root.removeEventListener(type, handler as EventListener));
  };
  for (const type of ['beforeinput', 'keydown', 'mousedown', 'compositionstart', 'compositionupdate', 'compositionend', 'focusout'] as const) on(type, (e) => editor.handle(e));

  const detach = editor.selection.attachRoot(root);
  for (const system of editor.registries.systems.values()) system.start?.();
  return () => {
    for (const system of editor.registries.systems.values()) system.stop?.();
    detach();
    unwatch.forEach((u) => u());
    for (const block of elements.keys()) block.element = null;
    root.replaceChildren();
  };
}
