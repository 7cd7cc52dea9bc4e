// The manuscript corpus read and analysed in Chromium, on its DOM parser.
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { ImportSource } from '../lib/core';
import type { AnalysisResult } from './analysis/result';
import type { ReadManuscript } from './read/model';
import { importBundle } from './testing/bundle';
import { corpus, mismatches, sources } from './testing/corpus';

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  page = await browser.newPage();
  await page.addScriptTag({ content: await importBundle() });
});

afterAll(async () => {
  await browser?.close();
});

describe('the corpus in Chromium', () => {
  test('every file reads and analyses to its outline', async () => {
    const files = corpus.filter((f) => !f.refusal);
    const answers = await page.evaluate((inputs: ImportSource[]) => {
      const api = (globalThis as unknown as { __velnorImport: { readSource(s: ImportSource): ReadManuscript; analyseStructure(r: ReadManuscript): AnalysisResult } }).__velnorImport;
      return inputs.map((source) => {
        const read = api.readSource(source);
        return { read, result: api.analyseStructure(read) };
      });
    }, files.map((f) => sources[f.file]));
    files.forEach((file, i) => expect({ file: file.file, faults: mismatches(file, answers[i].read, answers[i].result) }).toEqual({ file: file.file, faults: [] }));
  });

  test('pasted HTML reads alike, and its scripts never run', async () => {
    const read = await page.evaluate(() => {
      const api = (globalThis as unknown as { __velnorImport: { readHtml(h: string): ReadManuscript } }).__velnorImport;
      const doc = api.readHtml('<p class="MsoNormal"><b>Chapitre 1</b></p><p>Texte<br><br>suite</p><img src="x" onerror="window.__ran = 1"><script>window.__ran = 1</script>');
      return { doc, ran: (window as unknown as { __ran?: number }).__ran ?? 0 };
    });
    expect(read.doc.paragraphs.map((p) => p.runs.map((r) => r.text).join(''))).toEqual(['Chapitre 1', 'Texte', '', 'suite', '']);
    expect(read.doc.source).toBe('word');
    expect(read.ran).toBe(0);
  });
});
