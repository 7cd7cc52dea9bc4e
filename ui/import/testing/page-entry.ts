// Bundled for pages that run the readers and the analysis in a real engine (the
// engine tests, the end-to-end corpus check and the benchmark): one global object.
import { analyseStructure } from '../analysis/analyse';
import { readHtml } from '../html/read-html';
import { readSource } from './read-source';

const api = { readSource, analyseStructure, readHtml };
(globalThis as unknown as { __velnorImport: typeof api }).__velnorImport = api;
