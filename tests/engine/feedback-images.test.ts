// The feedback form's images in a real engine (Chromium): what leaves is the picture's
// pixels only, in its type when small, else a JPEG scaled to fit.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openHarness, type Harness } from '../../ui/editor/testing/engine';

let harness: Harness;
beforeAll(async () => {
  harness = await openHarness(`${import.meta.dirname}/feedback-images`);
});
afterAll(async () => harness?.close());

interface Outcome {
  name: string;
  type: string;
  size: number;
  width: number;
  height: number;
  /** What of the metadata survived, by the markers found in the bytes. */
  exif: boolean;
  gps: boolean;
  text: boolean;
  /** The size of the picture given. */
  given: number;
}

/** Makes a picture in the page (`make` returns a Blob), prepares it and reads back what would be sent. */
async function prepared(make: string, name: string): Promise<Outcome> {
  return harness.page.evaluate(
    async ({ make, name }) => {
      const blob: Blob = await new Function(`return (async () => { ${make} })()`)();
      const w = window as unknown as { prepareImage(b: Blob, n: string): Promise<{ name: string; type: string; data: string }> };
      const out = await w.prepareImage(blob, name);
      const bytes = Uint8Array.from(atob(out.data), (c) => c.charCodeAt(0));
      const text = new TextDecoder('latin1').decode(bytes);
      const bitmap = await createImageBitmap(new Blob([bytes], { type: out.type }));
      return {
        name: out.name,
        type: out.type,
        size: bytes.length,
        width: bitmap.width,
        height: bitmap.height,
        exif: text.includes('Exif\0\0'),
        gps: text.includes('GPS') || text.includes('48.8584'),
        text: text.includes('tEXt') || text.includes('iTXt') || text.includes('secret place'),
        given: blob.size,
      };
    },
    { make, name },
  );
}

// Page-side helpers, prepended to each picture's recipe.
const helpers = `
  const canvasBlob = (w, h, type, quality, noise) => {
    const c = document.createElement('canvas'); c.width = w; c.height = h;
    const x = c.getContext('2d');
    if (noise) {
      const img = x.createImageData(w, h);
      for (let i = 0; i < img.data.length; i += 65536) crypto.getRandomValues(img.data.subarray(i, i + 65536));
      for (let i = 3; i < img.data.length; i += 4) img.data[i] = 255;
      x.putImageData(img, 0, 0);
    } else { x.fillStyle = '#c33'; x.fillRect(0, 0, w, h); x.fillStyle = '#33c'; x.fillRect(0, 0, w / 2, h); }
    return new Promise((r) => c.toBlob(r, type, quality));
  };
  const u16 = (n) => [n >> 8, n & 255];
  const le16 = (n) => [n & 255, n >> 8];
  const le32 = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24];
  const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
  // An EXIF segment (little-endian TIFF): orientation 6 (turned a quarter) and a GPS block.
  const exifSegment = () => {
    const ifd0 = [...le16(2), ...le16(0x0112), ...le16(3), ...le32(1), ...le16(6), 0, 0,
                  ...le16(0x8825), ...le16(4), ...le32(1), ...le32(38), ...le32(0)];
    const gps = [...le16(1), ...le16(2), ...le16(2), ...le32(8), ...le32(56), ...le32(0), ...ascii('48.8584N')];
    const tiff = [...ascii('II'), ...le16(42), ...le32(8), ...ifd0, ...gps];
    const body = [...ascii('Exif'), 0, 0, ...tiff];
    return [0xff, 0xe1, ...u16(body.length + 2), ...body];
  };
  const crc = (bytes) => { let c = ~0; for (const b of bytes) { c ^= b; for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1)); } return ~c >>> 0; };
  const be32 = (n) => [n >>> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255];
  const chunk = (type, data) => { const t = ascii(type); return [...be32(data.length), ...t, ...data, ...be32(crc([...t, ...data]))]; };
  const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
`;

describe('images sent with feedback', () => {
  it('a JPEG leaves without its EXIF block and its location, turned as its orientation said', async () => {
    const out = await prepared(
      `${helpers}
       const jpeg = await bytesOf(await canvasBlob(60, 40, 'image/jpeg', 0.9));
       const withExif = new Uint8Array([0xff, 0xd8, ...exifSegment(), ...jpeg.slice(2)]);
       return new Blob([withExif], { type: 'image/jpeg' });`,
      'holiday.jpg',
    );
    expect(out).toMatchObject({ name: 'holiday.jpg', type: 'image/jpeg', exif: false, gps: false });
    expect([out.width, out.height]).toEqual([40, 60]);
  });

  it('a PNG leaves without its text chunks', async () => {
    const out = await prepared(
      `${helpers}
       const png = await bytesOf(await canvasBlob(30, 20, 'image/png'));
       const text = chunk('tEXt', [...ascii('Comment'), 0, ...ascii('a secret place')]);
       const withText = new Uint8Array([...png.slice(0, 33), ...text, ...png.slice(33)]);
       return new Blob([withText], { type: 'image/png' });`,
      'screen.png',
    );
    expect(out).toMatchObject({ name: 'screen.png', type: 'image/png', text: false, width: 30, height: 20 });
  });

  it.each([
    ['a 4 MiB PNG', `return await canvasBlob(1600, 1200, 'image/png', undefined, true);`, 'big.png', 'big.jpg'],
    ['a GIF', `return new Blob([Uint8Array.from(atob('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='), (c) => c.charCodeAt(0))], { type: 'image/gif' });`, 'tiny.gif', 'tiny.jpg'],
  ])('%s becomes a JPEG named .jpg within 3 MiB', async (_, make, name, sent) => {
    const out = await prepared(`${helpers} ${make}`, name);
    if (name.endsWith('.png')) expect(out.given).toBeGreaterThan(4 * 1024 * 1024);
    expect(out).toMatchObject({ name: sent, type: 'image/jpeg' });
    expect(out.size).toBeLessThanOrEqual(3_145_728);
  });

  it('a 5000 × 3000 picture of another type is tried at 2400 × 1440 first', async () => {
    const out = await prepared(`${helpers} return await canvasBlob(5000, 3000, 'image/webp', 0.9);`, 'wide.webp');
    expect(out).toMatchObject({ name: 'wide.jpg', type: 'image/jpeg', width: 2400, height: 1440 });
  });
});
