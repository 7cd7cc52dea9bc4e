// The state of one opening of the export dialog: the writer's choices (kept in the
// book), the model rebuilt 300 ms after the last change, the paged preview and its
// page images fetched only for pages on screen, and the export itself. Answers that
// come back after a newer refresh, or after the dialog closed, are ignored.

import { coreApi, type ExportedFile, type ExportFormat as FileFormat, type Manifest } from '../lib/core';
import type { Locale } from '../lib/i18n/dictionaries';
import { t } from '../lib/i18n/lookup';
import { cutOnCharacter, editorWordCount } from '../editor';
import { savedAuthorCuts, savedAuthorName, saveAuthorCut, saveAuthorName, surnameOf, type AuthorCuts } from '../structure/author-names';
import { bookLanguage, buildExportModel, type ExportModel, type ExportSource, type ExportStyle } from '../reading/export-model';
import { readExportSettings, writeExportSettings, type StoredExportSettings } from './export-settings';
import {
  formatSpec,
  markdownPreviewLength,
  pageRatios,
  refreshDelayMs,
  wordsPerPage,
  type ExportFormatId,
  type ExportFormatSpec,
} from './formats';
import { modelToMarkdown } from '../reading/markdown';
import { netCopy } from './net-copy';
import { bookOpening } from './opening';
import { clock, measureSince, timed } from './timing';
import { exportPlaces, placeState, togglePlace, type CheckState, type PlaceRow } from './places';
import { PreviewCollection } from './after-preview';

/** What the session reads of the open book. */
export interface ExportBook extends ExportSource {
  manifest(): Manifest;
}

/** What the session needs of the application root: the interface language. */
export interface ExportApp {
  readonly i18n: { readonly locale: Locale };
}

export type ExportCommands = Pick<typeof coreApi, 'exportPreview' | 'exportPageSvg' | 'exportFile' | 'exportPreviewPdf' | 'exportNet'>;

/** The preview on screen. */
export interface ShownPreview {
  id: number;
  count: number;
  style: ExportStyle;
  /** Page height over width. */
  ratio: number;
}

export interface ExportSummary {
  words: number;
  pages: number;
  /** The count of laid-out pages, not an estimate. */
  real: boolean;
}

export type ExportChanges = Partial<{
  format: ExportFormatId;
  chosenStyle: ExportStyle;
  titlePage: boolean;
  checked: string[] | null;
  author: string;
}>;

/** A failure's message: an error's, else the value as text (the core rejects with its text). */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** The last component of a path, on either kind of separator. */
function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? path;
}

const pageKey = (id: number, index: number) => `${id}:${index}`;
const idOfKey = (key: string) => Number(key.slice(0, key.indexOf(':')));

export class ExportSession {
  format = $state<ExportFormatId>('pdf');
  chosenStyle = $state<ExportStyle>('manuscript');
  titlePage = $state(true);
  checked = $state.raw<string[] | null>(null);
  author = $state('');
  cuts = $state.raw<AuthorCuts>({});
  model = $state.raw<ExportModel | null>(null);
  shown = $state.raw<ShownPreview | null>(null);
  /** Page images (blob addresses of their SVG) by "{preview id}:{page index}". */
  svgs = $state.raw<Record<string, string>>({});
  compiling = $state(false);
  exporting = $state(false);
  done = $state('');
  error = $state('');

  readonly spec: ExportFormatSpec = $derived(formatSpec(this.format));
  readonly style: ExportStyle = $derived(this.format === 'epub' ? 'book' : this.chosenStyle);
  readonly net: boolean = $derived(this.format === 'net');
  readonly nothing: boolean = $derived(!this.net && this.checked !== null && this.checked.length === 0);

  readonly app: ExportApp;
  readonly book: ExportBook;
  readonly places: PlaceRow[];
  timer: ReturnType<typeof setTimeout> | null = null;
  round = 0;
  previousId: number | null = null;
  readonly visible = new Set<number>();
  readonly requested = new Set<string>();
  #stopped = false;
  #fetching = false;
  /** Pages whose fetch failed: asked again only when their box is next seen. */
  readonly #failed = new Set<string>();
  #lastStored: string | null = null;
  /** The whole book's last preview and the model it was laid out from. */
  #previewed: { id: number; model: ExportModel } | null = null;
  /** The last model built and what it was built from (see `#inputs`). */
  #built: { model: ExportModel; from: string } | null = null;
  readonly #api: ExportCommands;
  readonly #collection: PreviewCollection;

  constructor(app: ExportApp, book: ExportBook, api: ExportCommands = coreApi, collection = new PreviewCollection()) {
    this.app = app;
    this.book = book;
    this.#api = api;
    this.#collection = collection;
    this.places = exportPlaces(book);
  }

  start(): void {
    const doc = this.book.editor?.doc;
    if (doc) {
      const stored = readExportSettings(doc);
      this.format = stored.format;
      this.chosenStyle = stored.style;
      this.titlePage = stored.titlePage;
      this.checked = this.#keptSelection(stored.selection);
    }
    this.author = savedAuthorName();
    this.cuts = savedAuthorCuts();
    void this.refresh();
  }

  /** The stored ids that still name a place; everything (null) when they name them all. */
  #keptSelection(selection: readonly string[] | null): string[] | null {
    if (selection === null) return null;
    const places = this.places.filter((r) => r.kind === 'place').map((r) => r.id);
    const wanted = new Set(selection);
    const kept = places.filter((id) => wanted.has(id));
    return kept.length === places.length ? null : kept;
  }

  /**
   * Ends the session: every answer still to come is ignored, and nothing it built or was
   * sent is held any longer, so that the collector gives a long book's models and pages
   * back once the dialog is gone.
   */
  stop(): void {
    this.#clearTimer();
    this.round += 1;
    this.#stopped = true;
    this.#collection.stop();
    for (const url of Object.values(this.svgs)) URL.revokeObjectURL(url);
    this.svgs = {};
    this.shown = null;
    this.previousId = null;
    this.visible.clear();
    this.requested.clear();
    this.#failed.clear();
    this.#dropModels();
  }

  #dropModels(): void {
    this.model = null;
    this.#previewed = null;
    this.#built = null;
  }

  stateOf(row: PlaceRow): CheckState {
    return placeState(row, this.checked);
  }

  toggle(row: PlaceRow): void {
    this.change({ checked: togglePlace(row, this.places, this.checked) });
  }

  change(changes: ExportChanges): void {
    if (changes.format !== undefined) this.format = changes.format;
    if (changes.chosenStyle !== undefined) this.chosenStyle = changes.chosenStyle;
    if (changes.titlePage !== undefined) this.titlePage = changes.titlePage;
    if (changes.checked !== undefined) this.checked = changes.checked;
    if (changes.author !== undefined) {
      this.author = changes.author;
      saveAuthorName(changes.author);
    }
    this.done = '';
    this.error = '';
    this.#store({ format: this.format, style: this.chosenStyle, titlePage: this.titlePage, selection: this.checked });
    this.#clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.refresh();
    }, refreshDelayMs);
  }

  /** Keeps the choices in the book; an unchanged value is not written again. */
  #store(value: StoredExportSettings): void {
    const doc = this.book.editor?.doc;
    const text = JSON.stringify(value);
    if (!doc || text === this.#lastStored) return;
    writeExportSettings(doc, value);
    this.#lastStored = text;
  }

  setCut(name: string, cut: number): void {
    this.cuts = saveAuthorCut(name, cut);
    this.change({});
  }

  buildModel(): ExportModel {
    const from = this.#inputs();
    const model = timed('velnor:export:model', () => buildExportModel(this.book, {
      style: this.style,
      titlePage: this.titlePage,
      author: this.author.trim(),
      surname: surnameOf(this.author, this.cuts),
      selection: this.checked,
      language: bookLanguage(this.book.regionTypes?.types, this.app.i18n.locale),
    }));
    this.#built = from === null ? null : { model, from };
    return model;
  }

  /**
   * What a model is built from: the book's version and title, the language and every
   * choice; null without a document. Cheap beside building the model of a long book.
   */
  #inputs(): string | null {
    const doc = this.book.editor?.doc;
    if (!doc) return null;
    return JSON.stringify([doc.frontiers(), this.book.title, this.app.i18n.locale, this.style, this.titlePage, this.author, this.cuts, this.checked]);
  }

  /**
   * The model to export: the last one built while nothing it is built from changed
   * since and no change waits for its refresh (the core then writes the preview's own
   * PDF without a second layout), else a new one.
   */
  #modelNow(): ExportModel {
    const built = this.#built;
    if (built && this.timer === null && built.from === this.#inputs()) return built.model;
    return this.buildModel();
  }

  async refresh(): Promise<void> {
    this.#clearTimer();
    const round = ++this.round;
    if (this.#stopped || this.nothing || this.net) return;
    const model = this.buildModel();
    this.model = model;
    if (!this.spec.paged) return;
    this.compiling = true;
    try {
      // With no pages on screen yet, a long book's opening comes first: its pages are
      // shown while the whole book is laid out, then give way to the whole book's.
      const opening = this.shown === null ? bookOpening(model) : null;
      if (opening) {
        const asked = clock();
        const info = await this.#api.exportPreview(opening.model);
        if (round !== this.round) return;
        measureSince('velnor:export:opening', asked);
        const shared = opening.sharedPages(info.pages);
        if (shared > 0) this.#show(info.id, shared, model);
      }
      const asked = clock();
      const info = await this.#api.exportPreview(model);
      if (round !== this.round) return;
      measureSince('velnor:export:layout', asked);
      this.#previewed = { id: info.id, model };
      this.#show(info.id, info.pages, model);
    } catch (failure) {
      if (round === this.round) this.error = errorText(failure);
    } finally {
      if (round === this.round) this.compiling = false;
    }
  }

  /** Shows `count` pages of preview `id`, the one shown until now kept for the pages still to come. */
  #show(id: number, count: number, model: ExportModel): void {
    // Pages first appear at the top of the preview: the first one is on screen before
    // its box is drawn and can say so, so it is asked for at once.
    if (this.shown === null) this.visible.add(0);
    this.previousId = this.shown?.id ?? null;
    const style = model.settings.style;
    this.shown = { id, count, style, ratio: style === 'book' ? pageRatios.book : pageRatios[model.settings.pageSize] };
    this.#prune();
    this.requested.clear();
    this.#failed.clear();
    this.error = '';
    this.fetchVisible();
  }

  /** Drops (and releases) every page image of neither the shown preview nor the one before. */
  #prune(): void {
    const keep = new Set([this.shown?.id, this.previousId]);
    const next: Record<string, string> = {};
    for (const [key, url] of Object.entries(this.svgs)) {
      if (keep.has(idOfKey(key))) next[key] = url;
      else URL.revokeObjectURL(url);
    }
    this.svgs = next;
  }

  /** A page box came into view (within the margin) or left it. */
  see(index: number, visible: boolean): void {
    if (!visible) {
      this.visible.delete(index);
      return;
    }
    this.visible.add(index);
    if (this.shown) this.#failed.delete(pageKey(this.shown.id, index));
    this.fetchVisible();
  }

  /**
   * Asks for the visible pages not yet asked for, top first and one at a time: the
   * web view draws each page image as it comes, so the first page shows without
   * waiting for the others.
   */
  fetchVisible(): void {
    const shown = this.shown;
    if (!shown || this.#stopped || this.#fetching) return;
    const index = [...this.visible]
      .sort((a, b) => a - b)
      .find((i) => i < shown.count && !this.requested.has(pageKey(shown.id, i)) && !this.#failed.has(pageKey(shown.id, i)));
    if (index === undefined) return;
    const key = pageKey(shown.id, index);
    this.requested.add(key);
    this.#fetching = true;
    const asked = clock();
    const next = () => {
      this.#fetching = false;
      this.fetchVisible();
    };
    this.#api.exportPageSvg(shown.id, index).then(
      (svg) => {
        measureSince('velnor:export:page', asked);
        this.#keepPage(key, svg);
        next();
      },
      // Asked again when its box is next seen: "out of date" after a newer layout, for one.
      () => {
        this.requested.delete(key);
        this.#failed.add(key);
        next();
      },
    );
  }

  #keepPage(key: string, svg: string): void {
    const id = idOfKey(key);
    if (this.#stopped || this.svgs[key] !== undefined || (id !== this.shown?.id && id !== this.previousId)) return;
    // Each page is an image of its own: pages of one layout reuse glyph ids, so markup
    // inlined side by side would draw another page's glyphs.
    const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
    this.svgs = { ...this.svgs, [key]: url };
    const previewed = this.#previewed;
    if (previewed?.id === id) this.#collection.shown(id, previewed.model.words);
  }

  /** The image of a page: the shown preview's, else the same page of the one before, else null. */
  svg(index: number): string | null {
    const shown = this.shown;
    if (!shown) return null;
    return this.svgs[pageKey(shown.id, index)] ?? (this.previousId === null ? undefined : this.svgs[pageKey(this.previousId, index)]) ?? null;
  }

  /** The Markdown preview's text: its beginning when it is long. */
  markdown(text: string): string {
    return text.length > markdownPreviewLength ? cutOnCharacter(text, markdownPreviewLength) + '…' : text;
  }

  summary(): ExportSummary {
    const editor = this.book.editor;
    const words = this.net ? (editor ? editorWordCount(editor) : 0) : (this.model?.words ?? 0);
    if (this.spec.paged && !this.compiling && this.shown) return { words, pages: this.shown.count, real: true };
    const pages = Math.ceil(words / wordsPerPage[this.style]) + (this.titlePage ? 1 : 0);
    return { words, pages, real: false };
  }

  /** Sends the clean copy of the open book; the book itself is not touched. */
  async exportNet(): Promise<ExportedFile> {
    const editor = this.book.editor;
    if (!editor) throw new Error('the book is not open');
    const copy = netCopy({ snapshot: editor.doc.export({ mode: 'snapshot' }), manifest: this.book.manifest(), suffix: t.export.net.suffix });
    return this.#api.exportNet(copy.manifest, copy.snapshot);
  }

  async exportNow(): Promise<void> {
    if (this.exporting || this.nothing) return;
    this.exporting = true;
    this.done = '';
    this.error = '';
    try {
      let file: ExportedFile;
      if (this.net) {
        file = await this.exportNet();
      } else {
        const model = this.#modelNow();
        this.model = model;
        const format = this.format as FileFormat;
        const previewed = this.#previewed;
        file =
          format === 'pdf' && previewed?.model === model
            ? await this.#previewPdf(previewed.id, model)
            : await this.#api.exportFile(model, format, format === 'md' ? modelToMarkdown(model) : undefined);
      }
      this.done = fileName(file.path);
    } catch (failure) {
      this.error = errorText(failure);
    } finally {
      this.exporting = false;
      // Closed while the file was written: its model goes too.
      if (this.#stopped) this.#dropModels();
    }
  }

  /**
   * The PDF of the preview laid out from `model`, by its id: a long book's model is not
   * sent again. Should the core keep a later preview by then, the model goes after all.
   */
  async #previewPdf(id: number, model: ExportModel): Promise<ExportedFile> {
    try {
      return await this.#api.exportPreviewPdf(id);
    } catch (failure) {
      if (errorText(failure) !== `bad request: preview ${id} is out of date`) throw failure;
      return this.#api.exportFile(model, 'pdf');
    }
  }

  #clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
