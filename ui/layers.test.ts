// Imports in the interface run downwards only: `ui/lib` is the floor and imports no
// other folder of `ui/`; the editor framework imports only the floor; `ui/app` is the
// top, and below it only a type import of the root may name it. Inside the framework,
// `editor/core` is the floor: it imports no other folder of it but the leaves
// `reactive`, `pulse` and `text/` (types excepted: a hook may name what it is handed);
// its tests may assemble a whole editor. The areas of one floor (library, import,
// export, assistant) import none of each other, and only `ui/lib` calls the bridge's
// `invoke`. A failure names the line.
import { readdirSync, readFileSync } from 'node:fs';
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
  if (imp.target === 'app' && from !== 'index') {
    const rootType = imp.typeOnly && /^\{\s*AppRoot\s*\}$/.test(imp.names.trim());
    if (!rootType) return 'below ui/app only `import type { AppRoot }` may name ui/app';
  }
  return null;
}

describe('the layers of the interface', () => {
  it.each([
    ['lib/core.ts', "import { t } from '../structure/stats';", true],
    ['lib/core.ts', "import { x } from './framing';", false],
    ['editor/a.ts', "import { x } from '../lib/report';", false],
    ['editor/a.ts', "import { x } from '../structure/x';", true],
    ['editor/a/b.ts', "import type { AppRoot } from '../../app/app-root.svelte';", true],
    ['library/a.ts', "import type { AppRoot } from '../app/app-root.svelte';", false],
    ['library/a.ts', "import { AppRoot } from '../app/app-root.svelte';", true],
    ['library/a.ts', "import type { AppSettings } from '../app/settings.svelte';", true],
    ['index/main.ts', "import { boot } from '../app/boot';", false],
    ['app/boot.ts', "import { x } from '../library/x';", false],
    ['structure/a.ts', "export { y } from '../app/settings.svelte';", true],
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
    ['assistant/places.ts', "import { buildExportModel } from '../book/export-model';", false],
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
