// The assistant's tools on a book of 250,000 words in the real application, asked by the
// official client over HTTP: a search of a common word on the open book, one page of
// read_place (8,000 words) on the open book, and the same page on the book closed, its
// loading included. Prints the figures; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/assistant-tools.bench.ts
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { test } from 'vitest';
import { frameBook } from '../ui/lib/framing';
import { novelSnapshot } from '../tests/e2e/books';
import { startApp } from '../tests/e2e/harness';
import { element, openByClick } from '../tests/e2e/writer';
import type { McpInfo } from '../tests/e2e/mcp-responder';

const runs = Number(process.env.VELNOR_BENCH_RUNS ?? 30);
const closedRuns = Number(process.env.VELNOR_BENCH_CLOSED_RUNS ?? 8);
const ID = '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c';
// 5 parts of 10 chapters of 5 scenes of 10 paragraphs of 100 words.
const shape = { parts: 5, chapters: 10, scenes: 5, paragraphs: 10, words: 100 };
// French, with accents and a typographic apostrophe, as most of the books it reads.
const vocabulary = 'le vent tournait déjà sur la lande et Marthe regardait la mer monter sous les nuages gris de l’été'.split(' ');

function paragraph(i: number): string {
  const out: string[] = [];
  for (let w = 0; w < shape.words; w++) out.push(vocabulary[(i * 7 + w) % vocabulary.length]);
  return `${out.join(' ')}.`;
}

async function novel(): Promise<Uint8Array> {
  const lines: string[] = [];
  let n = 0;
  for (let p = 1; p <= shape.parts; p++) {
    lines.push(`#part Partie ${p}`);
    for (let c = 1; c <= shape.chapters; c++) {
      lines.push(`  #chapter Chapitre ${p}.${c}`);
      for (let s = 1; s <= shape.scenes; s++) {
        lines.push('    #scene');
        for (let k = 0; k < shape.paragraphs; k++) lines.push(`      p ${paragraph(n++)}`);
      }
    }
  }
  return novelSnapshot(lines.join('\n'));
}

const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ms = (x: number) => `${x.toFixed(1)} ms`;

async function timed(count: number, call: () => Promise<unknown>): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await call();
    times.push(performance.now() - start);
  }
  return times;
}

function report(what: string, times: number[]): void {
  console.log(`${what}: p50 ${ms(percentile(times, 50))}, p90 ${ms(percentile(times, 90))}, max ${ms(Math.max(...times))} over ${times.length} calls`);
}

const text = (result: unknown) => (result as { content: { text: string }[] }).content[0].text;

test('the tools on a 250,000-word book, open and closed', async () => {
  const app = await startApp();
  const client = new Client({ name: 'bench assistant', version: '1.0.0' });
  try {
    const now = new Date().toISOString();
    const words = shape.parts * shape.chapters * shape.scenes * shape.paragraphs * shape.words;
    await app.invoke('book_create', frameBook({ format: 1, schema: 3, id: ID, title: 'Long', words, createdAt: now, updatedAt: now }, await novel()));
    await app.script(
      `localStorage.setItem('velnor.mcp.settings', arguments[0]); location.reload()`,
      JSON.stringify({ enabled: true, rights: { outline: true, text: true, search: true, stats: true }, books: [ID] }),
    );
    await app.waitForPage();
    const info = await app.invoke<McpInfo | null>('mcp_info');
    if (!info) throw new Error('the connection did not start');
    await client.connect(new StreamableHTTPClientTransport(new URL(info.url), { requestInit: { headers: { Authorization: `Bearer ${info.token}` } } }));

    const outline = JSON.parse(text(await client.callTool({ name: 'get_outline', arguments: { book: ID } })));
    const part = outline.places[0];
    const page = { name: 'read_place', arguments: { book: ID, place: part.id, from: 0 } };
    const first = text(await client.callTool(page));
    console.log(`a read_place page: ${first.split(/\s+/).length} words of text, ending ${JSON.stringify(first.slice(-80))}`);

    report('read_place, one page, book closed (loading included)', await timed(closedRuns, () => client.callTool(page)));

    // Open the book in the window; the tools then read its editor.
    await openByClick(app, 'Long');
    await element(app, '.manuscript [data-kelto-root][contenteditable="true"]', 60_000);
    const search = { name: 'search', arguments: { book: ID, query: 'la' } };
    const answer = JSON.parse(text(await client.callTool(search)));
    console.log(`search "la": ${answer.matches} matches in ${answer.paragraphs} paragraphs`);
    await timed(3, () => client.callTool(search));
    report('search of a common word, book open', await timed(runs, () => client.callTool(search)));
    await timed(3, () => client.callTool(page));
    report('read_place, one page, book open', await timed(runs, () => client.callTool(page)));
  } finally {
    await client.close().catch(() => {});
    await app.stop();
  }
});
