// @vitest-environment happy-dom
// The files of a document: taking them in, copies that carry or omit their
// bytes, pastes that adopt them, refusals with their reasons, and uploads that
// retry on a fake clock.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { createEditor, fullPreset } from '../presets';
import type { ClipboardBlock } from '../text/clipboard';
import { AssetStore, type FileConfig } from './asset-store';
import { assetIdOf } from './bytes';
import { defaultReason, formatSize, readReason, REASON_MESSAGES } from './reasons';
import { retryDelay, RETRY_DEFAULTS } from './uploads';
import { MediaBlock } from '../media/media-block';

const editors: Editor[] = [];
afterEach(() => {
  vi.useRealTimers();
  for (const e of editors.splice(0)) e.destroy();
});

function make(files: FileConfig = {}): { editor: Editor; store: AssetStore } {
  const editor = createEditor({ preset: fullPreset, files });
  editors.push(editor);
  return { editor, store: AssetStore.get(editor) };
}

/** Bytes that differ by a seed, of a given size, starting with a PNG signature. */
function picture(size: number, seed = 1): File {
  const bytes = new Uint8Array(size);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  for (let i = 8; i < size; i++) bytes[i] = (i * seed) & 0xff;
  return new File([bytes], `p${seed}.png`, { type: 'image/png' });
}

const image = (ref: string): ClipboardBlock => ({ type: 'image', partial: false, props: { ref, alt: '' } });

async function mediaAfterIdle(editor: Editor, store: AssetStore) {
  await store.whenIdle();
  await editor.commit();
  return [...editor.mirror.blocksByType.get('image') ?? []].filter((b) => !b.isDeleted).map((b) => ({ ref: b.node.data.get('ref'), status: b.node.data.get('status'), reason: (b.node.data.get('reason') as { code?: string } | undefined)?.code }));
}

describe('reasons and sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024, '1 MB'],
    [2.25 * 1024 * 1024, '2.3 MB'],
  ])('%i bytes read as %s', (n, text) => expect(formatSize(n)).toBe(text));

  it('stored reasons keep only known codes, and messages cut to 300 characters', () => {
    expect(readReason({ code: 'nope', message: 'x' })).toBeNull();
    expect(readReason({ code: 'corrupt' })).toEqual({ code: 'corrupt', message: REASON_MESSAGES.corrupt });
    expect(readReason({ code: 'upload-failed', message: 'y'.repeat(400) })!.message).toHaveLength(300);
    expect(defaultReason('rejected')!.code).toBe('too-large');
    expect(defaultReason('ready')).toBeNull();
  });
});

describe('taking files in', () => {
  it('the same picture taken in twice is stored once, under the SHA-256 of its bytes', async () => {
    const { store } = make();
    const file = picture(100);
    const a = await store.ingest(file);
    const b = await store.ingest(picture(100));
    expect(a.ref).toBe(b.ref);
    expect(a.id).toBe(await assetIdOf(new Uint8Array(await file.arrayBuffer())));
    expect(store.indexedHashes()).toEqual([a.id]);
  });

  it('with a 1 MiB limit a 2 MiB picture is refused, its reason naming both sizes', async () => {
    const { store } = make({ maxFileSize: 1024 * 1024 });
    const staged = await store.stage(picture(2 * 1024 * 1024));
    expect(staged).toEqual({ id: '', ref: '', props: { status: 'rejected', reason: { code: 'too-large', message: 'The file is too large (2 MB); the limit is 1 MB.' } } });
  });

  it('the document form of a picture still being taken in has no address and says it is missing', async () => {
    const { editor } = make();
    const block = editor.edits.insertPending('image', { ref: 'kelto-pending:1', status: 'pending', name: 'p.png' }) as MediaBlock;
    expect(block.exportProps).toEqual({ ref: '', alt: '', name: 'p.png', status: 'missing' });
  });
});

describe('copies and pastes', () => {
  async function copyOf(editor: Editor, store: AssetStore, files: File[]) {
    const blocks: ClipboardBlock[] = [];
    for (const f of files) blocks.push(image((await store.ingest(f)).ref));
    return { blocks, assets: store.embedAssets(blocks) };
  }

  it('a copy holding 3 MiB of pictures carries no bytes: another editor shows them missing, the same one shows them', async () => {
    const { editor, store } = make();
    const copy = await copyOf(editor, store, [picture(1.5 * 1024 * 1024, 1), picture(1.5 * 1024 * 1024, 2)]);
    expect(Object.values(copy.assets!).every((e) => e.omitted === true && e.data === undefined)).toBe(true);

    const other = make();
    await other.editor.io.importFragment(copy);
    expect(await mediaAfterIdle(other.editor, other.store)).toEqual([
      { ref: copy.blocks[0].props!.ref, status: 'missing', reason: 'not-embedded' },
      { ref: copy.blocks[1].props!.ref, status: 'missing', reason: 'not-embedded' },
    ]);

    await editor.io.importFragment(copy);
    expect((await mediaAfterIdle(editor, store)).map((m) => m.status)).toEqual(['ready', 'ready']);
  });

  it('a small copy carries its bytes, and another editor takes them in', async () => {
    const { editor, store } = make();
    const copy = await copyOf(editor, store, [picture(2000)]);
    expect(typeof copy.assets![Object.keys(copy.assets!)[0]].data).toBe('string');
    const other = make();
    await other.editor.io.importFragment(copy);
    expect((await mediaAfterIdle(other.editor, other.store))[0].status).toBe('ready');
    expect(other.store.indexedHashes()).toEqual(store.indexedHashes());
  });

  it('a pasted entry whose bytes do not match its id is ignored and its blocks show corrupt', async () => {
    const { editor, store } = make();
    const copy = await copyOf(editor, store, [picture(500, 1)]);
    const id = Object.keys(copy.assets!)[0];
    copy.assets![id] = { ...copy.assets![id], data: btoa('not the picture') };
    const other = make();
    await other.editor.io.importFragment(copy);
    expect(await mediaAfterIdle(other.editor, other.store)).toEqual([{ ref: `kelto-asset:${id}`, status: 'missing', reason: 'corrupt' }]);
    expect(other.store.indexedHashes()).toEqual([]);
  });

  it('the HTML of a copy inlines small pictures up to the inline limit in all', async () => {
    const { editor, store } = make({ maxInlineSize: 3000 });
    const { blocks } = await copyOf(editor, store, [picture(2000, 1), picture(2000, 2)]);
    const out = store.externalize(blocks, { inline: true });
    expect(String(out[0].props!.ref)).toMatch(/^data:image\/png;base64,/);
    expect(out[1].props!.ref).toBe('');
    expect(store.externalize(blocks).map((b) => b.props!.ref)).toEqual(['', '']);
  });
});

describe('uploads', () => {
  it('retry after 0, 2 and 4 seconds, and after 8 attempts wait for the network', () => {
    expect([1, 2, 3, 4, 5].map((a) => retryDelay(a, RETRY_DEFAULTS))).toEqual([0, 2000, 4000, 8000, 16000]);
    expect(retryDelay(20, RETRY_DEFAULTS)).toBe(60000);
  });

  it('a failing upload is sent again on the clock, then waits for the network to come back', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const attempts: number[] = [];
    const host = vi.fn(async () => {
      attempts.push(Date.now());
      throw new Error('offline host');
    });
    const { editor, store } = make({ onBeforePersist: host, autoRetry: { maxAttempts: 4 } });
    const { ref } = await store.ingest(picture(300));
    editor.edits.insertPending('image', { ref, status: 'pending' });
    await editor.commit();
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(10);
    await vi.advanceTimersByTimeAsync(10_000);
    // Each retry waits 0, then 2, then 4 seconds after the failure before it.
    expect(attempts.map((t) => Math.round((t - start) / 1000))).toEqual([0, 0, 2, 6]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts).toHaveLength(4);
    const [block] = editor.mirror.blocksByType.get('image')!;
    expect(block.node.data.get('status')).toBe('error');
    expect((block.node.data.get('reason') as { message: string }).message).toBe('The upload failed: offline host');
    // The network back: the count starts again, the first retry at once and the next after 0 then 2 seconds.
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(10);
    expect(attempts).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(2000);
    expect(attempts).toHaveLength(7);
  });

  it('a success records the hosted address and sets the blocks ready', async () => {
    const { editor, store } = make({ onBeforePersist: async () => ({ ref: 'https://cdn.example/p.png' }) });
    const { ref, id } = await store.ingest(picture(300));
    editor.edits.insertPending('image', { ref, status: 'pending' });
    await editor.commit();
    await store.whenResumed();
    await store.whenIdle();
    expect(store.hostUrls([id])).toEqual({ [id]: 'https://cdn.example/p.png' });
    expect([...editor.mirror.blocksByType.get('image')!][0].node.data.get('status')).toBe('ready');
  });

  it('deleting a block whose file is uploading aborts the upload', async () => {
    let signal: AbortSignal | null = null;
    const { editor, store } = make({
      onBeforePersist: (_file, options) =>
        new Promise((_, reject) => {
          signal = options.signal;
          options.signal.addEventListener('abort', () => reject(new Error('aborted')));
        }),
    });
    const { ref } = await store.ingest(picture(300));
    const block = editor.edits.insertPending('image', { ref, status: 'pending' });
    await editor.commit();
    await store.whenResumed();
    await vi.waitFor(() => expect(signal).not.toBeNull());
    editor.edits.delete(block);
    await editor.commit();
    await vi.waitFor(() => expect(signal!.aborted).toBe(true));
  });
});
