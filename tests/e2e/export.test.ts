// Export end to end: the page asks the real binary for a preview laid out by its
// typesetting helper, fetches pages, writes every format and a clean copy into the
// library's Exports folder; independent readers then check the files.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { nightModel } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';

let app: VelnorApp;

const paragraphs = Array.from({ length: 120 }, (_, i) => ({
  type: 'paragraph',
  runs: [{ text: `Paragraph ${i} of the night & its <rain>, ` }, { text: 'slowly', italic: true }, { text: '.' }],
}));

const model = nightModel(2400, [
  { type: 'heading', role: 'chapter', depth: 0, label: 'Chapitre 1', title: 'La pluie' },
  ...paragraphs,
  { type: 'sceneBreak' },
  { type: 'dialogue', runs: [{ text: 'Oui, dit-elle.' }] },
]);

function run(command: string, args: string[], cwd?: string): { status: number | null; out: string } {
  const r = spawnSync(command, args, { cwd, encoding: 'utf8' });
  return { status: r.status, out: `${r.stdout}${r.stderr}` };
}

function frameBook(manifest: object, snapshot: Uint8Array): Uint8Array {
  const json = Buffer.from(JSON.stringify(manifest), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(json.length, 0);
  return new Uint8Array(Buffer.concat([head, json, Buffer.from(snapshot)]));
}

beforeAll(async () => {
  app = await startApp();
});

afterAll(async () => {
  await app?.stop();
});

describe('export', () => {
  let exports: string;

  test('a preview is laid out and its pages come as SVG', async () => {
    const info = await app.invoke<{ id: number; pages: number }>('export_preview', { model });
    expect(info.id).toBe(1);
    expect(info.pages).toBeGreaterThan(3);
    for (const index of [0, 1]) {
      const svg = await app.invoke<string>('export_page_svg', { id: info.id, index });
      expect(svg.startsWith('<?xml')).toBe(true);
      expect(svg).toMatch(/width="368\.50\d*pt" height="566\.92\d*pt"/);
    }
    expect(await app.failure('export_page_svg', { id: info.id, index: info.pages })).toBe(
      `bad request: no page ${info.pages} (the book has ${info.pages})`,
    );
    expect(await app.failure('export_preview', { model: { ...model, format: 2 } })).toBe(
      'bad request: export model format 2 (this Velnor reads 1)',
    );
  });

  test('every format and a clean copy are written into Exports', async () => {
    exports = join(app.libraryFolder, 'Exports');
    for (const format of ['pdf', 'docx', 'epub']) {
      const file = await app.invoke<{ path: string }>('export_file', { model, format });
      expect(file.path).toBe(join(exports, `Nuit.${format}`));
    }
    const md = await app.invoke<{ path: string }>('export_file', { model, format: 'md', markdown: '# Nuit\n' });
    expect(readFileSync(md.path, 'utf8')).toBe('# Nuit\n');
    const manifest = { format: 1, id: 'b6b2c1de-0000-4000-8000-000000000001', title: 'Nuit (net)', words: 2400 };
    const copy = await app.invoke<{ path: string }>('export_net', frameBook(manifest, new Uint8Array([1, 2, 3])));
    expect(copy.path).toBe(join(exports, 'Nuit (net).velnor'));
    expect(readdirSync(exports).sort()).toEqual(['Nuit (net).velnor', 'Nuit.docx', 'Nuit.epub', 'Nuit.md', 'Nuit.pdf']);
    // A book file: its stored mimetype first, then the manifest and the snapshot, nothing else.
    const book = readFileSync(copy.path).toString('latin1');
    expect(book.startsWith('PK\x03\x04')).toBe(true);
    expect(book.slice(30, 58)).toBe('mimetypeapplication/x-velnor');
    expect(book.match(/PK\x01\x02/g)).toHaveLength(3);
    expect(book).toContain('manifest.json');
    expect(book).toContain('book.loro');
  });

  test('the files pass their validators', () => {
    const pdf = join(exports, 'Nuit.pdf');
    expect(run('qpdf', ['--check', pdf]).status).toBe(0);
    const fonts = run('pdffonts', [pdf]).out;
    expect(fonts).toContain('Literata-Regular');
    expect(fonts).not.toMatch(/ no +(yes|no) +(yes|no) /);
    const text = run('pdftotext', [pdf, '-']).out.replace(/\s+/g, ' ');
    expect(text).toContain('Paragraph 0 of the night & its <rain>, slowly.');
    expect(text.indexOf('Paragraph 119')).toBeGreaterThan(text.indexOf('Paragraph 0'));

    const check = run('java', ['-XX:TieredStopAtLevel=1', '-jar', '/usr/share/java/epubcheck.jar', join(exports, 'Nuit.epub')]);
    expect(check.out).toContain('No errors or warnings detected');

    const out = mkdtempSync(join(tmpdir(), 'velnor-docx-'));
    try {
      const converted = run('soffice', [`-env:UserInstallation=file://${out}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', out, join(exports, 'Nuit.docx')]);
      expect(converted.status, converted.out).toBe(0);
      expect(existsSync(join(out, 'Nuit.pdf'))).toBe(true);
      const docxText = run('pdftotext', [join(out, 'Nuit.pdf'), '-']).out.replace(/\s+/g, ' ');
      expect(docxText).toContain('Paragraph 0 of the night & its <rain>, slowly.');
    } finally {
      removeTree(out);
    }
  });
});
