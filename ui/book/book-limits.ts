/** What a book file holds at most (the core's limits), less room for the book's own text and journals. */
export const BOOK_LIMITS = {
  entry: 256 * 1024 * 1024,
  total: 1024 * 1024 * 1024,
  entries: 256,
  /** Kept for the manifest, the snapshot and the writing journals. */
  reserveBytes: 128 * 1024 * 1024,
  reserveEntries: 8,
};
