// The interface's icon set: square design boxes, outline paths drawn with
// round caps and joins, and the product's mark, filled with the even-odd rule.

export const iconStroke = 1.4;

export interface Icon {
  size: number;
  paths: string[];
  /** The icon's own box, width by height, when it is not the size by the size. */
  box?: [number, number];
  fill?: boolean;
}

export const iconTable = {
  enter: { size: 14, paths: ['M11 3v4.5H3.5', 'M6 5L3.5 7.5 6 10'] },
  backspace: { size: 14, paths: ['M5.2 2.8h6c.6 0 1 .4 1 1v6.4c0 .6-.4 1-1 1h-6L1.6 7z', 'M7.1 5.4l3 3M10.1 5.4l-3 3'] },
  'arrow-left': { size: 14, paths: ['M11.5 7h-9', 'M6 3.5L2.5 7 6 10.5'] },
  'arrow-right': { size: 14, paths: ['M2.5 7h9', 'M8 3.5L11.5 7 8 10.5'] },
  target: { size: 14, paths: ['M12 7a5 5 0 1 0-10 0a5 5 0 1 0 10 0', 'M9 7a2 2 0 1 0-4 0a2 2 0 1 0 4 0'] },
  check: { size: 10, paths: ['M2 5.2l2 2 4-4.4'] },
  close: { size: 12, paths: ['M2.5 2.5l7 7M9.5 2.5l-7 7'] },
  plus: { size: 12, paths: ['M6 1.5v9M1.5 6h9'] },
  'chevron-right': { size: 14, paths: ['M5 3l4 4-4 4'] },
  // A sheet with a folded corner; the same sheet with an arrow coming in.
  file: { size: 14, paths: ['M3.5 1.8h4.6l2.4 2.4v8c0 .3-.2.5-.5.5H3.5c-.3 0-.5-.2-.5-.5V2.3c0-.3.2-.5.5-.5z', 'M8 1.8v2.5h2.5'] },
  import: { size: 14, paths: ['M4.5 4V2.3c0-.3.2-.5.5-.5h4l2.5 2.5v7.9c0 .3-.2.5-.5.5H5c-.3 0-.5-.2-.5-.5V10', 'M1.5 7h6', 'M5.5 5l2 2-2 2'] },
  // Three lines of a sum; a gear; a small computer screen on its foot.
  lines: { size: 12, paths: ['M2 3.5h8', 'M2 6h8', 'M2 8.5h5'] },
  gear: {
    size: 14,
    paths: [
      'M7 4.9a2.1 2.1 0 1 0 0 4.2a2.1 2.1 0 1 0 0-4.2',
      'M7 1.5v1.4M7 11.1v1.4M1.5 7h1.4M11.1 7h1.4M3.1 3.1l1 1M9.9 9.9l1 1M3.1 10.9l1-1M9.9 4.1l1-1',
    ],
  },
  computer: { size: 14, paths: ['M2.5 3h9c.3 0 .5.2.5.5v5.5c0 .3-.2.5-.5.5h-9c-.3 0-.5-.2-.5-.5V3.5c0-.3.2-.5.5-.5z', 'M5 12h4M7 9.5V12'] },
  // A rounded page whose lower edge draws to a point, with a V cut through it.
  mark: {
    size: 14,
    box: [796.2, 1000],
    fill: true,
    paths: [
      'M96 0H700.2C753.2 0 796.2 43 796.2 96V590C796.2 650 770 700 722 742L458 968C424 996 372.2 996 338.2 968L74.2 742C26.2 700 0 650 0 590V96C0 43 43 0 96 0Z' +
        'M212 210L398.1 700 584.2 210H498L398.1 490 298.2 210Z',
    ],
  },
} satisfies Record<string, Icon>;

export type IconName = keyof typeof iconTable;

export function iconOf(name: IconName): Icon {
  return iconTable[name];
}

/** The outline icon as a CSS url value holding an SVG data address, for style sheets. */
export function iconDataUrl(name: IconName, colour: string): string {
  const icon = iconOf(name);
  const s = icon.size;
  const paths = icon.paths.map((d) => `<path d="${d}"/>`).join('');
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" viewBox="0 0 ${s} ${s}" fill="none" ` +
    `stroke="${colour}" stroke-width="${iconStroke}" stroke-linecap="round" stroke-linejoin="round">${paths}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}
