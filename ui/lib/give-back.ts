// Giving a large buffer's memory back at once. A buffer dropped waits for the collector's
// next full collection, and a long book's save leaves megabytes of them: one per save
// until then.

/**
 * Empties `bytes`' buffer (detached) and frees its memory now; nothing may read any view
 * of that buffer afterwards. An engine without `transfer` moves it into a clone dropped at
 * once, a young object the collector takes soon. A buffer that cannot be detached (shared,
 * held by the engine) is left as it is.
 */
export function giveBack(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  try {
    if (typeof buffer.transfer === 'function') buffer.transfer(0);
    else structuredClone(buffer, { transfer: [buffer] });
  } catch {
    // Detached already, or not the page's to detach: left to the collector.
  }
}
