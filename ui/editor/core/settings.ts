// The editor's observable settings: each setter normalises its value and tells the
// editor's watchers the setting's name (the view redraws its attributes from them).
import type { EditorBlock } from './block';
import { Observable } from '../reactive';
import { segmenterWordCount } from '../text/words';
import { normalizePlaceholders, type PlaceholderConfig, type PlaceholderOption } from './placeholder';
import { normalizeTab, type TabMode } from './tab';

const DEFAULT_TAB_HINT = 'Press Escape then Tab to leave the editor';
const LANG_TAG = /^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{2,8})*$/;

export interface SettingsOptions {
  placeholders?: PlaceholderOption;
  spellcheck?: boolean;
  lang?: string;
  countWords?: (text: string, lang?: string) => number;
  readonly?: boolean;
  tabDefault?: TabMode;
  tab?: TabMode;
  tabHint?: string | false;
}

export abstract class EditorSettings extends Observable {
  #placeholders: PlaceholderConfig = normalizePlaceholders(true);
  #spellcheck = true;
  #lang: string | undefined;
  #readonly = false;
  #tab: TabMode = 'focus';
  #tabHint: string | false = DEFAULT_TAB_HINT;
  #storedMarks: Record<string, boolean> | null = null;
  #debugging = false;
  #composingBlock: EditorBlock | null = null;
  #countWords: (text: string, lang?: string) => number = segmenterWordCount;
  tabDefault: TabMode = 'focus';

  constructor(options: SettingsOptions) {
    super();
    this.#placeholders = normalizePlaceholders(options.placeholders);
    if (options.spellcheck === false) this.#spellcheck = false;
    if (options.lang !== undefined) this.lang = options.lang;
    if (options.countWords !== undefined) {
      if (typeof options.countWords === 'function') this.countWords = options.countWords;
      else this.warn(`Ignoring invalid "countWords" (not a function): ${String(options.countWords)}`);
    }
    this.#readonly = options.readonly === true;
    this.tabDefault = normalizeTab(options.tabDefault, 'focus', (m) => this.warn(m));
    this.#tab = normalizeTab(options.tab, this.tabDefault, (m) => this.warn(m));
    if (typeof options.tabHint === 'string' || options.tabHint === false) this.#tabHint = options.tabHint;
  }

  /** The words of every block are to be counted again: the counter or the language changed. */
  protected abstract countAgain(): void;
  /** The editor became read-only. */
  protected abstract becameReadonly(): void;

  /** The word counter of every block; setting another counts the document again. */
  get countWords(): (text: string, lang?: string) => number {
    return this.#countWords;
  }
  set countWords(fn: (text: string, lang?: string) => number) {
    this.#countWords = fn;
    this.countAgain();
  }
  get placeholders(): PlaceholderConfig {
    return this.#placeholders;
  }
  set placeholders(v: PlaceholderConfig | PlaceholderOption) {
    this.#placeholders = normalizePlaceholders(v as PlaceholderOption);
    this.notify('placeholders');
  }
  get spellcheck() {
    return this.#spellcheck;
  }
  set spellcheck(v: boolean) {
    this.#spellcheck = v !== false;
    this.notify('spellcheck');
  }
  get lang(): string | undefined {
    return this.#lang;
  }
  set lang(v: string | undefined) {
    if (v === undefined || v === null || v === '') this.#lang = undefined;
    else if (typeof v === 'string' && LANG_TAG.test(v)) this.#lang = v;
    else {
      this.warn(`Ignoring invalid "lang" (not a BCP 47 tag): ${String(v)}`);
      return;
    }
    this.countAgain();
    this.notify('lang');
  }
  get readonly() {
    return this.#readonly;
  }
  set readonly(v: boolean) {
    this.#readonly = Boolean(v);
    if (this.#readonly) this.becameReadonly();
    this.notify('readonly');
  }
  get tab(): TabMode {
    return this.#tab;
  }
  set tab(v: TabMode) {
    this.#tab = normalizeTab(v, this.tabDefault, (m) => this.warn(m));
    this.notify('tab');
  }
  get tabHint(): string | false {
    return this.#tabHint;
  }
  set tabHint(v: string | false) {
    this.#tabHint = v;
    this.notify('tabHint');
  }
  get tabDescription(): string | undefined {
    return !this.readonly && this.tab !== 'focus' && this.tabHint ? this.tabHint : undefined;
  }
  get storedMarks() {
    return this.#storedMarks;
  }
  set storedMarks(v: Record<string, boolean> | null) {
    this.#storedMarks = v;
    this.notify('storedMarks');
  }
  clearStoredMarks(): void {
    if (this.#storedMarks !== null) this.storedMarks = null;
  }
  get debugging() {
    return this.#debugging;
  }
  set debugging(v: boolean) {
    this.#debugging = Boolean(v);
    this.notify('debugging');
  }
  get composingBlock(): EditorBlock | null {
    return this.#composingBlock;
  }
  set composingBlock(b: EditorBlock | null) {
    this.#composingBlock = b;
    this.notify('composingBlock');
  }

  warn(...args: unknown[]): void {
    if (this.#debugging) console.warn('[Kelto]', ...args);
  }
}
