// Imports in the interface run downwards only: `ui/lib` is the floor and imports no
// other folder of `ui/`; the editor framework imports only the floor; `ui/app` is the
// top, and below it only a type import of the root may name it. Inside the framework,
// `editor/core` is the floor: it imports no other folder of it but the leaves
// `reactive`, `pulse` and `text/` (types excepted: a hook may name what it is handed);
// its tests may assemble a whole editor. A failure names the line.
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
    const faults: string[] = [];
    for (const file of sources()) {
      for (const imp of importsOf(file, readFileSync(join(uiRoot, file), 'utf8'))) {
        const fault = layerFault(imp);
        if (fault) faults.push(`ui/${imp.file}:${imp.line}: ${imp.text} (${fault})`);
      }
    }
    expect(faults).toEqual([]);
  });
});
