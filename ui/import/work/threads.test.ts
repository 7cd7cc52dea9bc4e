// The two threads of an import, run in the test's own thread: what the page gets back
// from them is what it would have made itself.
import { LoroDoc } from 'loro-crdt';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadCrdt } from '../../lib/crdt';
import { RegionTypes } from '../../structure/region-types.svelte';
import { analyseStructure } from '../analysis/analyse';
import type { ContentItem } from '../analysis/result';
import { importWords } from '../flow/import-texts';
import { readMarkdown } from '../text/read-markdown';
import { AnalysisThread } from './analysis-thread';
import { AnalysisWork, partItems, type WorkAnswer } from './analysis-work';
import { blocksPerUpdate, PreviewDocWork, type DocAnswer } from './preview-doc-work';

const markdown = Array.from({ length: 3 * partItems }, (_, i) => (i % 500 === 0 ? `# Chapitre ${i / 500 + 1}\n\nIl pleuvait.` : `Paragraphe ${i}, *penché* ici.`)).join('\n\n');

describe('the analysis thread', () => {
  it('reads and analyses a text as the page would, its long lists sent in parts', async () => {
    const answers: WorkAnswer[] = [];
    const work = new AnalysisWork((answer) => answers.push(answer));
    work.handle({ id: 1, kind: 'text', format: 'markdown', text: markdown, options: {} });
    const read = readMarkdown(markdown);
    const result = analyseStructure(read);
    expect(answers.filter((a) => a.kind === 'paragraphs').length).toBe(Math.ceil(read.paragraphs.length / partItems));
    const analysed = await new AnalysisThread({ worker: false }).text('markdown', markdown, {});
    expect(analysed.read).toEqual(read);
    expect(analysed.result).toEqual(result);
    expect(analysed.words).toBe(importWords(result.content));
    expect(JSON.parse(new TextDecoder().decode(analysed.stored))).toEqual(read);
  });

  it('analyses again with other options from the manuscript it keeps, and answers a failure as a refusal', async () => {
    const thread = new AnalysisThread({ worker: false });
    const read = readMarkdown(markdown);
    await thread.analyse(read, {});
    const options = { overrides: { '0': 'body' } };
    const again = await thread.again(options);
    expect(again.result).toEqual(analyseStructure(read, options));
    expect(again.result.content).not.toEqual(analyseStructure(read).content);
    await expect(new AnalysisThread({ worker: false }).again({})).rejects.toThrow('there is no manuscript');
    await expect(new AnalysisThread({ worker: false }).stored(new TextEncoder().encode('{not json'), {})).rejects.toThrow();
  });

  it('fails what still waits once closed', async () => {
    const thread = new AnalysisThread({ worker: false });
    thread.close();
    await expect(thread.text('text', 'a', {})).rejects.toThrow('stopped');
  });
});

describe('the preview document thread', () => {
  const content: ContentItem[] = Array.from({ length: 2 * blocksPerUpdate + 7 }, (_, i) =>
    i % 100 === 0 ? { type: 'heading', role: 'chapter', placeType: 'chapter', label: '', title: `Chapitre ${i}` } : { type: 'paragraph', runs: [{ text: `Texte ${i}`, italic: true }] },
  );

  it("hands the page its document in updates, follows the page's changes and makes snapshots holding them", async () => {
    await loadCrdt();
    const answers: DocAnswer[] = [];
    const work = new PreviewDocWork(() => new LoroDoc(), (answer) => answers.push(answer));
    await work.handle({ id: 1, kind: 'content', items: content.slice(0, 100) });
    await work.handle({ id: 1, kind: 'content', items: content.slice(100) });
    await work.handle({ id: 1, kind: 'build', types: RegionTypes.fromTemplate().types });

    const page = new LoroDoc();
    const nodes: string[] = [];
    for (const answer of answers) if (answer.kind === 'update') page.import(answer.bytes), nodes.push(...answer.nodes);
    expect(answers.filter((a) => a.kind === 'update').length).toBeGreaterThan(2);
    const tree = page.getTree('blocks');
    expect(nodes.sort()).toEqual(tree.nodes().map((n) => String(n.id)).sort());
    const built = answers.find((a) => a.kind === 'built') as Extract<DocAnswer, { kind: 'built' }>;
    expect(built.blockIds.length).toBe(content.length);
    expect(built.blockIds.every(([, id]) => tree.has(id as never))).toBe(true);
    // Every paragraph's words come with the document, counted on the thread ("Texte 12": two).
    const paragraphs = built.blockIds.filter(([i]) => content[i].type === 'paragraph').map(([, id]) => id);
    expect(new Map(built.words)).toEqual(new Map(paragraphs.map((id) => [id, 2])));
    expect(built.textTypes).toEqual(['paragraph']);

    // The page writes; the thread follows, and its snapshot holds the change.
    const stop = page.subscribeLocalUpdates((bytes) => void work.handle({ id: 0, kind: 'local', bytes }));
    tree.roots()[0].data.set('type', 'region');
    page.commit();
    stop();
    await work.handle({ id: 2, kind: 'snapshot' });
    const snapshot = answers.find((a) => a.kind === 'snapshot') as Extract<DocAnswer, { kind: 'snapshot' }>;
    const copy = new LoroDoc();
    copy.import(snapshot.bytes);
    expect(copy.getTree('blocks').toJSON()).toEqual(page.getTree('blocks').toJSON());
  });
});

/**
 * A stand-in for the page's Worker that runs the thread's work in this one, its messages
 * delivered a turn later as a worker's are; every one made is counted.
 */
function fakeWorkers(work: (post: (answer: unknown) => void) => { handle(request: never): void }) {
  const made: { posted: { kind: string }[] }[] = [];
  class FakeWorker {
    onmessage: ((e: MessageEvent) => void) | null = null;
    onerror: ((e: ErrorEvent) => void) | null = null;
    posted: { kind: string }[] = [];
    readonly #work = work((answer) => setTimeout(() => this.onmessage?.({ data: answer } as MessageEvent)));
    constructor() {
      made.push(this);
    }
    postMessage(request: { kind: string }): void {
      this.posted.push(request);
      setTimeout(() => this.#work.handle(request as never));
    }
    terminate(): void {}
  }
  vi.stubGlobal('Worker', FakeWorker);
  return made;
}

describe('the analysis thread started ahead of its work', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('runs its first request on the worker it started at once', async () => {
    const made = fakeWorkers((post) => new AnalysisWork(post as never));
    const thread = new AnalysisThread();
    thread.start();
    expect(made.length).toBe(1);
    expect(made[0].posted).toEqual([]);
    const read = readMarkdown(markdown);
    const analysed = await thread.analyse(read, {});
    expect(made.length).toBe(1);
    expect(made[0].posted.map((r) => r.kind)).toEqual([...Array(Math.ceil(read.paragraphs.length / partItems)).fill('paragraphs'), 'read']);
    expect(analysed.result).toEqual(analyseStructure(read));
    thread.close();
    // A closed thread starts nothing again.
    thread.start();
    expect(made.length).toBe(1);
  });
});
