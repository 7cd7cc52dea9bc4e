// An update installed from the real window, on a copy of the program: the loopback
// service offers a newer version signed with a key made by minisign; "Install and
// restart" replaces the copy with the package and starts it, and the book that was
// open opens again (its opening makes a new backup copy).
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { binary, removeTree, startApp, type VelnorApp } from './harness';
import { element, newBook, openByClick, until } from './writer';
import { pageUntil } from './wait';

/** A loopback update service offering 0.3.4 (the program with bytes after it), signed by a key of `folder`. */
async function serveRelease(folder: string): Promise<{ server: Server; pkg: Buffer; env: Record<string, string>; fetched: { package: number } }> {
  // The next version: the same program with bytes of its own after it, still an ELF file.
  const packageFile = join(folder, 'velnor-0.3.4');
  writeFileSync(packageFile, Buffer.concat([readFileSync(binary), Buffer.from('\nthe next version\n')]));
  const pub = join(folder, 'key.pub');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', join(folder, 'key.sec')], { stdio: 'ignore' });
  // The signature names the release it is made for, as the deployment signs it.
  execFileSync('minisign', ['-S', '-s', join(folder, 'key.sec'), '-m', packageFile, '-t', 'version:0.3.4'], { stdio: 'ignore' });
  const signature = readFileSync(`${packageFile}.minisig`).toString('base64');
  const pkg = readFileSync(packageFile);
  const fetched = { package: 0 };
  const server = createServer((req, res) => {
    if (req.url === '/alpha/latest.json') {
      const { port } = server.address() as AddressInfo;
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(
        JSON.stringify({ version: '0.3.4', notes: '- Steadier piles', linux: { url: `http://127.0.0.1:${port}/velnor-0.3.4`, signature } }),
      );
    } else if (req.url === '/velnor-0.3.4') {
      fetched.package++;
      res.writeHead(200).end(pkg);
    }
    else res.writeHead(404).end();
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  const env = { VELNOR_UPDATE_ENDPOINT: `http://127.0.0.1:${port}/alpha/latest.json`, VELNOR_UPDATE_PUBKEY: readFileSync(pub).toString('base64') };
  return { server, pkg, env, fetched };
}

describe('an update from the window', () => {
  const folder = mkdtempSync(join(tmpdir(), 'velnor-update-e2e-'));
  let server: Server | undefined;
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.kill();
    app?.cleanup();
    await new Promise((ok) => (server ? server.close(ok) : ok(null)));
    removeTree(folder);
  });

  it('installs the signed package in place of the program and reopens the book', async () => {
    const program = join(folder, 'bin', 'velnor');
    execFileSync('mkdir', ['-p', join(folder, 'bin')]);
    copyFileSync(binary, program);
    const served = await serveRelease(folder);
    server = served.server;
    const pkg = served.pkg;
    app = await startApp({ binary: program, env: served.env });
    await newBook(app, 'Le Phare');
    await openByClick(app, 'Le Phare');
    const [book] = await app.invoke<{ id: string }[]>('library_list');
    const backups = join(app.dataFolder, 'backups', book.id);
    const before = new Set(existsSync(backups) ? readdirSync(backups) : []);

    await (await element(app, '[data-update-corner]', 60_000)).click();
    const card = await pageUntil<{ headline: string; news: string }>(
      app,
      'the update card',
      `const card = document.querySelector('.update-card.open');
       return card ? { headline: card.querySelector('.headline').textContent, news: card.querySelector('.news').textContent.trim() } : null;`,
    );
    expect(card).toEqual({ headline: 'Velnor 0.3.4 is ready · 0.3.3 today', news: 'Steadier piles' });
    await (await element(app, '.update-card.open .install')).click();

    await until('the installed package', async () => existsSync(program) && readFileSync(program).equals(pkg), 30_000);
    expect(readdirSync(join(folder, 'bin'))).toEqual(['velnor']);
    await until('the book opened again', async () => existsSync(backups) && readdirSync(backups).some((n) => !before.has(n)), 60_000);
    expect(app.running).toBe(true);
  });
});

describe('an update offered to a program the user may not replace', () => {
  const folder = mkdtempSync(join(tmpdir(), 'velnor-update-e2e-'));
  let server: Server | undefined;
  let app: VelnorApp | undefined;
  afterAll(async () => {
    await app?.stop();
    await new Promise((ok) => (server ? server.close(ok) : ok(null)));
    removeTree(folder);
  });

  it('tells of the new version and that it cannot write its program, downloads nothing and offers no installation', async () => {
    // A copy of the writer's own that nobody may write (the superuser included).
    const program = join(folder, 'bin', 'velnor');
    execFileSync('mkdir', ['-p', join(folder, 'bin')]);
    copyFileSync(binary, program);
    chmodSync(program, 0o555);
    const served = await serveRelease(folder);
    server = served.server;
    app = await startApp({ binary: program, env: served.env });
    await (await element(app, '[data-update-corner]', 60_000)).click();
    const card = await pageUntil<{ headline: string; by: string; buttons: string[] }>(
      app,
      'the update card',
      `const card = document.querySelector('.update-card.open');
       return card ? { headline: card.querySelector('.headline').textContent, by: card.querySelector('[data-update-by]')?.textContent ?? '',
         buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()) } : null;`,
    );
    expect(card).toEqual({
      headline: 'Velnor 0.3.4 is out · 0.3.3 today',
      by: 'Velnor cannot write its own program here, so it does not update itself.',
      buttons: ['Later'],
    });
    // The core refuses the download itself, saying why, and there is nothing to install.
    expect(await app.failure('plugin:updater|download')).toBe(
      `update: the update could not be installed: the program ${program} cannot be written, so Velnor cannot replace it`,
    );
    expect(await app.failure('plugin:updater|install')).toBe('update: there is no downloaded update to install');
    expect(served.fetched.package).toBe(0);
    expect(readFileSync(program).equals(readFileSync(binary))).toBe(true);
    expect(readdirSync(join(folder, 'bin'))).toEqual(['velnor']);
  });
});
