// A region block: a typed, titled section whose text is its title and whose
// children are its body. Its fields live in a CRDT map that two peers
// creating at once end up sharing.
import { LoroMap, LoroText, type LoroTreeNode } from 'loro-crdt';
import type { DOMPoint, EditorBlock } from '../core/block';
import { TextContainerBlock } from '../blocks/text-container';
import type { Editor } from '../core/editor';
import { rangeInput } from '../input/handlers';
import type { RichTextBehaviour } from '../rich/text-behaviour';
import { safeAddress } from '../text/address';
import type { ClipboardBlock } from '../text/clipboard';
import { textRunsOnly, type TextRun } from '../text/delta';
import { fieldsIn, fieldsMapOf } from './fields-map';
import { acceptFieldValue, levelOfType, messagesOf, normalizeConfig, valueText, type Messages, type RegionField, type RegionsConfig, type RegionType } from './config';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A field that is not declared, as its region's fields map stores it (a container as its JSON). */
export function storedField(map: LoroMap | null, name: string): unknown {
  const value = map?.get(name);
  return value !== null && typeof value === 'object' && 'toJSON' in value && typeof (value as { toJSON: unknown }).toJSON === 'function'
    ? (value as { toJSON(): unknown }).toJSON()
    : value;
}

/** Line breaks, with the white space around them, become one space. */
export function collapseBreaks(text: string): string {
  return text.replace(/[ \t]*[\r\n]+[ \t]*/g, ' ');
}


/** Runs a text container of this editor can hold: known marks only, unsafe links dropped. */
function storableRuns(editor: Editor, runs: TextRun[]): TextRun[] {
  return runs
    .filter((r) => r.insert !== '')
    .map((r) => {
      if (!r.attributes) return r;
      const attributes: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(r.attributes)) {
        if (!editor.registries.markNames.has(k)) continue;
        if (k === 'link' && (typeof v !== 'string' || safeAddress(v, 'link') === null)) continue;
        attributes[k] = v;
      }
      return Object.keys(attributes).length ? { insert: r.insert, attributes } : { insert: r.insert };
    });
}

function isRegion(block: EditorBlock | null | undefined): block is RegionBlock {
  return block instanceof RegionBlock;
}

export class RegionBlock extends TextContainerBlock {
  static config: RegionsConfig = normalizeConfig();
  static messages: Messages = messagesOf(undefined);
  /** The title does not count. */
  static override countsText = false;
  override transformsEnabled = false;
  override isolatesSelection = true;

  constructor(editor: Editor, node: LoroTreeNode | null) {
    super(editor, node);
    this.serializers.set('json', (b) => {
      const kids = this.children.map((c) => c.serialize('json')).filter(Boolean);
      return { id: b.id, type: b.type, props: this.exportProps, content: this.text.toJSON(), ...(kids.length ? { children: kids } : {}) };
    });
    this.serializers.set('application/x-kelto+json', () => ({
      ...this.text.toClipboardBlock(0, this.text.length, false, this.clipboardProps),
      children: this.children.map((c) => c.serialize('application/x-kelto+json')).filter(Boolean),
    }));
  }

  get config(): RegionsConfig {
    return (this.constructor as typeof RegionBlock).config;
  }
  get messages(): Messages {
    return (this.constructor as typeof RegionBlock).messages;
  }

  // Read once: the outline reads every region's type at each recompute. The regions
  // system calls `refreshType` when a `regionType` is written.
  #type: string | null = null;
  get regionType(): string {
    if (this.#type === null) {
      const t = this.data.get('regionType');
      this.#type = typeof t === 'string' && t !== '' ? t : this.config.defaultType.id;
    }
    return this.#type;
  }
  refreshType(): void {
    this.#type = null;
  }
  /** The declared type, or undefined. */
  get def(): RegionType | undefined {
    return this.config.types.get(this.regionType);
  }
  get level(): number {
    return levelOfType(this.config, this.regionType);
  }
  get title(): string {
    return this.text.string;
  }

  override get positions(): number {
    return this.text.positions + this.children.reduce((n, c) => n + c.positions, 0);
  }
  /** How much body layout this region stands for, for estimated heights. */
  get weight(): number {
    return this.children.reduce((n, c) => n + 1 + (isRegion(c) ? c.weight : ((c as EditorBlock & { children?: EditorBlock[] }).children?.length ?? 0)), 0);
  }

  override resolveOffset(offset: number): { block: EditorBlock; offset: number } | null {
    if (offset < this.text.positions || !this.children.length) return { block: this, offset: Math.min(offset, this.text.length) };
    return super.resolveOffset(offset - this.text.positions);
  }
  override getDOMPoint(offset: number): DOMPoint | null {
    return this.text.getDOMPoint(offset);
  }

  // ---- fields -----------------------------------------------------------------------

  #map(create = false): LoroMap | null {
    // Reading goes through the data map alone: the plan reads the goals of a long book's places.
    return create ? fieldsMapOf(this.node, true) : fieldsIn(this.data);
  }

  /** Every stored field but declared ones and `title`, as stored; the title; then each declared field or null. */
  get fields(): Record<string, unknown> {
    const map = this.#map();
    const stored = (map?.toJSON() ?? {}) as Record<string, unknown>;
    const declared = this.def?.fields ?? new Map<string, RegionField>();
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(stored)) if (key !== 'title' && !declared.has(key)) out[key] = stored[key];
    out.title = this.title;
    for (const field of declared.values()) {
      if (field.kind === 'richtext') {
        const text = map?.get(field.name);
        out[field.name] = text instanceof LoroText ? text.toString() : null;
      } else {
        const v = stored[field.name];
        out[field.name] = v !== undefined && acceptFieldValue(field, v).ok ? v : null;
      }
    }
    return out;
  }

  /** One field as `fields` gives it, read alone: far cheaper than the whole set. */
  field(name: string): unknown {
    if (name === 'title' || this.def?.fields.has(name)) return this.fields[name];
    return storedField(this.#map(), name);
  }

  /** The stored fields minus `title`: rich texts as deltas, other containers as their JSON. */
  get exportFields(): Record<string, unknown> {
    const map = this.#map();
    const out: Record<string, unknown> = {};
    if (!map) return out;
    for (const key of map.keys()) {
      if (key === 'title') continue;
      const v = map.get(key) as unknown;
      if (v instanceof LoroText) out[key] = textRunsOnly(v.toDelta());
      else if (v && typeof v === 'object' && typeof (v as { toJSON?: unknown }).toJSON === 'function') out[key] = (v as { toJSON(): unknown }).toJSON();
      else out[key] = v;
    }
    return out;
  }
  get exportProps(): Record<string, unknown> {
    return { regionType: this.regionType, fields: this.exportFields };
  }
  override get clipboardProps(): Record<string, unknown> {
    return this.exportProps;
  }

  /** The rich-text container of a declared `richtext` field, or null. */
  richtext(name: string): LoroText | null {
    if (this.def?.fields.get(name)?.kind !== 'richtext') return null;
    const v = this.#map()?.get(name);
    return v instanceof LoroText ? v : null;
  }

  /** Writes one accepted or undeclared value; false when a declared field refuses it. */
  static writeField(editor: Editor, map: LoroMap, def: RegionType | undefined, name: string, value: unknown, onRefused: (field: RegionField) => void): boolean {
    const field = def?.fields.get(name);
    if (!field) {
      if (value === undefined) map.delete(name);
      else map.set(name, value as never);
      return true;
    }
    if (value === null || value === undefined) {
      map.delete(name);
      return true;
    }
    const accepted = acceptFieldValue(field, value);
    if (!accepted.ok) {
      onRefused(field);
      return false;
    }
    if (field.kind === 'richtext') {
      const found = map.get(name);
      const text = found instanceof LoroText ? found : map.setContainer(name, new LoroText());
      if (text.length) text.delete(0, text.length);
      const runs = typeof accepted.value === 'string' ? [{ insert: accepted.value }] : storableRuns(editor, textRunsOnly(accepted.value));
      const kept = runs.filter((r) => r.insert !== '');
      if (kept.length) text.applyDelta(kept as never);
    } else map.set(name, accepted.value as never);
    return true;
  }

  setField(name: string, value: unknown, options: { commit?: boolean } = {}): boolean {
    const editor = this.editor;
    if (name === 'title') {
      if (value !== null && value !== undefined && typeof value !== 'string') {
        editor.warn(`Region title refused a non-string value: ${valueText(value)}`);
        return false;
      }
      const text = this.text;
      if (text.length) text.delete(0, text.length);
      const next = collapseBreaks(value ?? '');
      if (next) text.insert(0, next);
    } else {
      const map = this.#map(value !== undefined && value !== null) ?? this.#map(true)!;
      const ok = RegionBlock.writeField(editor, map, this.def, name, value, (field) =>
        editor.warn(`Region field "${name}" (${field.kind}) refused an invalid value: ${valueText(value)}`),
      );
      if (!ok) return false;
    }
    if (options.commit !== false) void editor.commit();
    return true;
  }

  setRegionType(id: string, options: { commit?: boolean } = {}): boolean {
    if (!this.config.types.has(id)) {
      this.editor.warn(`Region type "${id}" is not declared.`);
      return false;
    }
    this.data.set('regionType', id);
    this.refreshType();
    if (options.commit !== false) void this.editor.commit();
    return true;
  }

  // ---- title editing --------------------------------------------------------------------

  /** Enter in the title: the caret goes to an empty first body block, made when needed. */
  enterBody(): void {
    const editor = this.editor;
    const type = editor.registries.defaultBlockType ?? 'paragraph';
    const first = this.children[0];
    const reusable = first && first.type === type && !(first as EditorBlock & { children?: EditorBlock[] }).children?.length && first.textBehaviour?.length === 0;
    if (reusable) {
      editor.caret.place(first, 0);
      return;
    }
    const made = editor.edits.insertPending(type, {}, this.id, 0);
    void editor.commit();
    editor.caret.place(made, 0);
  }

  override beforeinput(event: InputEvent): unknown {
    const sel = this.editor.selection;
    if (sel.anchorBlock !== this || sel.focusBlock !== this) return rangeInput(this.editor, event);
    const s = this.selection;
    if (!s) return false;
    const type = event.inputType;
    if (type === 'insertParagraph') {
      if (!s.isCollapsed) this.text.delete(s.from, s.to);
      this.enterBody();
      return true;
    }
    if (type === 'insertLineBreak' || type === 'insertSoftLineBreak') return true;
    if (s.isCollapsed && type === 'deleteContentBackward' && s.from === 0) return true;
    if (s.isCollapsed && type === 'deleteContentForward' && s.from >= this.text.length) return true;
    return this.text.handleBeforeInput(event, s);
  }

  /** Several pasted blocks (or one with children) become one line of text in the title. */
  override acceptPaste(blocks: unknown[], options: { offset?: number } = {}): unknown {
    const list = blocks as ClipboardBlock[];
    if (!list.length || (list.length === 1 && !list[0].children?.length)) return null;
    const parts: string[] = [];
    const walk = (bs: ClipboardBlock[]) => {
      for (const b of bs) {
        const text = collapseBreaks(textRunsOnly(b.delta).map((r) => r.insert).join(''));
        if (text.trim() !== '') parts.push(text.trim());
        if (b.children?.length) walk(b.children);
      }
    };
    walk(list);
    const text = this.text;
    const sel = this.selection;
    let at = Math.max(0, Math.min(options.offset ?? sel?.from ?? text.length, text.length));
    if (options.offset === undefined && sel && !sel.isCollapsed) {
      text.delete(sel.from, sel.to);
      at = sel.from;
    }
    const joined = parts.join(' ');
    if (joined) text.insert(at, joined);
    void this.editor.commit();
    this.editor.caret.place(this, at + joined.length);
    return true;
  }

  override split(): EditorBlock | null {
    return null;
  }

  // ---- creation -------------------------------------------------------------------------

  static override create(editor: Editor, type: string, props: Record<string, unknown> = {}, parentId?: string | null, index?: number): EditorBlock {
    const config = this.config;
    const node = editor.edits.createNode(parentId ?? undefined, index);
    node.data.set('type', type);
    const regionType = typeof props.regionType === 'string' && props.regionType !== '' ? props.regionType : config.defaultType.id;
    node.data.set('regionType', regionType);
    const map = fieldsMapOf(node, true)!;
    node.data.setContainer('text', new LoroText());
    const def = config.types.get(regionType);
    const given = isObject(props.fields) ? props.fields : {};
    for (const [name, value] of Object.entries(given)) {
      if (name === 'title' || name === '__proto__' || value === undefined) continue;
      RegionBlock.writeField(editor, map, def, name, value, () =>
        editor.warn(`Region field "${name}" dropped: invalid value ${valueText(value)} for its declared type.`),
      );
    }
    const block = this.load(editor, node) as RegionBlock;
    const runs = textRunsOnly(props.delta)
      .map((r) => ({ ...r, insert: collapseBreaks(r.insert) }))
      .filter((r) => r.insert !== '');
    const text = block.text as RichTextBehaviour;
    if (runs.length) text.applyDelta(runs);
    else {
      const title = [props.text, props.title, given.title].find((v) => typeof v === 'string' && v !== '') as string | undefined;
      if (title) text.insert(0, collapseBreaks(title));
    }
    return block;
  }
}

export { isRegion };

/** The nearest region holding a block (a region is its own), or null. */
export function regionOf(block: EditorBlock | null | undefined): RegionBlock | null {
  for (let b: EditorBlock | null | undefined = block; b; b = b.parent) if (isRegion(b)) return b;
  return null;
}
