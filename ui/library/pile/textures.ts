// The pile's pictures, drawn once on canvases: the paper's grain, the title on the top
// sheet, the edge of a ream, and two soft shadows.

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

export function paperCanvas(): HTMLCanvasElement {
  const width = 512;
  const height = 768;
  const canvas = makeCanvas(width, height);
  const c = context(canvas);
  const image = c.createImageData(width, height);
  const d = image.data;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const n = 0.6 * hashNoise(0.731 * x + 57.17 * y) + 0.4 * hashNoise(3.1 * Math.floor(x / 3) + 19.7 * Math.floor(y / 9));
      const border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2 ? 7 : 0;
      const g = 252 + 3 * n - border;
      const i = (y * width + x) * 4;
      d[i] = g;
      d[i + 1] = g;
      d[i + 2] = g - 1;
      d[i + 3] = 255;
    }
  }
  c.putImageData(image, 0, 0);
  return canvas;
}

export function edgeCanvas(): HTMLCanvasElement {
  const width = 256;
  const height = 512;
  const canvas = makeCanvas(width, height);
  const c = context(canvas);
  const image = c.createImageData(width, height);
  const d = image.data;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const a =
        254 -
        12 * hashNoise(3.17 * y) -
        8 * hashNoise(7.3 * Math.floor(y / 5)) -
        5 * hashNoise(1.9 * Math.floor(y / 19)) -
        3 * hashNoise(2.3 * Math.floor(x / 11) + 5.1 * Math.floor(y / 3));
      const i = (y * width + x) * 4;
      d[i] = a;
      d[i + 1] = a;
      d[i + 2] = a - 2;
      d[i + 3] = 255;
    }
  }
  c.putImageData(image, 0, 0);
  return canvas;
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
 * The title written on a copy of the paper: words in lines of at most 360 pixels, a caret
 * when asked. Returns the rows the writing covers (the rest is the paper as it is).
 */
export function drawTitle(target: HTMLCanvasElement, paper: HTMLCanvasElement, title: TitleText): RowBand {
  const c = context(target);
  c.drawImage(paper, 0, 0);
  const showPlaceholder = title.text === '' && title.fresh;
  const text = showPlaceholder ? title.placeholder : title.text;
  c.font = '400 46px "Geist Serif", Georgia, serif';
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillStyle = showPlaceholder ? '#BDBDBD' : title.untitled ? '#A8A8A8' : '#222222';
  const lines: string[] = [];
  for (const word of text.split(/\s+/).filter((w) => w !== '')) {
    const last = lines.length - 1;
    if (last >= 0 && c.measureText(`${lines[last]} ${word}`).width <= 360) lines[last] = `${lines[last]} ${word}`;
    else lines.push(word);
  }
  const top = 384 - ((lines.length - 1) * 58) / 2;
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
  // A line's glyphs and the caret reach well within 40 pixels of its middle.
  const reach = 40;
  const last = top + Math.max(0, lines.length - 1) * 58;
  return { top: Math.max(0, Math.floor(Math.min(top, 384) - reach)), bottom: Math.min(target.height, Math.ceil(Math.max(last, 384) + reach)) };
}
