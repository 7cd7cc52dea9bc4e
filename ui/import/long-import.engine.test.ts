// Long and hostile imports in Chromium, in the whole application's page with a stand-in
// for the desktop shell: a manuscript handed over by the system, read and analysed to its
// summary, and pastes into the library window. The page answers a posted message (a
// key, a click) within the bound throughout.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freezeBoundMs, stopWatchdog, startWatchdog } from '../editor/testing/watchdog';
import { shellPages, type ShellPage, type ShellPages } from './testing/shell-page';

let pages: ShellPages;

beforeAll(async () => {
  pages = await shellPages();
}, 180_000);
afterAll(async () => {
  await pages?.close();
});

const words = 'elle marchait vers le port où les bateaux rentraient un à un sous la pluie fine de novembre quand Marthe ouvrit la lettre'.split(' ');
const sentence = (i: number) => Array.from({ length: 14 }, (_, k) => words[(i * 3 + k) % words.length]).join(' ') + '.';

/** A plain text of `n` paragraphs, a chapter heading every 250. */
function text(n: number): string {
  const lines: string[] = [];
  for (let i = 0; i < n; i++) {
    if (i % 250 === 0) lines.push(`Chapitre ${i / 250 + 1}`, '');
    lines.push(sentence(i), '');
  }
  return lines.join('\n');
}

/** A Word document of `n` paragraphs, a heading every 250. */
function docx(n: number): { format: 'docx'; name: string; parts: Record<string, string> } {
  const w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const body: string[] = [];
  for (let i = 0; i < n; i++) {
    if (i % 250 === 0) body.push(`<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Chapitre ${i / 250 + 1}</w:t></w:r></w:p>`);
    body.push(`<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve">${sentence(i).slice(0, 30)}</w:t></w:r><w:r><w:t xml:space="preserve">${sentence(i).slice(30)}</w:t></w:r></w:p>`);
  }
  return {
    format: 'docx',
    name: 'long.docx',
    parts: {
      '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
      '_rels/.rels':
        '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
      'word/document.xml': `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${w}"><w:body>${body.join('')}<w:sectPr/></w:body></w:document>`,
    },
  };
}

/** The manuscript handed over by the system, read to its summary; resolves with the page. */
async function handedOver(source: unknown): Promise<ShellPage> {
  const shell = await pages.open();
  await shell.answer('import_take_opened', ['/home/writer/long']);
  await shell.answer('import_read', source);
  await startWatchdog(shell.page);
  await shell.page.evaluate(() => (window as unknown as { __shell: { emit(e: string, p: unknown): void } }).__shell.emit('import://opened', null));
  await shell.page.waitForSelector('.new-row[data-import="ready"]', { timeout: 240_000 });
  return shell;
}

describe('imports that froze the window', () => {
  it.each([
    ['a text of 10,000 paragraphs', () => ({ format: 'text', name: 'long.txt', text: text(10_000) })],
    ['a text of 50,000 paragraphs (693,000 words)', () => ({ format: 'text', name: 'long.txt', text: text(50_000) })],
    ['a Word document of 10,000 paragraphs', () => docx(10_000)],
    ['a Word document of 50,000 paragraphs', () => docx(50_000)],
  ])('%s: read and analysed to its summary, the page answering within the bound', async (_, source) => {
    const shell = await handedOver(source());
    try {
      expect((await stopWatchdog(shell.page)).longest).toBeLessThan(freezeBoundMs);
    } finally {
      await shell.close();
    }
  }, 300_000);
});

describe('pastes into the library that froze the window', () => {
  it.each([
    ['HTML nested 100,000 deep', `'<div>'.repeat(100000) + '<b>Chapitre un</b>' + '</div>'.repeat(100000)`],
    ['20 MB of HTML', `Array.from({ length: 130000 }, (_, i) => '<p style="margin:0">the wind turned over the moor and <b>Martha</b> watched the sea ' + i + ' rise.</p>').join('')`],
  ])('%s: read to its summary, the page answering within the bound', async (_, make) => {
    const shell = await pages.open();
    try {
      // The HTML is made before the watch begins: making it is the test's work, not the page's.
      await shell.page.evaluate((source) => {
        (window as unknown as { __html: string }).__html = (0, eval)(source) as string;
      }, make);
      await startWatchdog(shell.page);
      await shell.page.evaluate(() => {
        const data = new DataTransfer();
        data.setData('text/html', (window as unknown as { __html: string }).__html);
        data.setData('text/plain', 'plain');
        document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await shell.page.waitForSelector('.new-row[data-import="ready"]', { timeout: 240_000 });
      expect((await stopWatchdog(shell.page)).longest).toBeLessThan(freezeBoundMs);
    } finally {
      await shell.close();
    }
  }, 300_000);
});
