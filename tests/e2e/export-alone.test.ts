// The executable on its own: copied alone into an empty folder it lays out previews and
// writes PDFs, since the typesetter travels inside it; on a computer without Node.js
// only the PDF fails, and says what it needs, while the other formats still export.
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdtempSync, readdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { binary, removeTree, startApp, type VelnorApp } from './harness';

const model = {
  format: 1,
  title: 'Seule',
  author: 'Ana Lima',
  surname: 'Lima',
  language: 'en',
  words: 40,
  settings: { style: 'book', titlePage: true, pageSize: 'a4', face: 'serif', paragraphs: 'english', spacing: 'normal' },
  content: [
    { type: 'heading', role: 'chapter', depth: 0, label: 'Chapter 1', title: 'Alone' },
    { type: 'paragraph', runs: [{ text: 'The executable needs nothing beside it.' }] },
  ],
};

const folder = mkdtempSync(join(tmpdir(), 'velnor-alone-'));
const alone = join(folder, 'velnor');
copyFileSync(binary, alone);
chmodSync(alone, 0o755);
const apps: VelnorApp[] = [];

afterAll(async () => {
  for (const app of apps) await app.stop();
  removeTree(folder);
});

describe('the executable alone', () => {
  test('copied into an empty folder, it lays out a preview and exports a PDF', async () => {
    expect(readdirSync(folder)).toEqual(['velnor']);
    const app = await startApp({ binary: alone });
    apps.push(app);
    const info = await app.invoke<{ id: number; pages: number }>('export_preview', { model });
    expect(info.pages).toBe(2);
    expect(await app.invoke<string>('export_page_svg', { id: info.id, index: 1 })).toMatch(/^<\?xml/);
    const file = await app.invoke<{ path: string }>('export_file', { model, format: 'pdf' });
    expect(file.path).toBe(join(app.libraryFolder, 'Exports', 'Seule.pdf'));
    expect(spawnSync('qpdf', ['--check', file.path]).status).toBe(0);
    const text = spawnSync('pdftotext', [file.path, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ');
    expect(text).toContain('The executable needs nothing beside it.');
    expect(readdirSync(folder)).toEqual(['velnor']);
  });

  test('without Node.js the PDF says what it needs and the other formats still export', async () => {
    // A search path with the session bus's programs and no Node.js.
    const bare = mkdtempSync(join(tmpdir(), 'velnor-no-node-'));
    for (const program of ['dbus-run-session', 'dbus-daemon']) symlinkSync(`/usr/bin/${program}`, join(bare, program));
    const app = await startApp({ binary: alone, env: { PATH: bare } });
    apps.push(app);
    const needs = 'export: the layout stopped: PDF export and previews need Node.js (18 or later), and no node was found on the search path';
    expect(await app.failure('export_preview', { model })).toBe(needs);
    expect(await app.failure('export_file', { model, format: 'pdf' })).toBe(needs);
    for (const format of ['docx', 'epub']) {
      const file = await app.invoke<{ path: string }>('export_file', { model, format });
      expect(file.path).toBe(join(app.libraryFolder, 'Exports', `Seule.${format}`));
    }
    const md = await app.invoke<{ path: string }>('export_file', { model, format: 'md', markdown: '# Seule\n' });
    expect(md.path).toBe(join(app.libraryFolder, 'Exports', 'Seule.md'));
    removeTree(bare);
  });
});
