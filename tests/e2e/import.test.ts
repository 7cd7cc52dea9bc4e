// Manuscripts imported in the real application: each file of the corpus read by the
// core (import_read) and, in the application's own web view, by its reader and the
// analysis, to the outline the corpus expects; then the largest inputs the core
// accepts, which must end in a result or a refusal while the page lives on.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { AnalysisResult } from '../../ui/import/analysis/result';
import type { ReadManuscript } from '../../ui/import/read/model';
import { importBundle } from '../../ui/import/testing/bundle';
import { corpus, corpusDir, mismatches, sources } from '../../ui/import/testing/corpus';
import { removeTree, startApp, type VelnorApp } from './harness';
import { soon } from './wait';

interface PageImport {
  ok: boolean;
  error?: string;
  answer?: unknown;
  read?: ReadManuscript;
  result?: AnalysisResult;
  paragraphs?: number;
  items?: number;
}

// Runs in the page: the core's read of a path, then the reader and the analysis.
const IMPORT_SCRIPT = `
const [path, full, done] = arguments;
window.__VELNOR__.invoke('import_read', { path }).then((answer) => {
  try {
    const read = window.__velnorImport.readSource(answer);
    const result = window.__velnorImport.analyseStructure(read);
    done(full ? { ok: true, answer, read, result } : { ok: true, paragraphs: read.paragraphs.length, items: result.content.length });
  } catch (e) {
    done({ ok: false, error: 'page: ' + String(e && e.message || e) });
  }
}, (e) => done({ ok: false, error: String(e) }));`;

let app: VelnorApp;
let scratch: string;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'velnor-import-'));
  app = await startApp();
  await app.script(await importBundle());
});

afterAll(async () => {
  await app?.stop();
  if (scratch) removeTree(scratch);
});

const pageImport = (path: string, full = true) => app.driver.executeAsyncScript<PageImport>(IMPORT_SCRIPT, path, full);

describe('the corpus', () => {
  test('archives and their XML parts are sound for Debian tools', () => {
    for (const { file } of corpus.filter((f) => /\.(docx|odt)$/.test(f.file))) {
      const path = join(corpusDir, file);
      expect(spawnSync('unzip', ['-tq', path]).status, file).toBe(0);
      const source = sources[file];
      for (const part of Object.keys(source?.parts ?? {}).filter((p) => p.endsWith('.xml') || p.endsWith('.rels'))) {
        // unzip reads names as patterns: brackets are escaped.
        const xml = spawnSync('unzip', ['-p', path, part.replace(/[[\]*?]/g, '\\$&')]);
        expect(xml.stdout.length, `${file} ${part}`).toBeGreaterThan(0);
        expect(spawnSync('xmllint', ['--noout', '-'], { input: xml.stdout }).status, `${file} ${part}`).toBe(0);
      }
    }
  });

  test('every file reads through the core and the page to its expected outline', async () => {
    for (const file of corpus) {
      const got = await pageImport(join(corpusDir, file.file));
      if (file.refusal) {
        expect({ file: file.file, error: got.error }).toEqual({ file: file.file, error: file.refusal });
        continue;
      }
      expect(got.error, file.file).toBeUndefined();
      expect(got.answer, file.file).toEqual(sources[file.file]);
      expect({ file: file.file, faults: mismatches(file, got.read!, got.result!) }).toEqual({ file: file.file, faults: [] });
    }
  });

  test('a path that does not exist is a disk failure, not a refusal', async () => {
    expect(await app.failure('import_read', { path: join(scratch, 'absent.docx') })).toBe('disk: No such file or directory');
  });
});

/** A zip of stored and deflated entries, written by hand. */
function zip(entries: [string, Buffer][]): Buffer {
  const locals: Buffer[] = [];
  const central: Buffer[] = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const packed = deflateRawSync(data, { level: 1 });
    const nameBytes = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(8, 8);
    header.writeUInt32LE(crc32(data), 14);
    header.writeUInt32LE(packed.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(8, 10);
    entry.writeUInt32LE(crc32(data), 16);
    entry.writeUInt32LE(packed.length, 20);
    entry.writeUInt32LE(data.length, 24);
    entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE(offset, 42);
    locals.push(header, nameBytes, packed);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(data: Buffer): number {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = crcTable[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

describe('the largest accepted inputs', () => {
  const mib64 = 64 * 1024 * 1024;
  const alive = async () => await soon(() => app.script<number>('return 6 * 7')).toBe(42);

  test('64 MiB of short lines', async () => {
    const path = join(scratch, 'lines.txt');
    writeFileSync(path, Buffer.alloc(mib64, 'a\n'));
    // The core accepts it; the page refuses it before it would exhaust the web view.
    expect((await pageImport(path, false)).error).toMatch(/^page: .*\(import:tooLarge\)$/);
    await alive();
  });

  test('a document part of 64 MiB of empty paragraphs', async () => {
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const head = `<w:document xmlns:w="${W}"><w:body>`;
    const tail = '</w:body></w:document>';
    const paragraphs = Buffer.alloc(mib64 - head.length - tail.length, '<w:p/>');
    const document = Buffer.concat([Buffer.from(head), paragraphs.subarray(0, paragraphs.length - (paragraphs.length % 6)), Buffer.from(tail)]);
    const rels = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>';
    const types = '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>';
    const path = join(scratch, 'empty.docx');
    writeFileSync(path, zip([['[Content_Types].xml', Buffer.from(types)], ['_rels/.rels', Buffer.from(rels)], ['word/document.xml', document]]));
    expect((await pageImport(path, false)).error).toBe('page: The part "word/document.xml" is too large to read (import:tooLarge)');
    await alive();
  });
});
