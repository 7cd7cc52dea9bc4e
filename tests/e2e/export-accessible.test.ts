// Accessible EPUBs, end to end: a French and an English novel, each exported as EPUB from
// the export dialog of the real window, are judged by the accessibility checker readers
// and retailers use (run on Debian's chromium, never a browser of its own) and by
// epubcheck: no serious or critical violation, and the package valid.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { backToLibrary, createBook, novelSnapshot, openByClick } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';
import { soon, until as untilOf } from './wait';

const until = <T>(what: string, probe: () => Promise<T | undefined | null | false>) => untilOf(what, probe, 60_000);
const checker = fileURLToPath(new URL('../../node_modules/@daisy/ace-cli/bin/ace.js', import.meta.url));
const chromium = '/usr/bin/chromium';

const books = [
  {
    title: 'Nuit',
    locale: 'fr' as const,
    id: '3f7d2a61-9b0e-4c1d-8e5f-6a7b8c9d0e1f',
    spec: `
      #part L’hiver
        #chapter La neige
          #scene
            p Il neigeait sur la lande depuis trois jours ; personne ne sortait.
            d Tu viens ? demanda Marthe. « Non ! » dit-il : il restait.
          #scene
            p Le soir tombait sur la ferme.
        #chapter Le vent
          #scene
            p Le vent tournait au nord.
      #part L’été
        #chapter La mer
          #scene
            p La mer montait sous les nuages gris.`,
  },
  {
    title: 'Night',
    locale: 'en' as const,
    id: '8c2e4b70-1d3f-4a5b-9c6d-7e8f9a0b1c2d',
    spec: `
      #part Winter
        #chapter Snow
          #scene
            p It had snowed on the moor for three days; nobody went out.
            d Are you coming? Martha asked.
          #scene
            p Night fell over the farm.
        #chapter Wind
          #scene
            p The wind turned north.
      #part Summer
        #chapter The sea
          #scene
            p The sea rose under the grey clouds.`,
  },
];

interface Violation {
  file: string;
  rule: string;
  impact: string;
  what: string;
}

/** The checker's verdict on one EPUB: every violation it reports, with its impact. */
async function judged(epub: string): Promise<{ outcome: string; violations: Violation[] }> {
  const scratch = mkdtempSync(join(tmpdir(), 'velnor-ace-'));
  try {
    const env = {
      ...process.env,
      HOME: scratch,
      XDG_CONFIG_HOME: join(scratch, 'config'),
      XDG_CACHE_HOME: join(scratch, 'cache'),
      XDG_DATA_HOME: join(scratch, 'data'),
      PUPPETEER_SKIP_DOWNLOAD: '1',
      PUPPETEER_EXECUTABLE_PATH: chromium,
    };
    const out = join(scratch, 'report');
    const child = spawn(process.execPath, [checker, '--force', '--silent', '--outdir', out, epub], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    child.stdout.on('data', (d) => (said += d));
    child.stderr.on('data', (d) => (said += d));
    const status = await new Promise<number | null>((done) => child.on('close', done));
    expect(existsSync(join(out, 'report.json')), `no report (status ${status}):\n${said}`).toBe(true);
    const report = JSON.parse(readFileSync(join(out, 'report.json'), 'utf8'));
    const violations: Violation[] = [];
    for (const subject of report.assertions ?? []) {
      for (const a of subject.assertions ?? []) {
        violations.push({
          file: subject['earl:testSubject']?.url,
          rule: a['earl:test']?.['dct:title'],
          impact: a['earl:test']?.['earl:impact'],
          what: a['earl:result']?.['dct:description'],
        });
      }
    }
    return { outcome: report['earl:result']?.['earl:outcome'], violations };
  } finally {
    removeTree(scratch);
  }
}

describe('accessible EPUBs', () => {
  let app: VelnorApp;
  let home: string | undefined;
  let exports: string;

  beforeAll(async () => {
    expect(existsSync(chromium), 'Debian’s chromium is missing (scripts/setup installs it)').toBe(true);
    expect(existsSync(checker), 'the accessibility checker is missing: run npm ci').toBe(true);
    const env = { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', LANGUAGE: 'en' };
    const setup = await startApp({ env });
    const now = new Date().toISOString();
    for (const b of books) {
      await createBook(setup, { format: 1, schema: 3, id: b.id, title: b.title, words: 40, createdAt: now, updatedAt: now }, await novelSnapshot(b.spec, b.locale));
    }
    await setup.stop({ keepHome: true });
    home = setup.home;
    app = await startApp({ env, home });
    exports = join(app.libraryFolder, 'Exports');
  });

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('exports each novel as EPUB from its export dialog', async () => {
    const a = app;
    for (const b of books) {
      await openByClick(a, b.title);
      await until('the manuscript', async () => (await a.driver.findElements(By.css('.manuscript [data-kelto-root][contenteditable="true"]'))).length > 0);
      await a.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
      await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);
      await until('the dialog', async () => (await a.driver.findElements(By.css('.export'))).length === 1);
      await a.driver.findElement(By.css('[data-format-button="epub"]')).click();
      await soon(() => a.script<string>(`return document.querySelector('.export').dataset.format`)).toBe('epub');
      await a.driver.findElement(By.css('.export .go')).click();
      await until(`${b.title}.epub written`, () => a.script<boolean>(`return document.querySelector('.export .done')?.textContent.trim() === arguments[0]`, `${b.title}.epub`));
      await (await a.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
      await until('the dialog closed', async () => (await a.driver.findElements(By.css('.export'))).length === 0);
      await backToLibrary(a);
      await until('the library', async () => (await a.driver.findElements(By.css('.book'))).length === 0);
    }
  });

  it.each(books.map((b) => [b.locale, b.title]))('the %s novel has no serious or critical violation and stays valid', async (_, title) => {
    const epub = join(exports, `${title}.epub`);
    expect(existsSync(epub), `${epub} was not exported`).toBe(true);
    const { outcome, violations } = await judged(epub);
    const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(grave, JSON.stringify(violations, null, 1)).toEqual([]);
    // Nothing lesser either: the metadata, the roles and the contrast all pass.
    expect(violations, JSON.stringify(violations, null, 1)).toEqual([]);
    expect(outcome).toBe('pass');
    const check = spawnSync('java', ['-XX:TieredStopAtLevel=1', '-jar', '/usr/share/java/epubcheck.jar', epub], { encoding: 'utf8' });
    expect(`${check.stdout}${check.stderr}`).toContain('No errors or warnings detected');
  });
});
