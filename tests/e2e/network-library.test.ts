// The network library is opened at the first download, not at the start: with a library
// under its name that is no network library, Velnor starts and shows its window, and the
// update check and the media fetch each fail with their own error naming the library.
import { copyFileSync, mkdtempSync, realpathSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeTree, startApp, type VelnorApp } from './harness';

describe('a network library that cannot serve', () => {
  const folder = mkdtempSync(join(tmpdir(), 'velnor-network-library-'));
  let server: Server;
  let app: VelnorApp;
  let hits = 0;

  beforeAll(async () => {
    // The compression library under the network library's name, found first on the path.
    const multiarch = process.arch === 'arm64' ? 'aarch64-linux-gnu' : 'x86_64-linux-gnu';
    copyFileSync(realpathSync(`/usr/lib/${multiarch}/libz.so.1`), join(folder, 'libcurl.so.4'));
    server = createServer((_req, res) => {
      hits++;
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(Buffer.from('not fetched'));
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    const { port } = server.address() as AddressInfo;
    app = await startApp({ env: { LD_LIBRARY_PATH: folder, VELNOR_UPDATE_ENDPOINT: `http://127.0.0.1:${port}/alpha/latest.json` } });
  });
  afterAll(async () => {
    await app?.stop();
    await new Promise((ok) => server?.close(ok));
    removeTree(folder);
  });

  it('starts, and fails the update check and the media fetch saying which library, then keeps running', async () => {
    const { port } = server.address() as AddressInfo;
    const why = 'the network library libcurl.so.4 has no curl_global_init';
    expect(await app.failure('plugin:updater|check')).toBe(`update: the update description could not be fetched: ${why}`);
    const url = `http://127.0.0.1:${port}/jaune.png`;
    expect(await app.failure('media_fetch', { url })).toBe(`bad request: the file at "${url}" could not be fetched: ${why}`);
    expect(hits).toBe(0);
    expect(await app.invoke('library_list')).toEqual([]);
    expect(app.running).toBe(true);
  });
});
