// Inputs that froze the real window: a Word document of one 4 MB paragraph and a
// Markdown text of one 6 MB line (at 30 and 50 MB they froze it 27 and 42 s, at these sizes
// 5 and 6 s; what the page still does with the whole string grows with it, so the test
// keeps sizes where that stays far below the bound on a loaded machine), handed over by a
// second launch, read to their summary and opened in the review; HTML nested 100,000 deep
// pasted into the library with Ctrl+V from another program. Throughout, the page answers a
// posted message (a key, a click) within the bound; the inputs are made by the test, before
// the watch begins.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import { By, Key } from 'selenium-webdriver';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { freezeBoundMs, installWatchdog, type Watched } from '../../ui/editor/testing/watchdog';
import { removeTree, startApp, type VelnorApp } from './harness';
import { activateWindow, offerClipboard } from './writer';
import { until } from './wait';

let app: VelnorApp | undefined;
const folder = mkdtempSync(join(tmpdir(), 'velnor-long-input-'));
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => removeTree(folder));

const sentence = 'Elle marchait vers le port où les bateaux rentraient un à un sous la pluie fine de novembre. ';
const prose = (chars: number) => sentence.repeat(Math.ceil(chars / sentence.length));

/** A Word document whose body is one paragraph of `chars` characters (about 35 KB compressed for 10 MB). */
function oneParagraphDocx(chars: number): Uint8Array {
  const w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  return zipSync(
    {
      '[Content_Types].xml': strToU8(
        '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
      ),
      '_rels/.rels': strToU8(
        '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
      ),
      'word/document.xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${w}"><w:body><w:p><w:r><w:t xml:space="preserve">${prose(chars)}</w:t></w:r></w:p><w:sectPr/></w:body></w:document>`),
    },
    { level: 9 },
  );
}

const startWatch = (a: VelnorApp) => a.script(`if (!window.__watchdog) (${installWatchdog.toString()})(); window.__watchdog.start();`);
const stopWatch = (a: VelnorApp) => a.script<Watched>(`return window.__watchdog.stop()`);
const phase = (a: VelnorApp) => a.script<string | null>(`return document.querySelector('.new-row')?.dataset.import ?? null`);
const settled = (a: VelnorApp) => until('the import read to its summary', async () => ((await phase(a)) === 'ready' ? true : undefined), 240_000, 100);

/**
 * The application started, its engine warmed up and the code of an opening fetched: the
 * first seconds of a start compile the engine on the page's thread, whatever the input.
 */
async function started(): Promise<VelnorApp> {
  const a = await startApp();
  await until('the start prepared', () => a.script<boolean>(`return performance.getEntriesByName('velnor:start:prepared').length > 0`), 60_000, 100);
  return a;
}

describe('a manuscript of one huge paragraph', () => {
  it.each([
    ['a Word document of one 4 MB paragraph', 'long.docx', () => oneParagraphDocx(4_000_000)],
    ['a Markdown text of one 6 MB line', 'long.md', () => prose(6_000_000)],
  ])('%s is read and reviewed, the page answering within the bound', async (_, name, make) => {
    const path = join(folder, name);
    writeFileSync(path, make());
    app = await started();
    await startWatch(app);
    expect(await app.launchAgain([path])).toBe(0);
    await settled(app);
    const field = await app.driver.findElement(By.css('input.title-field'));
    await field.sendKeys('La Pluie', Key.RETURN);
    await until('the review with its text', () => app!.script<boolean>(`return !!document.querySelector('[data-review] [data-review-pill]') && /^Elle marchait/.test(document.querySelector('.manuscript .kelto-paragraph')?.textContent ?? '')`), 240_000, 100);
    expect((await stopWatch(app)).longest).toBeLessThan(freezeBoundMs);
  }, 360_000);
});

describe('a paste of deep HTML from another program', () => {
  it('HTML nested 100,000 deep pasted with Ctrl+V into the library is read to its summary, the page answering within the bound', async () => {
    app = await started();
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
    await offerClipboard('text/html', '<div>'.repeat(100_000) + '<b>Chapitre un</b><p>Il pleuvait.</p>' + '</div>'.repeat(100_000));
    activateWindow(app);
    // Outside the title field: a paste there is the field's own.
    await app.script(`document.activeElement?.blur?.()`);
    await startWatch(app);
    spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v'], { stdio: 'ignore', timeout: 10_000 });
    await settled(app);
    expect((await stopWatch(app)).longest).toBeLessThan(freezeBoundMs);
  }, 240_000);
});
