// The small pile beside each title of the list: one sheet for an empty book, then a
// stack that thickens with the words, as an SVG of 17 by 26 units.

import { manifestCount, pileDepth } from './recipe';

let filterCount = 0;

/** The stack's layers: round(1 + 6 t) for a book with words (halves upward), 0 without. */
export function miniatureLayers(words: number): number {
  const w = manifestCount(words);
  return w > 0 ? Math.floor(1 + 6 * pileDepth(w) + 0.5) : 0;
}

const outline = 'stroke="#00000024" stroke-width="0.6"';

export function pileMiniatureSvg(words: number): string {
  const L = miniatureLayers(words);
  const o = 7 - L;
  const id = `pile-shadow-${++filterCount}`;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="17" height="26" viewBox="0 0 17 26" aria-hidden="true">`,
    `<defs><filter id="${id}" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="1.1"/></filter></defs>`,
    `<rect x="2.5" y="${o + 2.5}" width="12" height="${16 + L}" rx="1.5" fill="#000" opacity="0.15" filter="url(#${id})"/>`,
  ];
  if (L > 0) {
    parts.push(`<rect x="2.5" y="${o + L + 0.5}" width="11" height="15" rx="1" fill="#fff" ${outline} transform="rotate(-5 8 ${o + L + 8})"/>`);
    parts.push(`<rect x="2.5" y="${o + 15.5}" width="11" height="${L}" rx="1" fill="#fff" ${outline}/>`);
    for (let e = 1; e < L; e += 2) parts.push(`<rect x="3" y="${o + 16 + e}" width="10" height="1" fill="#D3D2CD"/>`);
  }
  parts.push(`<rect x="2.5" y="${o + 0.5}" width="11" height="15" rx="1" fill="#fff" ${outline}/>`);
  parts.push(`<rect x="6" y="${o + 6}" width="4" height="1" fill="#CBCAC5"/>`);
  parts.push('</svg>');
  return parts.join('');
}
