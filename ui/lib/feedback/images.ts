// Images that go with a feedback message. The window capture from the core goes as it
// is; every other image is decoded and drawn again on a canvas (its orientation
// applied), so nothing but its pixels leaves: no location, no camera data, no text
// chunks. Small PNG and JPEG pictures keep their type; others, or pictures still over
// 3 MiB, become JPEG, scaled down until they fit.

import { coreApi } from '../core';

export const maxImageSide = 2400;
export const sentImageTypes = ['image/png', 'image/jpeg'] as const;
export const imageSizeLimit = 3_145_728;
export const jpegQualities = [0.85, 0.7, 0.55] as const;
export const scaleStep = 0.7;

export interface PreparedImage {
  name: string;
  type: string;
  data: string;
  url: string;
}

/** What an image can be decoded to: something a canvas draws, with its size. */
export interface DecodedImage {
  width: number;
  height: number;
  source: CanvasImageSource;
  close?(): void;
}

export function toBase64(bytes: Uint8Array): string {
  let text = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

async function record(blob: Blob, name: string): Promise<PreparedImage> {
  const data = toBase64(new Uint8Array(await blob.arrayBuffer()));
  return { name, type: blob.type, data, url: `data:${blob.type};base64,${data}` };
}

/** The window as a PNG image; an empty answer is a failure. */
export async function captureWindowImage(capture: () => Promise<Uint8Array> = coreApi.captureWindow): Promise<Blob> {
  const bytes = await capture();
  if (bytes.length === 0) throw new Error('the capture is empty');
  return new Blob([bytes as BlobPart], { type: 'image/png' });
}

export async function decodeImage(blob: Blob): Promise<DecodedImage> {
  const bitmap = await createImageBitmap(blob, { imageOrientation: 'from-image' });
  return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() };
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function encode(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob && blob.type === type ? resolve(blob) : reject(new Error(`the image cannot be encoded as ${type}`))), type, quality),
  );
}

/** The picture drawn again at its own size and encoded in its type: pixels only. */
export async function redrawImage(image: DecodedImage, type: string): Promise<Blob> {
  const canvas = canvasOf(Math.max(1, image.width), Math.max(1, image.height));
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no canvas to draw the image');
  if (type === 'image/jpeg') {
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }
  context.drawImage(image.source, 0, 0, canvas.width, canvas.height);
  return encode(canvas, type, type === 'image/jpeg' ? 0.92 : undefined);
}

/** A JPEG of at most 3 MiB: scaled to 2400 pixels at most, then smaller by 0.7 until a quality fits. */
export async function shrinkImage(image: DecodedImage): Promise<Blob> {
  let scale = Math.min(1, maxImageSide / Math.max(image.width, image.height));
  for (;;) {
    const canvas = canvasOf(Math.max(1, Math.round(image.width * scale)), Math.max(1, Math.round(image.height * scale)));
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no canvas to draw the image');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image.source, 0, 0, canvas.width, canvas.height);
    for (const quality of jpegQualities) {
      const blob = await encode(canvas, 'image/jpeg', quality);
      if (blob.size <= imageSizeLimit) return blob;
    }
    if (scale < 0.1) throw new Error('the image cannot be made small enough');
    scale *= scaleStep;
  }
}

/** The name with its last extension replaced by ".jpg" (added when there is none). */
export function jpegName(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.jpg';
}

/**
 * The record of an image to send. A capture goes as it is; any other picture is
 * redrawn, in its type when it is a small PNG or JPEG, else as a shrunk JPEG.
 */
export async function prepareImage(
  blob: Blob,
  name: string,
  source: 'capture' | 'file' = 'file',
  decode: (blob: Blob) => Promise<DecodedImage> = decodeImage,
): Promise<PreparedImage> {
  if (source === 'capture') return record(blob, name);
  const image = await decode(blob);
  try {
    const small = (sentImageTypes as readonly string[]).includes(blob.type) && blob.size <= imageSizeLimit;
    if (small) {
      const redrawn = await redrawImage(image, blob.type);
      if (redrawn.size <= imageSizeLimit) return record(redrawn, name);
    }
    return record(await shrinkImage(image), jpegName(name));
  } finally {
    image.close?.();
  }
}
