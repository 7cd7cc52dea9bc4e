// The readers and the analysis as one script for a page of a real engine (Chromium in
// the engine tests, the application's own web view end to end): it sets
// `globalThis.__velnorImport`.
import { build, type Rollup } from 'vite';

let built: Promise<string> | undefined;

export function importBundle(): Promise<string> {
  built ??= (async () => {
    const out = (await build({
      configFile: false,
      logLevel: 'error',
      build: {
        write: false,
        minify: false,
        target: 'es2022',
        lib: { entry: new URL('./page-entry.ts', import.meta.url).pathname, formats: ['iife'], name: 'velnorImportBundle' },
      },
    })) as Rollup.RollupOutput | Rollup.RollupOutput[];
    const output = Array.isArray(out) ? out[0] : out;
    const chunk = output.output.find((o): o is Rollup.OutputChunk => o.type === 'chunk');
    if (!chunk) throw new Error('the import bundle has no script');
    return chunk.code;
  })();
  return built;
}
