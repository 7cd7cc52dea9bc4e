// How much one manuscript may hold for the page to read and analyse it. The core's
// limits count bytes; a page's work counts elements and lines: 64 MiB of short lines or
// of empty paragraphs would exhaust the web view. Measured in the application's web
// view: three million tags read in about 7 s and analyse in 6 s, half a million lines
// of text in about as long. Beyond these a manuscript is refused as too large.

export const maxMarkupTags = 3_000_000;
export const maxTextLines = 500_000;

/** A failure the import flow shows as the refusal "tooLarge". */
export function tooLargeToRead(what: string): Error {
  return new Error(`${what} is too large to read (import:tooLarge)`);
}

/** The number of "<" in a text: at least one per tag. */
export function markupTags(text: string, stopAfter: number): number {
  let count = 0;
  for (let at = text.indexOf('<'); at >= 0 && count <= stopAfter; at = text.indexOf('<', at + 1)) count++;
  return count;
}

/** An upper bound of the lines of a text (each LF and each CR may start one). */
export function lineEnds(text: string, stopAfter: number): number {
  let count = 0;
  for (let i = 0; i < text.length && count <= stopAfter; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || c === 13) count++;
  }
  return count;
}

/** The core's limit of a whole manuscript file, in bytes: a pasted manuscript is held to it too. */
export const maxManuscriptBytes = 209_715_200;

/** The largest read manuscript, as UTF-8 JSON, that the pending import store keeps. */
export const maxPendingReadBytes = 67_108_864;
