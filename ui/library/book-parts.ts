// What the library model needs to make and open books, loaded with the first of them:
// the open book and its saved index, the book editor, the CRDT engine, the region types and typography.
export { OpenBook, savedIndexEntries } from '../book/open-book.svelte';
export { createBookEditor } from '../book/book-editor';
export { loadCrdt } from '../lib/crdt';
export { RegionTypes } from '../structure/region-types.svelte';
export { Typography } from '../book/typography.svelte';
export { caretAtStart, markCreated, newManifest, writerVersions } from '../book/app-data';
