// Raw request and answer bodies that carry several parts: lengths and counts
// are unsigned 32-bit little-endian; a final part without a length runs to the
// end. The core decodes the same layouts; tests/fixtures/framings holds the
// bytes both sides are checked against.

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function jsonBytes(value: unknown): Uint8Array {
  return encoder.encode(JSON.stringify(value));
}

/** Lays parts end to end in one array of the exact final size. */
class Writer {
  readonly bytes: Uint8Array;
  private readonly view: DataView;
  private at = 0;

  constructor(size: number) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
  }

  u32(n: number): void {
    this.view.setUint32(this.at, n, true);
    this.at += 4;
  }

  raw(part: Uint8Array): void {
    this.bytes.set(part, this.at);
    this.at += part.length;
  }

  sized(part: Uint8Array): void {
    this.u32(part.length);
    this.raw(part);
  }
}

/** Book framing: manifest JSON with its length, then the snapshot to the end. */
export function frameBook(manifest: unknown, snapshot: Uint8Array): Uint8Array {
  const m = jsonBytes(manifest);
  const w = new Writer(4 + m.length + snapshot.length);
  w.sized(m);
  w.raw(snapshot);
  return w.bytes;
}

/** Save framing: manifest, snapshot, then a count and each named entry, in key order. */
export function frameSave(manifest: unknown, snapshot: Uint8Array, entries: Record<string, Uint8Array>): Uint8Array {
  const steps = frameSaveSteps(manifest, snapshot, entries);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** Bytes copied into a frame between two steps of `frameSaveSteps`. */
export const frameStepBytes = 512 * 1024;

/**
 * `frameSave` as steps, each copying at most `frameStepBytes` of the parts, for a caller
 * that gives the page its turn between them: a long book's body is never copied in one go.
 * The parts must stay as they are until it returns.
 */
export function* frameSaveSteps(manifest: unknown, snapshot: Uint8Array, entries: Record<string, Uint8Array>): Generator<void, Uint8Array, void> {
  const m = jsonBytes(manifest);
  const named = Object.keys(entries).map((name) => [encoder.encode(name), entries[name]] as const);
  let size = 4 + m.length + 4 + snapshot.length + 4;
  for (const [name, data] of named) size += 4 + name.length + 4 + data.length;
  const w = new Writer(size);
  let room = frameStepBytes;
  function* sized(part: Uint8Array): Generator<void, void, void> {
    w.u32(part.length);
    for (let at = 0; at < part.length; ) {
      if (room <= 0) {
        yield;
        room = frameStepBytes;
      }
      const piece = part.subarray(at, at + room);
      w.raw(piece);
      at += piece.length;
      room -= piece.length;
    }
  }
  yield* sized(m);
  yield* sized(snapshot);
  w.u32(named.length);
  for (const [name, data] of named) {
    yield* sized(name);
    yield* sized(data);
  }
  return w.bytes;
}

/** File framing: the file name with its length, then the file's bytes to the end. */
export function frameFile(name: string, bytes: Uint8Array): Uint8Array {
  const n = encoder.encode(name);
  const w = new Writer(4 + n.length + bytes.length);
  w.sized(n);
  w.raw(bytes);
  return w.bytes;
}

/** Pending-import framing: meta JSON, read JSON, then the snapshot to the end. */
/** `read` is the read manuscript, or its UTF-8 JSON already made (a review sends the same one at every save). */
export function framePending(meta: unknown, read: unknown, snapshot: Uint8Array): Uint8Array {
  const m = jsonBytes(meta);
  const r = read instanceof Uint8Array ? read : jsonBytes(read);
  const w = new Writer(4 + m.length + 4 + r.length + snapshot.length);
  w.sized(m);
  w.sized(r);
  w.raw(snapshot);
  return w.bytes;
}

function viewOf(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

/** What the crash journal's reading gives: its updates, and the file name of the copy kept aside, if any. */
export interface JournalRead {
  updates: Uint8Array[];
  kept: string | null;
}

/**
 * Records framing (the crash journal's answer): a count, then each record with
 * its length, then, when the reading kept the journal aside, the copy's file
 * name to the end.
 */
export function unframeJournal(bytes: Uint8Array): JournalRead {
  const view = viewOf(bytes);
  const count = view.getUint32(0, true);
  const updates: Uint8Array[] = [];
  let at = 4;
  for (let i = 0; i < count; i++) {
    const length = view.getUint32(at, true);
    at += 4;
    updates.push(bytes.slice(at, at + length));
    at += length;
  }
  const kept = at < bytes.length ? new TextDecoder().decode(bytes.subarray(at)) : null;
  return { updates, kept };
}

/** The records alone. */
export function unframeRecords(bytes: Uint8Array): Uint8Array[] {
  return unframeJournal(bytes).updates;
}

export interface UnframedPending<Meta = Record<string, unknown>> {
  meta: Meta;
  /** The read manuscript's UTF-8 JSON, left for its reader to parse (a long one off the page's thread). */
  stored: Uint8Array;
  loro: Uint8Array;
}

/** Reads a stored unfinished import; a meta that is not JSON throws (the caller reports it). */
export function unframePending<Meta = Record<string, unknown>>(bytes: Uint8Array): UnframedPending<Meta> {
  const view = viewOf(bytes);
  const n = view.getUint32(0, true);
  const meta = JSON.parse(decoder.decode(bytes.subarray(4, 4 + n))) as Meta;
  const m = view.getUint32(4 + n, true);
  const readStart = 8 + n;
  return { meta, stored: bytes.slice(readStart, readStart + m), loro: bytes.slice(readStart + m) };
}
