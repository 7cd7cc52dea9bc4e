// The code block: plain text with its line breaks, a language, indentation keys.
import type { LoroTreeNode } from 'loro-crdt';
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';
import { BREAK } from '../core/hooks';
import { defineExtension } from '../core/extension';
import { TextBlock } from '../rich/text-block';
import { escapeHtml } from '../text/html';
import { h, textBlockView, type BlockView } from '../render/view';
import { codeMarkdownRules } from '../formats/markdown-rules';
import { codeHtmlRules } from '../formats/html-rules';
import { caretOf, isBackspaceAtStart, retypeBlock, transformAnchor, watchData } from './transform';
import { codeForms } from '../clipboard/forms';

export const CODE_LANGUAGES = ['plaintext', 'javascript', 'typescript', 'html', 'css', 'json', 'python', 'rust', 'bash', 'markdown', 'sql', 'go'];
export const LANGUAGE_NAME = /^[A-Za-z0-9_#+.-]+$/;
const CARET_MARGIN = 24;

export function normalLanguage(value: unknown): string | null {
  if (typeof value !== 'string' || value === '' || value === 'plaintext') return null;
  return value;
}

/** A fence longer than every backtick run of the text, at least three. */
export function codeFence(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  return '`'.repeat(Math.max(3, longest + 1));
}

export class CodeBlock extends TextBlock {
  static override placeholder = 'Code…';
  static override markdownRules = codeMarkdownRules;
  static override htmlRules = codeHtmlRules;
  static override toMarkdown = codeForms.toMarkdown;
  static override toHtml = codeForms.toHtml;
  override splitsOnEnter = false;
  override transformsEnabled = false;
  override marksEnabled = false;
  override pastesAsPlainText = true;
  #language: string | null;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.#language = normalLanguage(this.data.get('language'));
    watchData(this, ['language'], () => {
      const next = normalLanguage(this.data.get('language'));
      if (next !== this.#language) {
        this.#language = next;
        this.notify('language');
      }
    });
    this.serializers.set('json', (b) => ({ id: b.id, type: b.type, props: this.clipboardProps, content: this.text.text }));
  }

  get language(): string | null {
    return this.#language;
  }
  override get clipboardProps(): Record<string, unknown> {
    return this.#language ? { language: this.#language } : {};
  }

  setLanguage(language: string | null | undefined): Promise<void> {
    const value = normalLanguage(language);
    if (value === null) this.node.data.delete('language');
    else this.node.data.set('language', value);
    return this.commit();
  }

  protected override toMarkdownText(): string {
    const text = this.text.text;
    const fence = codeFence(text);
    const lang = (this.#language ?? '').replace(/[\s`]/g, '');
    return `${fence}${lang}\n${text}\n${fence}`;
  }
  protected override toHtmlText(): string {
    const lang = this.#language && LANGUAGE_NAME.test(this.#language) ? ` class="language-${this.#language}"` : '';
    return `<pre><code${lang}>${escapeHtml(this.text.text)}</code></pre>`;
  }

  override beforeinput(event: InputEvent): boolean {
    const t = event.inputType;
    if (t === 'insertParagraph' || t === 'insertLineBreak' || t === 'insertSoftLineBreak') {
      const sel = this.selection;
      if (!sel) return false;
      const text = this.text.text;
      const lineStart = text.lastIndexOf('\n', sel.from - 1) + 1;
      const indent = /^[ \t]*/.exec(text.slice(lineStart, sel.from))![0];
      if (!sel.isCollapsed) this.text.delete(sel.from, sel.to);
      this.text.insert(sel.from, '\n' + indent);
      void this.editor.commit();
      this.editor.caret.place(this, sel.from + 1 + indent.length);
      return true;
    }
    return super.beforeinput(event);
  }

  override keydown(event: KeyboardEvent): boolean {
    const sel = this.selection;
    if (!sel) return false;
    const mods = event.ctrlKey || event.metaKey || event.altKey;
    if (event.key === 'Tab' && !mods) {
      if (this.editor.tabWayOut) {
        if (event.shiftKey) {
          const select = this.element?.parentElement?.querySelector<HTMLSelectElement>('select.kelto-code-lang');
          if (select && !select.disabled) {
            event.preventDefault();
            select.focus();
            return true;
          }
        }
        return false;
      }
      event.preventDefault();
      if (event.shiftKey) this.#outdent(sel.from, sel.to);
      else this.#indent(sel.from, sel.to);
      return true;
    }
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a') {
      const len = this.text.length;
      if (len === 0 || (sel.from === 0 && sel.to === len)) return false;
      event.preventDefault();
      this.editor.selection.selectBlockText(this);
      return true;
    }
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !mods && !event.shiftKey && sel.isCollapsed) {
      const text = this.text.text;
      const down = event.key === 'ArrowDown';
      const onEdgeLine = down ? !text.slice(sel.from).includes('\n') : !text.slice(0, sel.from).includes('\n');
      if (!onEdgeLine) return false;
      const p = (b: EditorBlock) => !!b.textBehaviour;
      const neighbour = down ? this.findForward(p) : this.findBackward(p);
      if (neighbour) return false;
      event.preventDefault();
      const index = (this.node.index() ?? 0) + (down ? 1 : 0);
      const para = this.editor.edits.insertPending('paragraph', {}, this.node.parent()?.id ?? null, index);
      void this.editor.commit();
      this.editor.caret.place(para, 0);
      return true;
    }
    return false;
  }

  #lines(from: number, to: number): number[] {
    const text = this.text.text;
    const starts: number[] = [];
    let s = text.lastIndexOf('\n', from - 1) + 1;
    while (s <= to) {
      starts.push(s);
      const nl = text.indexOf('\n', s);
      if (nl < 0 || nl >= to) break;
      s = nl + 1;
    }
    return starts;
  }

  #indent(from: number, to: number): void {
    const text = this.text.text;
    const lines = this.#lines(from, to);
    if (lines.length < 2 || from === to) {
      if (from !== to) this.text.delete(from, to);
      this.text.insert(from, '  ');
      void this.editor.commit();
      this.editor.caret.place(this, from + 2);
      return;
    }
    let added = 0;
    let before = 0;
    for (const start of [...lines].reverse()) {
      const end = text.indexOf('\n', start);
      if ((end < 0 ? text.length : end) === start) continue;
      this.text.insert(start, '  ');
      added += 2;
      if (start < from) before += 2;
    }
    void this.editor.commit();
    this.focus({ start: from + before, end: to + added });
  }

  #outdent(from: number, to: number): void {
    const text = this.text.text;
    let removedBefore = 0;
    let removed = 0;
    for (const start of [...this.#lines(from, to)].reverse()) {
      let n = 0;
      if (text[start] === '\t') n = 1;
      else while (n < 2 && text[start + n] === ' ') n++;
      if (!n) continue;
      this.text.delete(start, start + n);
      removed += n;
      if (start < from) removedBefore += Math.min(n, from - start);
    }
    if (!removed) return;
    void this.editor.commit();
    this.focus({ start: Math.max(0, from - removedBefore), end: Math.max(0, to - removed) });
  }
}

export function codeView(block: EditorBlock): BlockView {
  const code = block as CodeBlock;
  const editor = code.editor;
  const pre = h('pre', { 'data-block-type': 'code', spellcheck: 'false', class: 'kelto-code' }, h('code', { 'data-kelto-runs': '' }));
  const select = h('select', { class: 'kelto-code-lang', 'data-kelto-ui': '', contenteditable: 'false', tabindex: '-1', 'aria-label': 'Code language' });
  const options = () => {
    const langs = [...CODE_LANGUAGES];
    if (code.language && !langs.includes(code.language)) langs.push(code.language);
    select.replaceChildren(...langs.map((l) => h('option', { value: l }, l)));
    select.value = code.language ?? 'plaintext';
    select.disabled = editor.readonly;
  };
  options();
  select.addEventListener('change', () => void code.setLanguage(select.value));
  const wrapper = h('div', { class: 'kelto-code-wrapper' }, select, pre);
  const inner = textBlockView(block, pre, wrapper);
  const unwatch = code.watch((k) => k === 'language' && options());
  const unwatchEditor = editor.watch((k) => k === 'readonly' && (select.disabled = editor.readonly));
  // Keep the caret clear of the left and right edges while the text overflows.
  const follow = () => {
    if (editor.selection.anchorBlock !== block || pre.scrollWidth <= pre.clientWidth) return;
    const r = editor.selection.firstRange?.getBoundingClientRect();
    if (!r) return;
    const box = pre.getBoundingClientRect();
    if (r.left < box.left + CARET_MARGIN) pre.scrollLeft -= box.left + CARET_MARGIN - r.left;
    else if (r.right > box.right - CARET_MARGIN) pre.scrollLeft += r.right - (box.right - CARET_MARGIN);
  };
  const unwatchSel = editor.selection.watch(() => {
    if (editor.selection.anchorBlock === block) requestAnimationFrame(follow);
  });
  return {
    root: wrapper,
    destroy() {
      unwatch();
      unwatchEditor();
      unwatchSel();
      inner.destroy();
    },
  };
}

const FENCE_TEXT = /^```([A-Za-z0-9_#+.-]*)$/;

export const codeExtension = defineExtension('code', {
  block: CodeBlock,
  component: codeView,
  slashCommands: [{ id: 'code', title: 'Code', icon: '<>', aliases: ['code', 'snippet'], group: 'blocks', order: 0, action: 'code:block' }],
  actions: { 'code:block': (editor: Editor) => transformAnchor(editor, 'code') },
  hooks: {
    onBeforeInput(editor: Editor, event: InputEvent, block: EditorBlock) {
      const text = block?.textBehaviour;
      if (!text) return undefined;
      if (block.type === 'code') {
        if (!isBackspaceAtStart(event, block)) return undefined;
        if (text.length > 0) block.node.data.delete('language');
        void transformAnchor(editor, 'paragraph');
        return BREAK;
      }
      if (!block.transformsEnabled) return undefined;
      const m = FENCE_TEXT.exec(text.string);
      if (!m) return undefined;
      const language = m[1] || null;
      const props = language ? { language } : {};
      if (event.inputType === 'insertParagraph') {
        text.delete(0, text.length);
        const kept = retypeBlock(block, 'code', props);
        void editor.commit();
        if (kept) editor.caret.place(kept, 0);
        return BREAK;
      }
      if (event.inputType === 'insertText' && event.data === ' ' && caretOf(block) === text.length) {
        const len = text.length;
        let kept: EditorBlock | null = null;
        void editor
          .shortcut(block, ' ', (behaviour) => {
            (behaviour as TextBlock['text']).delete(0, len + 1);
            kept = retypeBlock(block, 'code', props);
          })
          .then(() => kept && editor.caret.place(kept, 0));
        return BREAK;
      }
      return undefined;
    },
  },
});
