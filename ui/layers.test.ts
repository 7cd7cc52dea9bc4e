// Imports in the interface run downwards only: `ui/lib` is the floor and imports no
// other folder of `ui/`; the editor framework imports only the floor; above it the
// structure, the book and how the areas read a book (`ui/reading`), each on the ones
// below; `ui/app` is the top, and nothing below it names it, types included (a view is
// handed the root typed as the narrow owner of what it uses). Inside the framework,
// `editor/core` is the floor: it imports no other folder of it but the leaves
// `reactive`, `pulse` and `text/` (types excepted: a hook may name what it is handed);
// its tests may assemble a whole editor. The areas of one floor (library, import,
// export, assistant) import none of each other, and only `ui/lib` calls the bridge's
// `invoke`. No import circle inside `ui/editor`, type imports included. A failure names
// the line.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const uiRoot = import.meta.dirname;

/** Every source file under `ui/`, as a path relative to `ui/`. */
function sources(dir = uiRoot): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules') found.push(...sources(path));
    } else if (/\.(ts|svelte)$/.test(entry.name)) {
      found.push(relative(uiRoot, path));
    }
  }
  return found;
}

export interface ImportLine {
  file: string; // relative to ui/
  line: number;
  text: string;
  target: string; // the imported folder of ui/ ('lib', 'app', …), or '' outside ui/
  path: string; // the imported module relative to ui/ ('editor/core/uids', …)
  typeOnly: boolean;
  names: string;
}

const importPattern = /^\s*(import|export)\s+(type\s+)?([^'"]*?)\s*from\s*['"](\.{1,2}\/[^'"]+)['"]|^\s*import\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/;
/** A part loaded when first used, anywhere in a line: `import('../x')`. */
const dynamicPattern = /(?:^|[^\w.])import\s*\(\s*['"](\.{1,2}\/[^'"]+)['"]/g;

/** An import or export whose braces open on this line and close on a later one. */
const openBraces = /^\s*(import|export)\s+(type\s+)?\{[^}]*$/;

/** The relative imports of one file's text, each with the top folder of `ui/` it reaches. */
export function importsOf(file: string, text: string): ImportLine[] {
  const lines: ImportLine[] = [];
  const source = text.split('\n');
  for (let index = 0; index < source.length; index++) {
    let raw = source[index];
    // A statement over several lines is read as one, named by its first line.
    if (openBraces.test(raw)) {
      for (let next = index + 1; next < source.length && !/\bfrom\s*['"]/.test(raw); next++) raw += ' ' + source[next].trim();
    }
    const reach = (spec: string, typeOnly: boolean, names: string) => {
      const reached = relative(uiRoot, resolve(uiRoot, dirname(file), spec));
      const target = reached.startsWith('..') ? '' : reached.split('/')[0];
      lines.push({ file, line: index + 1, text: raw.trim(), target, path: reached, typeOnly, names });
    };
    const match = importPattern.exec(raw);
    if (match) {
      reach(match[4] ?? match[5], Boolean(match[2]), match[3] ?? '');
      continue;
    }
    // `typeof import('…')` names a module's types only.
    for (const found of raw.matchAll(dynamicPattern)) reach(found[1], /typeof\s*$/.test(raw.slice(0, found.index)), '');
  }
  return lines;
}

/** Every import of every source file that `rule` refuses, named by file and line. */
function faultsInTree(rule: (imp: ImportLine) => string | null): string[] {
  const faults: string[] = [];
  for (const file of sources()) {
    for (const imp of importsOf(file, readFileSync(join(uiRoot, file), 'utf8'))) {
      const fault = rule(imp);
      if (fault) faults.push(`ui/${imp.file}:${imp.line}: ${imp.text} (${fault})`);
    }
  }
  return faults;
}

/** The leaves of the editor framework its core may import. */
const coreLeaves = /^editor\/(reactive|pulse|text\/[^/]+)$/;

/**
 * The floors of the interface from the bottom; the areas of one floor share it. Between
 * the framework and the areas sit the structure, the book, and how the areas read a book.
 */
const floors: readonly (readonly string[])[] = [['lib'], ['editor'], ['structure'], ['book'], ['reading'], ['library', 'import', 'export', 'assistant'], ['app'], ['index']];
const floorNames = floors.map((floor) => floor.map((area) => `ui/${area}`).join(', ')).join(' < ');

/** The floor of a folder of `ui/`, counted from the bottom; undefined for a folder on none. */
function floorOf(area: string): number | undefined {
  const floor = floors.findIndex((areas) => areas.includes(area));
  return floor < 0 ? undefined : floor;
}

/** Why an import breaks the layers, or null when it is allowed. */
export function layerFault(imp: ImportLine): string | null {
  const from = imp.file.split('/')[0];
  if (imp.file.endsWith('layers.test.ts') || !imp.target) return null;
  if (imp.file.startsWith('editor/core/') && !imp.file.endsWith('.test.ts') && !imp.typeOnly) {
    const inside = imp.path.startsWith('editor/') && !imp.path.startsWith('editor/core/');
    if (inside && !coreLeaves.test(imp.path)) return 'editor/core imports only its leaves (reactive, pulse, text/) of the framework, types excepted';
  }
  if (imp.target === from) return null;
  if (from === 'lib') return 'ui/lib imports nothing of another folder of ui/';
  if (from === 'editor' && imp.target !== 'lib') return 'ui/editor imports only ui/lib';
  if (imp.target === 'app' && from !== 'index') return 'below ui/app nothing names ui/app, types included: a view takes the narrow owner its models take';
  const [fromFloor, targetFloor] = [floorOf(from), floorOf(imp.target)];
  if (fromFloor !== undefined && targetFloor !== undefined && targetFloor > fromFloor) return `ui/${from} imports only the floors below it (${floorNames}), types included`;
  return null;
}

describe('the layers of the interface', () => {
  it.each([
    ['lib/core.ts', "import { t } from '../structure/stats';", true],
    ['lib/core.ts', "import { x } from './framing';", false],
    ['editor/a.ts', "import { x } from '../lib/report';", false],
    ['editor/a.ts', "import { x } from '../structure/x';", true],
    ['editor/a/b.ts', "import type { AppRoot } from '../../app/app-root.svelte';", true],
    ['library/a.ts', "import type { AppRoot } from '../app/app-root.svelte';", true],
    ['library/LibraryWindow.svelte', "  import type { LibraryWindowApp } from './library-window.svelte';", false],
    ['library/a.ts', "import { AppRoot } from '../app/app-root.svelte';", true],
    ['library/a.ts', "import type { AppSettings } from '../app/settings.svelte';", true],
    ['index/main.ts', "import { boot } from '../app/boot';", false],
    ['app/boot.ts', "import { x } from '../library/x';", false],
    ['structure/a.ts', "export { y } from '../app/settings.svelte';", true],
    ['structure/a.ts', "import type { OpenBook } from '../book/open-book.svelte';", true],
    ['book/BookView.svelte', "  import type { IslandApp } from '../structure/views-app';", false],
    ['book/a.ts', "import { buildExportModel } from '../reading/export-model';", true],
    ['reading/export-model.ts', "import { kindOfLevel } from '../book/gestures/levels';", false],
    ['reading/a.ts', "import type { ExportApp } from '../export/session.svelte';", true],
    ['export/session.svelte.ts', "import { modelToMarkdown } from '../reading/markdown';", false],
    ['book/a.ts', "const part = () => loadPart('x', () => import('../library/x'));", true],
    ['editor/core/editor.ts', "import { UidIndex } from './uids';", false],
    ['editor/core/editor.ts', "import { Observable } from '../reactive';", false],
    ['editor/core/editor.ts', "import { plainText } from '../text/clipboard';", false],
    ['editor/core/editor.ts', "import { report } from '../../lib/report';", false],
    ['editor/core/editor.ts', "import type { EditorBlock } from '../blocks/block';", false],
    ['editor/core/editor.ts', "import type * as input from '../input/handlers';", false],
    ['editor/core/editor.ts', "import { EditorBlock } from '../blocks/block';", true],
    ['editor/core/editor.ts', "import * as drag from '../dnd/drag';", true],
    ['editor/core/editor.ts', "import { type DropTarget } from '../clipboard/insert';", true],
    ['editor/core/editor.ts', "export { moveBlocks } from '../dnd/move-blocks';", true],
    ['editor/core/editor.ts', "import { Editor } from '../editor';", true],
    ['editor/core/editor.ts', "import('../clipboard/clipboard');", true],
    ['editor/core/editor.test.ts', "import { Editor } from '../editor';", false],
    ['editor/input/handlers.ts', "import { BREAK } from '../core/editor';", false],
    ['editor/a.ts', "const part = () => loadPart('x', () => import('../structure/x'));", true],
    ['library/a.ts', "const part = () => loadPart('x', () => import('./x'));", false],
  ])('%s: %s breaks a layer: %s', (file, text, faulty) => {
    const [imp] = importsOf(file, text);
    expect(imp).toBeDefined();
    expect(layerFault(imp) !== null).toBe(faulty);
  });

  it('reads a statement over several lines as one, named by its first line', () => {
    const text = "const a = 1;\nimport {\n  UidIndex,\n  uidOf,\n} from '../blocks/uids';\nimport type {\n  Editor,\n} from './editor';";
    const found = importsOf('editor/core/x.ts', text);
    expect(found.map((i) => [i.line, i.path, i.typeOnly])).toEqual([
      [2, 'editor/blocks/uids', false],
      [6, 'editor/core/editor', true],
    ]);
    expect(layerFault(found[0])).not.toBeNull();
  });

  it('holds in every source file', () => {
    expect(faultsInTree(layerFault)).toEqual([]);
  });
});

/** The areas on one floor, above the book and below the application. */
const siblingAreas = ['library', 'import', 'export', 'assistant'];

/**
 * Why an import joins two sibling areas, or null. Types count: a type shared is a model
 * shared, and belongs a floor lower. A test may assemble several areas, as a writer's
 * path through them does.
 */
export function siblingFault(imp: ImportLine): string | null {
  const from = imp.file.split('/')[0];
  if (imp.file.endsWith('.test.ts') || from === imp.target) return null;
  if (!siblingAreas.includes(from) || !siblingAreas.includes(imp.target)) return null;
  const others = siblingAreas.filter((area) => area !== from).map((area) => `ui/${area}`);
  return `ui/${from} imports none of ${others.join(', ')}: what they share belongs a floor lower`;
}

describe('the sibling areas', () => {
  it.each([
    ['import/preview-book.ts', "import { newManifest } from '../library/app-data';", true],
    ['export/net-copy.ts', "import { blocksInOrder } from '../library/app-data';", true],
    ['assistant/tools.ts', "import type { ReadableBook } from '../library/readable-book';", true],
    ['assistant/testing/book.ts', "import type { ReadableBook } from '../../library/readable-book';", true],
    ['import/review/ImportReviewHead.svelte', "  import AuthorNameField from '../../export/AuthorNameField.svelte';", true],
    ['assistant/service.svelte.ts', "type T = typeof import('../library/readable-book');", true],
    ['library/library.svelte.ts', "const parts = () => loadPart('editor', () => import('../import/preview-book'));", true],
    ['library/first-opening.test.ts', "import { PreviewBook } from '../import/preview-book';", false],
    ['assistant/places.ts', "import { buildExportModel } from '../reading/export-model';", false],
    ['import/review/import-review.svelte.ts', "import { savedAuthorName } from '../../structure/author-names';", false],
    ['export/session.svelte.ts', "import { t } from '../lib/i18n/lookup';", false],
    ['app/screens.svelte.ts', "import ExportDialog from '../export/ExportDialog.svelte';", false],
    ['import/flow/read-import.ts', "import { readDocx } from '../docx/read-docx';", false],
  ])('%s: %s joins two sibling areas: %s', (file, text, faulty) => {
    const [imp] = importsOf(file, text);
    expect(imp).toBeDefined();
    expect(siblingFault(imp) !== null).toBe(faulty);
  });

  it('holds in every source file', () => {
    expect(faultsInTree(siblingFault)).toEqual([]);
  });
});

/** What of the bridge may be imported outside `ui/lib`: whether the shell is there, and its types. */
const bridgeNamesOutside = new Set(['inFramework', 'NO_SHELL']);

const invokeOnlyInLib = "the bridge's invoke is called only in ui/lib: call the command client (lib/core.ts) or the framework's calls (lib/framework.ts)";

/**
 * Why an import reaches the page bridge's `invoke` outside `ui/lib`, or null: every call
 * of the core goes through the command client or the framework's calls, which know each
 * command's arguments and answer. The bridge object itself, a namespace or a loaded
 * module reaches `invoke` too.
 */
export function invokeFault(imp: ImportLine): string | null {
  if (imp.path !== 'lib/bridge' || imp.file.startsWith('lib/') || imp.typeOnly) return null;
  const braces = /^\{([^}]*)\}$/.exec(imp.names.trim());
  const names = braces?.[1].split(',').map((n) => n.trim()).filter(Boolean) ?? [];
  const harmless = braces !== null && names.every((n) => n.startsWith('type ') || bridgeNamesOutside.has(n.split(/\s+as\s+/)[0]));
  return harmless ? null : invokeOnlyInLib;
}

/**
 * The lines of a file outside `ui/lib` that read the shell's bridge object from the
 * window, by number. Tests and testing pages stand in for the shell, and may.
 */
export function shellReads(file: string, text: string): number[] {
  if (file.startsWith('lib/') || file.endsWith('.test.ts') || file.split('/').includes('testing')) return [];
  return text.split('\n').flatMap((line, index) => (/__VELNOR__/.test(line) ? [index + 1] : []));
}

describe("the bridge's invoke, only in ui/lib", () => {
  it.each([
    ['import/flow/read-import.ts', "import { invoke } from '../../lib/bridge';", true],
    ['app/WindowControls.svelte', "  import { invoke, inFramework } from '../lib/bridge';", true],
    ['app/a.ts', "import { invoke as call } from '../lib/bridge';", true],
    ['app/a.ts', "import { bridge } from '../lib/bridge';", true],
    ['app/a.ts', "import * as shell from '../lib/bridge';", true],
    ['app/a.ts', "export { invoke } from '../lib/bridge';", true],
    ['app/a.ts', "const shell = await import('../lib/bridge');", true],
    ['app/updater.svelte.ts', "import { inFramework } from '../lib/bridge';", false],
    ['book/a.ts', "import { inFramework, NO_SHELL, type InvokeArgs } from '../lib/bridge';", false],
    ['book/a.ts', "import type { Bridge } from '../lib/bridge';", false],
    ['lib/framework.ts', "import { bridge, invoke } from './bridge';", false],
    ['import/flow/read-import.ts', "import { coreApi } from '../../lib/core';", false],
  ])('%s: %s reaches invoke outside ui/lib: %s', (file, text, faulty) => {
    const [imp] = importsOf(file, text);
    expect(imp).toBeDefined();
    expect(invokeFault(imp) !== null).toBe(faulty);
  });

  it.each([
    ['app/a.ts', 'const answer = window.__VELNOR__?.invoke("book_open", {});', [1]],
    ['lib/bridge.ts', 'return window.__VELNOR__ ?? null;', []],
    ['import/testing/shell-page.ts', "Object.defineProperty(window, '__VELNOR__', {", []],
    ['index/guard.engine.test.ts', "Object.defineProperty(window, '__VELNOR__', {", []],
  ])('%s: %s reads the shell from the window at lines %j', (file, text, lines) => {
    expect(shellReads(file, `const a = 1;\n${text}`)).toEqual(lines.map((n) => n + 1));
  });

  it('holds in every source file', () => {
    const faults = faultsInTree(invokeFault);
    for (const file of sources()) {
      for (const line of shellReads(file, readFileSync(join(uiRoot, file), 'utf8'))) faults.push(`ui/${file}:${line}: reads window.__VELNOR__ (${invokeOnlyInLib})`);
    }
    expect(faults).toEqual([]);
  });
});

// Outside the framework the editor is imported through its front door, `editor/index.ts`;
// where the editor must not load, through `editor/document.ts` (the threads) or
// `editor/start-up.ts` (the page's start-up, its word counter): its inner modules are its own to
// rearrange. Its stylesheet is imported as it is. A test (a `.test.ts` file, a `testing/` folder, the suites and benchmarks beside
// `ui/`) may also use `editor/testing/`.
const editorDoors = new Set(['editor', 'editor/index', 'editor/document', 'editor/start-up']);

/** Whether a file (relative to `ui/`) is a test or serves tests only. */
function isTestCode(file: string): boolean {
  return file.endsWith('.test.ts') || file.split('/').includes('testing') || file.startsWith('..');
}

/** Why an import reaches into the editor past its front door, or null when it does not. */
export function editorDoorFault(imp: ImportLine): string | null {
  if (imp.target !== 'editor' || imp.file.startsWith('editor/')) return null;
  if (editorDoors.has(imp.path) || /^editor\/styles\/[^/]+\.css$/.test(imp.path)) return null;
  if (isTestCode(imp.file) && (imp.path === 'editor/testing' || imp.path.startsWith('editor/testing/'))) return null;
  return isTestCode(imp.file)
    ? 'a test imports the editor through ui/editor/index.ts or ui/editor/testing/'
    : 'outside ui/editor the editor is imported through ui/editor/index.ts (document.ts or start-up.ts where it must not load)';
}

/** The modules `entry` loads, following its value imports (a type import loads nothing). */
function loadedBy(entry: string): Set<string> {
  const seen = new Set<string>();
  const todo = [entry];
  while (todo.length) {
    const path = todo.pop()!;
    if (seen.has(path)) continue;
    seen.add(path);
    const file = [`${path}.ts`, `${path}/index.ts`].find((f) => existsSync(join(uiRoot, f)));
    if (!file) continue;
    for (const imp of importsOf(file, readFileSync(join(uiRoot, file), 'utf8'))) if (!imp.typeOnly && imp.target) todo.push(imp.path.replace(/\.ts$/, ''));
  }
  return seen;
}

describe('the front door of the editor', () => {
  it.each([
    ['library/a.ts', "import { Editor } from '../editor';", false],
    ['library/a.ts', "import type { Editor } from '../editor/index';", false],
    ['library/a-worker.ts', "import { markTextStyles } from '../editor/document';", false],
    ['import/flow/a.ts', "import { countWordsInText } from '../../editor/start-up';", false],
    ['import/flow/a.ts', "import { countWordsInText } from '../../editor/word-count';", true],
    ['book/View.svelte', "import '../editor/styles/kelto.css';", false],
    ['library/a.ts', "import type { Editor } from '../editor/core/editor';", true],
    ['library/a.ts', "import { UidIndex } from '../editor/core/uids';", true],
    ['structure/a.ts', "export { isRegion } from '../editor/regions/region-block';", true],
    ['structure/a.ts', "const parts = () => loadPart('x', () => import('../editor/presets'));", true],
    ['library/a.ts', "import { build } from '../editor/testing';", true],
    ['library/a.test.ts', "import { build, outline } from '../editor/testing';", false],
    ['book/testing/book.ts', "import { openHarness } from '../../editor/testing/engine';", false],
    ['library/a.test.ts', "import { TOP } from '../editor/core/block-index';", true],
    ['../tests/e2e/books.ts', "import { build } from '../../ui/editor/testing';", false],
    ['../bench/open/page.ts', "import { EditorRoot } from '../../ui/editor/root';", true],
    ['editor/blocks/a.ts', "import { TOP } from '../core/block-index';", false],
  ])('%s: %s passes the door: %s', (file, text, faulty) => {
    const [imp] = importsOf(file, text);
    expect(imp).toBeDefined();
    expect(editorDoorFault(imp) !== null).toBe(faulty);
  });

  it('holds in every source file, the suites and the benchmarks', () => {
    const faults: string[] = [];
    for (const file of [...sources(), ...sources(resolve(uiRoot, '../tests')), ...sources(resolve(uiRoot, '../bench'))]) {
      for (const imp of importsOf(file, readFileSync(join(uiRoot, file), 'utf8'))) {
        const fault = editorDoorFault(imp);
        if (fault) faults.push(`ui/${imp.file}:${imp.line}: ${imp.text} (${fault})`);
      }
    }
    expect(faults).toEqual([]);
  });

  it('keeps document.ts free of what the editor loads: no block, view, extension or feature', () => {
    const heavy = /^editor\/(blocks|render|surface|input|clipboard|dnd|media|lists|assets|commands|formats)\/|^editor\/(root|presets|editor|extension)$|^editor\/core\/(block|extension|command-confirm)$|^editor\/regions\/(?!fields-map$)|^editor\/rich\/(?!mark-styles$)/;
    expect([...loadedBy('editor/document')].filter((path) => heavy.test(path))).toEqual([]);
  });
});

// The editor's document is committed in one place, the core's commit file: the writer's
// changes as undo steps, a change that is no writing through `commitSilently`, which first
// commits what the writer left pending (swept into a silent commit, it could no longer be
// undone). Elsewhere a `.commit(` on a document (`doc`, `….doc`, `…Doc`) is one of the
// other documents named here, each committed where it is made. Tests and their fixtures
// set their documents up as they need.
const commitFile = 'editor/core/commit.ts';

/** The other documents: by file, the receiver of each `.commit(` and what that document is. */
const otherDocuments: Record<string, Record<string, string>> = {
  'editor/core/warm-up.ts': { doc: 'a document of its own whose commits decode the engine’s code ahead of the writer' },
  'structure/journal.ts': { 'this.doc': 'the writing journal of a book' },
  'book/app-data.ts': { doc: 'a book’s document migrated, healed or created before an editor takes it' },
  'book/save-take.ts': { copy: 'the clean copy a save writes without the entries it retires' },
  'library/engine-warmup-work.ts': { doc: 'the warm-up’s generated book', typing: 'the warm-up’s typing document' },
  'export/net-copy.ts': { doc: 'the clean copy an export reads' },
  'import/content/import-doc.ts': { doc: 'an import’s preview document' },
};

const commitCall = /([\w$.!?#\])]+)\.commit\(/g;
const documentLike = /(^|\.)doc!?$|Doc!?$/;

/** The commits of a document in one source file that break the rule, as "line: text". */
export function commitFaults(file: string, text: string): string[] {
  if (file === commitFile || isTestCode(file)) return [];
  const allowed = otherDocuments[file] ?? {};
  const faults: string[] = [];
  text.split('\n').forEach((line, index) => {
    const code = line.trim();
    if (code.startsWith('//') || code.startsWith('*')) return;
    for (const [, receiver] of line.matchAll(commitCall)) {
      if (receiver in allowed || !documentLike.test(receiver)) continue;
      faults.push(`${index + 1}: ${code}`);
    }
  });
  return faults;
}

describe('the one commit path of the editor’s document', () => {
  it.each([
    ['structure/goals.ts', 'engine.doc.commit({ origin: goalOrigin });', true],
    ['structure/app-data.ts', '  doc.commit({ origin });', true],
    ['editor/blocks/paragraph.ts', "editor.doc.commit({ origin: 'kelto:silent:init' });", true],
    ['book/a.ts', 'this.editor.doc.commit();', true],
    ['book/a.ts', 'bookDoc.commit();', true],
    ['book/a.ts', 'await editor.commit();', false],
    ['book/a.ts', 'void this.editor.commit({ origin });', false],
    ['book/a.ts', 'editor.commitSilently(() => map.set(key, value), origin);', false],
    ['book/a.ts', '// a `doc.commit()` would sweep the pending edit in', false],
    ['editor/core/commit.ts', 'editor.doc.commit(options);', false],
    ['structure/journal.ts', 'this.doc.commit();', false],
    ['structure/journal.ts', 'editor.doc.commit();', true],
    ['book/save-take.ts', "copy.commit({ origin: 'kelto:silent:files' });", false],
    ['book/save-take.ts', "editor.doc.commit({ origin: 'kelto:silent:files' });", true],
    ['book/a.test.ts', "editor.doc.commit({ origin: 'kelto:silent:setup' });", false],
    ['structure/testing/book-editor.ts', "editor.doc.commit({ origin: 'kelto:silent:setup' });", false],
  ])('%s: %s breaks the commit path: %s', (file, text, faulty) => {
    expect(commitFaults(file, text).length > 0).toBe(faulty);
  });

  it('holds in every source file', () => {
    const faults = sources().flatMap((file) => commitFaults(file, readFileSync(join(uiRoot, file), 'utf8')).map((fault) => `ui/${file}:${fault}`));
    expect(faults).toEqual([]);
  });

  it('names only documents that are still committed where it says', () => {
    const stale: string[] = [];
    for (const [file, receivers] of Object.entries(otherDocuments)) {
      const text = existsSync(join(uiRoot, file)) ? readFileSync(join(uiRoot, file), 'utf8') : '';
      for (const receiver of Object.keys(receivers)) if (!text.includes(`${receiver}.commit(`)) stale.push(`ui/${file}: ${receiver}`);
    }
    expect(stale).toEqual([]);
  });
});

// Inside the editor framework no module reaches itself again through its imports, type
// imports included: what the core makes and speaks of is the core's own, and what sits
// above it reaches it without being named back. Nothing below the class `Editor` names
// it: the base block holds its editor by the face it uses (`BlockEditor`), the mirror,
// the selection and the history by `EditorFace`, and the extension contract (commands,
// hooks, input rules, extensions, their registries, install, the commit, the imports,
// the uids) by `ExtensionEditor`, so a part of the core naming `Editor` is a fault like
// any other circle. Tests and `testing/` assemble whole editors and are left out.

/** The file of `files` an imported path names, if it is one of them. */
function fileOf(path: string, files: ReadonlySet<string>): string | undefined {
  return [path, `${path}.ts`, `${path}.svelte.ts`, `${path}/index.ts`].find((f) => files.has(f));
}

/** The circles of an import graph (file relative to `ui/` → its imports), each as its files. */
function circlesOf(imports: Map<string, ImportLine[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const files = new Set(imports.keys());
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const imp of imports.get(file)!) {
      const next = fileOf(imp.path, files);
      if (!next || next === file) continue;
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) low.set(file, Math.min(low.get(file)!, index.get(next)!));
    }
    if (low.get(file) !== index.get(file)) return;
    const circle: string[] = [];
    let top: string;
    do {
      top = stack.pop()!;
      onStack.delete(top);
      circle.push(top);
    } while (top !== file);
    if (circle.length > 1) circles.push(circle.reverse());
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return circles;
}

/** One fault for a circle: the import line of each of its files that reaches another of it. */
function circleFault(circle: string[], imports: Map<string, ImportLine[]>): string {
  const members = new Set(circle);
  const lines = circle.map((file) => {
    const imp = imports.get(file)!.find((i) => fileOf(i.path, members) !== undefined)!;
    return `ui/${file}:${imp.line}: ${imp.text}`;
  });
  return `a circle of ${circle.length} files, each reaching another by: ${lines.join('; ')}`;
}

/** The import circles of the framework's files (a table of path relative to `ui/` and text), one fault each. */
export function editorCircleFaults(texts: Record<string, string>): string[] {
  const all = new Map<string, ImportLine[]>();
  for (const [file, text] of Object.entries(texts)) {
    if (file.startsWith('editor/') && !isTestCode(file)) all.set(file, importsOf(file, text));
  }
  return circlesOf(all).map((circle) => circleFault(circle, all));
}

describe('no import circle inside the editor framework', () => {
  // A small framework: the core with its parts and the contract's face of the editor, a
  // block class and two features over them.
  const floor: Record<string, string> = {
    'editor/core/editor.ts': "import { commitChanges } from './commit';\nimport type { ExtensionEditor } from './contract';\nimport type { EditorBlock } from './block';",
    'editor/core/contract.ts': "import type { EditorBlock } from './block';",
    'editor/core/commit.ts': "import type { ExtensionEditor } from './contract';\nimport type { EditorBlock } from './block';",
    'editor/core/block.ts': "import { Observable } from '../reactive';",
    'editor/reactive.ts': 'export class Observable {}',
    'editor/blocks/container.ts': "import { EditorBlock } from '../core/block';\nimport type { Editor } from '../core/editor';",
    'editor/input/handlers.ts': "import { deleteRange } from './range-delete';\nimport type { Editor } from '../core/editor';",
    'editor/input/range-delete.ts': "import type { EditorBlock } from '../core/block';",
    'editor/clipboard/insert.ts': "import type { Editor } from '../core/editor';\nimport { deleteRange } from '../input/range-delete';",
  };
  const planted = (changes: Record<string, string>) => editorCircleFaults({ ...floor, ...changes });

  it('finds none in a framework whose imports run down, the core naming the contract’s face of its editor', () => {
    expect(planted({})).toEqual([]);
  });

  it.each([
    ['the core names a feature’s type', { 'editor/core/editor.ts': "import { commitChanges } from './commit';\nimport type { DropTarget } from '../clipboard/insert';" }, ['core/editor.ts', 'clipboard/insert.ts']],
    ['a block class imports a feature that imports it', { 'editor/blocks/container.ts': "import { rangeInput } from '../input/handlers';", 'editor/input/range-delete.ts': "import { wrapOrphan } from '../blocks/container';" }, ['blocks/container.ts', 'input/handlers.ts', 'input/range-delete.ts']],
    ['two modules name each other’s types', { 'editor/input/handlers.ts': "import type { DeleteOptions } from './range-delete';", 'editor/input/range-delete.ts': "import type { Handler } from './handlers';" }, ['input/handlers.ts', 'input/range-delete.ts']],
    ['a module passes on what imports it', { 'editor/formats/rules.ts': "export { readMarkdownBlocks } from './markdown-reader';", 'editor/formats/markdown-reader.ts': "import {\n  rulesOf,\n} from './rules';" }, ['formats/rules.ts', 'formats/markdown-reader.ts']],
    ['a feature between the core and its part that names the editor', { 'editor/core/editor.ts': "import type { DropTarget } from '../clipboard/insert';", 'editor/clipboard/insert.ts': "import { commitChanges } from '../core/commit';", 'editor/core/commit.ts': "import type { Editor } from './editor';" }, ['core/editor.ts', 'clipboard/insert.ts', 'core/commit.ts']],
    ['a part of the core names the editor', { 'editor/core/commit.ts': "import type { Editor } from './editor';\nimport type { EditorBlock } from './block';" }, ['core/editor.ts', 'core/commit.ts']],
    ['the contract names the editor', { 'editor/core/contract.ts': "import type { Editor } from './editor';" }, ['core/editor.ts', 'core/contract.ts', 'core/commit.ts']],
    ['the base block names the editor', { 'editor/core/block.ts': "import type { Editor } from './editor';\nimport { Observable } from '../reactive';" }, ['core/editor.ts', 'core/block.ts']],
    ['two parts of the core import each other', { 'editor/core/commit.ts': "import { pointAt } from './selection';", 'editor/core/selection.ts': "import { commitChanges } from './commit';" }, ['core/commit.ts', 'core/selection.ts']],
  ])('finds the circle when %s', (_, changes, files) => {
    const faults = planted(changes);
    expect(faults).toHaveLength(1);
    for (const file of files) expect(faults[0]).toContain(`ui/editor/${file}:`);
  });

  it('leaves out tests and testing helpers, which assemble whole editors', () => {
    expect(planted({
      'editor/input/keys.test.ts': "import { press } from './keys-fixture';",
      'editor/input/keys-fixture.ts': "import type { KeyCase } from './keys.test';\nimport { deleteRange } from './range-delete';",
      'editor/testing/index.ts': "export { build } from './build';\nimport type { Editor } from '../core/editor';",
      'editor/testing/build.ts': "import { outline } from './index';",
    })).toEqual([]);
  });

  it('holds in every source file of the framework', () => {
    const texts = Object.fromEntries(sources().filter((file) => file.startsWith('editor/')).map((file) => [file, readFileSync(join(uiRoot, file), 'utf8')]));
    expect(editorCircleFaults(texts)).toEqual([]);
  });
});
