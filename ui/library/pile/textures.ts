// The pile's pictures: the paper's grain and the edge of a ream (computed pixel by
// pixel), the title on the top sheet (written on a canvas, in the band of rows its
// writing covers), and two soft shadows (drawn once on canvases).

import { hashNoise } from './noise';

export function makeCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const c = canvas.getContext('2d');
  if (!c) throw new Error('no 2D canvas for the pile');
  return c;
}

/** The paper's and the ream edge's pictures: their sizes, and the grey of each pixel (an sRGB byte; blue is a level or two lower). */
export const paperSize = { width: 512, height: 768 };
export const edgeSize = { width: 256, height: 512 };

/** A value stored as a canvas stores it: clamped to a byte, rounded half to even. */
const byte = new Uint8ClampedArray(1);
function asByte(v: number): number {
  byte[0] = v;
  return byte[0];
}

export function paperShade(x: number, y: number): number {
  const { width, height } = paperSize;
  const n = 0.6 * hashNoise(0.731 * x + 57.17 * y) + 0.4 * hashNoise(3.1 * Math.floor(x / 3) + 19.7 * Math.floor(y / 9));
  const border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2 ? 7 : 0;
  return asByte(252 + 3 * n - border);
}

export function edgeShade(x: number, y: number): number {
  return asByte(
    254 -
      12 * hashNoise(3.17 * y) -
      8 * hashNoise(7.3 * Math.floor(y / 5)) -
      5 * hashNoise(1.9 * Math.floor(y / 19)) -
      3 * hashNoise(2.3 * Math.floor(x / 11) + 5.1 * Math.floor(y / 3)),
  );
}

/** A black rectangle blurred on a transparent ground. */
export function shadowCanvas(width: number, height: number, at: number, blur: number): HTMLCanvasElement {
  const canvas = makeCanvas(width, height);
  const c = context(canvas);
  // Blurred through a shadow: the rectangle itself is drawn off the canvas, its shadow
  // falls in place (the canvas filter property is missing from some engines).
  const away = width + 1000;
  c.shadowColor = '#000';
  c.shadowBlur = blur * 2;
  c.shadowOffsetX = away;
  c.fillStyle = '#000';
  c.fillRect(at - away, at, 180, 284);
  return canvas;
}

export interface TitleText {
  text: string;
  placeholder: string;
  fresh: boolean;
  untitled: boolean;
  caret: boolean;
  caretOn: boolean;
}

/** Rows of a picture, from `top` to before `bottom`. */
export interface RowBand {
  top: number;
  bottom: number;
}

/**
 * The title written on the paper: words in lines of at most 360 pixels, a caret when
 * asked. Only a band of the 512 × 768 picture is drawn, on `target` (sized to it): the
 * rows the writing covers, and the rows `also` (where earlier writing is to be
 * covered). Returns the band drawn and the rows the writing covers.
 */
export function drawTitle(target: HTMLCanvasElement, title: TitleText, also: RowBand): { drawn: RowBand; writing: RowBand } {
  let c = context(target);
  const font = '400 46px "Geist Serif", Georgia, serif';
  c.font = font;
  const showPlaceholder = title.text === '' && title.fresh;
  const text = showPlaceholder ? title.placeholder : title.text;
  const lines: string[] = [];
  for (const word of text.split(/\s+/).filter((w) => w !== '')) {
    const last = lines.length - 1;
    if (last >= 0 && c.measureText(`${lines[last]} ${word}`).width <= 360) lines[last] = `${lines[last]} ${word}`;
    else lines.push(word);
  }
  const top = 384 - ((lines.length - 1) * 58) / 2;
  // A line's glyphs and the caret reach well within 40 pixels of its middle.
  const reach = 40;
  const lastLine = top + Math.max(0, lines.length - 1) * 58;
  const writing = { top: Math.max(0, Math.floor(Math.min(top, 384) - reach)), bottom: Math.min(paperSize.height, Math.ceil(Math.max(lastLine, 384) + reach)) };
  const drawn = also.bottom > also.top ? { top: Math.min(writing.top, also.top), bottom: Math.max(writing.bottom, also.bottom) } : writing;
  const rows = drawn.bottom - drawn.top;
  if (target.width !== paperSize.width || target.height !== rows) {
    target.width = paperSize.width;
    target.height = rows;
    c = context(target);
    c.font = font;
  }
  // The paper under the band.
  const paper = c.createImageData(paperSize.width, rows);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < paperSize.width; x++) {
      const g = paperShade(x, drawn.top + y);
      const i = (y * paperSize.width + x) * 4;
      paper.data[i] = paper.data[i + 1] = g;
      paper.data[i + 2] = g - 1;
      paper.data[i + 3] = 255;
    }
  c.putImageData(paper, 0, 0);
  c.setTransform(1, 0, 0, 1, 0, -drawn.top);
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillStyle = showPlaceholder ? '#BDBDBD' : title.untitled ? '#A8A8A8' : '#222222';
  lines.forEach((line, i) => c.fillText(line, 256, top + i * 58));
  if (title.caret && title.caretOn) {
    c.fillStyle = '#111111';
    if (title.text === '') {
      const width = showPlaceholder ? c.measureText(lines[0] ?? '').width : 0;
      c.fillRect(256 - width / 2 - 6 - 3, 384 - 26, 3, 52);
    } else {
      const last = lines[lines.length - 1] ?? '';
      const y = top + (lines.length - 1) * 58;
      c.fillRect(256 + c.measureText(last).width / 2 + 5, y - 26, 3, 52);
    }
  }
  c.setTransform(1, 0, 0, 1, 0, 0);
  return { drawn, writing };
}
