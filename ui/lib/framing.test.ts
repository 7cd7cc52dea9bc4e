import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { frameBook, frameFile, framePending, frameSave, unframeJournal, unframePending, unframeRecords } from './framing';

// The same bytes the core's decoder tests read (valid cases: `ok`).
const dir = join(import.meta.dirname, '../../tests/fixtures/framings');
interface Case {
  name: string;
  framing: string;
  file: string;
  ok: boolean;
  manifest?: unknown;
  snapshot?: string;
  entries?: { name: string; bytes: string }[];
  fileName?: string;
  bytes?: string;
  records?: string[];
  kept?: string;
}
const cases: Case[] = JSON.parse(readFileSync(join(dir, 'cases.json'), 'utf8')).cases;
const valid = (framing: string) => cases.filter((c) => c.ok && c.framing === framing).map((c) => [c.name, c] as const);
const bin = (c: Case) => new Uint8Array(readFileSync(join(dir, c.file)));
const hex = (s: string) => Uint8Array.from(s.match(/../g) ?? [], (b) => parseInt(b, 16));
const toHex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');

function expectExact(bytes: Uint8Array, c: Case): void {
  expect(toHex(bytes)).toBe(toHex(bin(c)));
  expect(bytes.buffer.byteLength).toBe(bytes.length); // one array of the final size
}

describe('framings against the shared fixtures', () => {
  it('has valid cases of every framing the page encodes or decodes', () => {
    for (const f of ['book', 'save', 'file', 'records']) expect(valid(f).length, f).toBeGreaterThan(0);
  });

  it.each(valid('book'))('frameBook gives the bytes of %s', (_, c) => {
    expectExact(frameBook(c.manifest, hex(c.snapshot!)), c);
  });

  it.each(valid('save'))('frameSave gives the bytes of %s', (_, c) => {
    const entries = Object.fromEntries(c.entries!.map((e) => [e.name, hex(e.bytes)]));
    expectExact(frameSave(c.manifest, hex(c.snapshot!), entries), c);
  });

  it.each(valid('file'))('frameFile gives the bytes of %s', (_, c) => {
    expectExact(frameFile(c.fileName!, hex(c.bytes!)), c);
  });

  it.each(valid('records'))('unframeRecords reads %s', (_, c) => {
    expect(unframeRecords(bin(c)).map(toHex)).toEqual(c.records);
  });

  it.each(valid('records'))('unframeJournal reads %s with the copy it names', (_, c) => {
    const read = unframeJournal(bin(c));
    expect(read.updates.map(toHex)).toEqual(c.records);
    expect(read.kept).toBe(c.kept ?? null);
  });
});

describe('pending-import framing', () => {
  it('reads back what it wrote, with byte-counted UTF-8 parts', () => {
    const meta = { id: '0b7c2d4e-1f3a-4c5d-8e6f-7a8b9c0d1e2f', title: 'L’été', words: 1200 };
    const read = { paragraphs: ['Il était une fois…'] };
    const body = framePending(meta, read, hex('ff00ff'));
    const metaBytes = new TextEncoder().encode(JSON.stringify(meta));
    expect(new DataView(body.buffer).getUint32(0, true)).toBe(metaBytes.length);
    const back = unframePending(body);
    expect(back).toEqual({ meta, stored: new TextEncoder().encode(JSON.stringify(read)), loro: hex('ff00ff') });
    // A read given as its stored form goes in as it is.
    expect(framePending(meta, back.stored, hex('ff00ff'))).toEqual(body);
  });
});

describe('page decoders', () => {
  it('copies records out of the body, so keeping one does not pin the answer', () => {
    const body = hex('020000000100000007020000000809');
    const records = unframeRecords(body);
    body.fill(0);
    expect(records.map(toHex)).toEqual(['07', '0809']);
  });

  it('decodes records from a view inside a larger buffer', () => {
    const outer = hex('ff' + '01000000' + '02000000abcd' + 'ff');
    expect(unframeRecords(outer.subarray(1, outer.length - 1)).map(toHex)).toEqual(['abcd']);
  });

  it('throws on a pending body whose meta is not JSON', () => {
    expect(() => unframePending(hex('020000007b7b00000000'))).toThrow();
  });

  it('writes entries in the object key order with byte-counted names', () => {
    const body = frameSave({ a: 1 }, new Uint8Array(), { 'é': new Uint8Array([1]), b: new Uint8Array() });
    // manifest(4+7) snapshot(4) count(4) then the first name's length: 2 bytes for é
    const view = new DataView(body.buffer);
    expect(view.getUint32(19, true)).toBe(2);
    expect(view.getUint32(15, true)).toBe(2);
  });
});
