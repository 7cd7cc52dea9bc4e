// What the end-to-end suites share about books and homes: the library entry the core
// answers, small framed bodies, a book made from the page, and a HOME kept across starts.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll } from 'vitest';
import { frameBook } from '../../ui/lib/framing';
import type { VelnorApp } from './harness';

/** A book as the library commands answer it. */
export interface Entry {
  id: string;
  path: string;
  manifest: Record<string, unknown>;
  missing: boolean;
  tooNew: boolean;
}

export const bytes = (...values: number[]) => new Uint8Array(values);

/** A book made from the page, as the library window makes one. */
export const createBook = (app: VelnorApp, manifest: Record<string, unknown>, snapshot: Uint8Array) =>
  app.invoke<Entry>('book_create', frameBook(manifest, snapshot));

/**
 * The answer as JSON text made in the page: WebDriver does not keep key order when it
 * hands values over. A refusal comes back as "failed: " and the reason.
 */
export const answerText = (app: VelnorApp, command: string, args: unknown) =>
  app.driver.executeAsyncScript<string>(
    `const [command, args, done] = arguments;
     window.__VELNOR__.invoke(command, args).then((v) => done(JSON.stringify(v)), (e) => done('failed: ' + String(e)));`,
    command,
    args,
  );

/** A HOME for several starts of the application within one describe block, removed after it. */
export function sharedHome(name: string): string {
  const home = mkdtempSync(join(tmpdir(), `velnor-${name}-e2e-`));
  afterAll(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

/** Where the application under `home` keeps its data, before it is started there. */
export const dataFolderIn = (home: string) => join(home, '.local', 'share', 'app.velnor.Velnor');
