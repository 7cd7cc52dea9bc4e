// Velnor installed from its Debian package into a scratch root, as a desktop sees it: the
// package passes Debian's and freedesktop's checks, hardened, its releases written from
// the changelog; the system names a book's type (also renamed without its extension) and
// opens it with Velnor, never a plain-text file; `gio open`, as a file manager does,
// starts Velnor with a book or a Word manuscript, or hands them to the running window;
// the installed command answers its help, its version and a mistake. The scratch root's own MIME and desktop databases are built for it, through
// XDG_DATA_DIRS and a fresh HOME: the machine's own are never written.
import { execFileSync, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { copyFileSync, chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../ui/import/testing/corpus';
import { createBook, manuscriptText, novelSnapshot } from './books';
import { binary, removeTree, startApp, type VelnorApp } from './harness';
import { soon, until } from './wait';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const gioOpen = join(repo, 'tests', 'e2e', 'tools', 'gio-open');
const APP_ID = 'app.velnor.Velnor';
const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const run = (program: string, args: string[], env?: Record<string, string>) => {
  const r = spawnSync(program, args, { env: env ?? process.env, encoding: 'utf8', maxBuffer: 64 << 20 });
  return { status: r.status, out: `${r.stdout ?? ''}${r.stderr ?? ''}`.trim() };
};

/**
 * A release of the tests' build, signed with a key made here and given by the environment:
 * its folder, with the package and the updater's artefacts.
 */
function release(keys: string, base: string): string {
  const env = { ...process.env, VELNOR_SIGNING_KEY: readFileSync(join(keys, 'release.key'), 'utf8'), VELNOR_UPDATE_PUBKEY: readFileSync(join(keys, 'release.pub')).toString('base64') };
  const said = execFileSync(join(repo, 'scripts', 'release'), [base, dirname(binary)], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return said.trim().split('\n').at(-1)!;
}

/** The window of the application's process that carries its class, with its icons' sizes. */
function mainWindow(pid: number): { wmClass: string; icons: string[] } | undefined {
  const ids = run('xdotool', ['search', '--pid', String(pid)]).out.split('\n').filter((l) => /^\d+$/.test(l));
  for (const id of ids) {
    const said = run('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_ICON']).out;
    const wmClass = /WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"/.exec(said)?.[1];
    if (wmClass === APP_ID) return { wmClass, icons: [...said.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`) };
  }
  return undefined;
}

describe('Velnor installed from its package', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'velnor-desktop-e2e-'));
  const root = join(scratch, 'root');
  const share = join(root, 'usr', 'share');
  const shelf = join(scratch, 'shelf');
  const installed = join(root, 'usr', 'bin', 'velnor');
  const keys = join(scratch, 'keys');
  const base = 'https://downloads.velnor.invalid/alpha';
  let released = '';
  let deb = '';
  let fromBuild: ReturnType<typeof mainWindow>;
  const books = { phare: join(shelf, 'Le Phare.velnor'), digue: join(shelf, 'La Digue.velnor') };

  // The desktop of a fresh HOME over the scratch root: what xdg-mime and gio read.
  const desktopEnv = (home: string, extra: Record<string, string> = {}) => ({
    ...(process.env as Record<string, string>),
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_DIRS: `${share}:/usr/share`,
    // The installed program on the search path, as /usr/bin is (the entry's TryExec looks).
    PATH: `${join(scratch, 'path')}:${process.env.PATH}`,
    ...extra,
  });

  beforeAll(async () => {
    mkdirSync(keys);
    execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'release.pub'), '-s', join(keys, 'release.key')], { stdio: 'ignore' });
    released = release(keys, base);
    deb = join(released, readdirSync(released).find((n) => n.endsWith('.deb'))!);
    execFileSync('dpkg-deb', ['-x', deb, root]);
    // (It says the folder is not on the search path: the tests give it where it counts.)
    execFileSync('update-mime-database', [join(share, 'mime')], { stdio: 'ignore' });
    execFileSync('update-desktop-database', [join(share, 'applications')]);
    // Installed programs run under automation, so the session can drive the window that
    // `gio open` starts: `velnor` on the search path adds the driver's switch.
    mkdirSync(join(scratch, 'path'));
    writeFileSync(join(scratch, 'path', 'velnor'), `#!/bin/sh\nexec '${installed}' --automation "$@"\n`);
    chmodSync(join(scratch, 'path', 'velnor'), 0o755);

    // Two books made by the application from the build folder, moved out of its library.
    mkdirSync(shelf);
    const maker = await startApp();
    try {
      fromBuild = await until('the window of the build folder', () => mainWindow(maker.pid), 20_000);
      const now = new Date().toISOString();
      const made = [
        [books.phare, 'Le Phare', 'p Le phare veille sur la baie.'],
        [books.digue, 'La Digue', 'p La digue tient contre la mer.'],
      ] as const;
      for (const [file, title, text] of made) {
        const entry = await createBook(maker, { format: 1, schema: 3, id: randomUUID(), title, words: 6, createdAt: now, updatedAt: now }, await novelSnapshot(text, 'fr'));
        copyFileSync(entry.path, file);
      }
    } finally {
      await maker.stop();
    }
  });
  afterAll(() => removeTree(scratch));

  it('passes lintian, desktop-file-validate and appstreamcli, and carries no maintainer script', () => {
    const lintian = run('lintian', ['--display-info', '--tag-display-limit', '0', deb]);
    expect(lintian.out.split('\n').filter((l) => /^[EW]: /.test(l))).toEqual([]);
    expect(lintian.out.split('\n').filter((l) => /hardening/.test(l))).toEqual([]);
    expect(run('desktop-file-validate', [join(share, 'applications', `${APP_ID}.desktop`)])).toEqual({ status: 0, out: '' });
    const appstream = run('appstreamcli', ['validate', '--pedantic', '--no-net', join(share, 'metainfo', `${APP_ID}.metainfo.xml`)]);
    expect(appstream.status, appstream.out).toBe(0);
    // Only what a reverse-DNS id cannot help: its capital letters.
    expect(appstream.out.split('\n').filter((l) => /^[EWIP]: /.test(l) && !l.includes('cid-contains-uppercase-letter'))).toEqual([]);

    const control = join(scratch, 'control');
    execFileSync('dpkg-deb', ['-e', deb, control]);
    expect(readdirSync(control).sort()).toEqual(['control', 'md5sums']);
    const depends = /^Depends: (.*)$/m.exec(readFileSync(join(control, 'control'), 'utf8'))?.[1].split(', ') ?? [];
    expect(depends).toEqual(expect.arrayContaining(['nodejs (>= 18)', expect.stringMatching(/^libwebkit2gtk-4\.1-0 /), expect.stringMatching(/^libc6 /)]));
    // The PDF reader is opened at the first page preview and the network library at the
    // first download, not linked: the package names them.
    expect(depends).toEqual(expect.arrayContaining([expect.stringMatching(/^libpoppler-glib8 \(>= /), expect.stringMatching(/^libcurl4 \(>= /)]));
  });

  it('starts without the PDF reader and the network library, which the page previews and the downloads open when first asked', () => {
    const needed = run('readelf', ['-d', '-W', installed]).out;
    expect(needed).toMatch(/\(NEEDED\)\s+Shared library: \[libwebkit2gtk-4\.1\.so\.0\]/);
    expect(needed).not.toMatch(/\(NEEDED\).*poppler/);
    expect(needed).not.toMatch(/\(NEEDED\).*libcurl/);
  });

  it('is hardened as Debian builds its programs: position-independent, bound at once, read-only relocations, fortified, stack-protected', () => {
    const header = run('readelf', ['-h', '-d', '-l', '--dyn-syms', '-W', installed]).out;
    expect(header).toMatch(/^\s*Type:\s+DYN /m);
    expect(header).toMatch(/\(FLAGS\)\s+BIND_NOW/);
    expect(header).toMatch(/\(FLAGS_1\)\s+Flags: NOW PIE/);
    expect(header).toMatch(/^\s*GNU_RELRO /m);
    expect(header).toMatch(/__\w+_chk@/);
    expect(header).toMatch(/__stack_chk_fail@/);
  });

  it('carries its releases from the changelog: the metainfo with each one\'s notes and date, the Debian changelog the same', () => {
    const changelog = readFileSync(join(repo, 'CHANGELOG.md'), 'utf8');
    const newest = /^## (\S+) \((\d{4}-\d{2}-\d{2})\)$/m.exec(changelog)!;
    expect(newest[1]).toBe('0.3.3');
    const firstNote = /^## .*\n\n- (.*)$/m.exec(changelog)![1];
    const metainfo = readFileSync(join(share, 'metainfo', `${APP_ID}.metainfo.xml`), 'utf8');
    expect(metainfo).toContain(`<release version="0.3.3" date="${newest[2]}">`);
    expect(metainfo).toContain(`<li>${firstNote}`);
    expect(metainfo).toContain('<developer_name>The Velnor authors</developer_name>');
    const debian = gunzipSync(readFileSync(join(share, 'doc', 'velnor', 'changelog.gz'))).toString('utf8');
    expect(debian.split('\n')[0]).toBe('velnor (0.3.3) unstable; urgency=medium');
    const day = new Date(`${newest[2]}T00:00:00Z`).toUTCString().replace('GMT', '+0000');
    expect(debian).toContain(` -- Velnor <maintainers@velnor.invalid>  ${day}\n`);
    expect(debian).toContain(`  * ${firstNote.split(' ').slice(0, 4).join(' ')}`);
    // The files are dated by the last commit, not by the day of the build.
    const commit = Number(execFileSync('git', ['-C', repo, 'log', '-1', '--format=%ct'], { encoding: 'utf8' }).trim());
    const listing = run('dpkg-deb', ['--fsys-tarfile', deb]);
    expect(listing.status).toBe(0);
    const dated = run('sh', ['-c', `dpkg-deb --fsys-tarfile '${deb}' | tar -tv --full-time | awk '{print $4" "$5}' | sort -u`]).out.split('\n');
    const latest = dated.map((d) => Date.parse(`${d.replace(' ', 'T')}Z`) / 1000).reduce((a, b) => Math.max(a, b));
    expect(latest).toBeLessThanOrEqual(commit);
    // A changelog that does not begin with the version being built makes no package.
    const refused = run('node', [join(repo, 'tools', 'changelog.mjs'), 'debian', join(repo, 'CHANGELOG.md'), '0.3.4', 'Velnor <maintainers@velnor.invalid>']);
    expect(refused).toEqual({ status: 1, out: `changelog: ${join(repo, 'CHANGELOG.md')} begins with 0.3.3, not with 0.3.4, the version being built` });
  });

  it('draws a symbolic icon of its own for the 16-pixel places', () => {
    const symbolic = readFileSync(join(share, 'icons', 'hicolor', 'symbolic', 'apps', `${APP_ID}-symbolic.svg`), 'utf8');
    expect(symbolic).toMatch(/viewBox="0 0 16 16"/);
    expect(symbolic).not.toMatch(/gradient|stroke=/i);
  });

  it('installs with its dependencies resolved by apt, and removes leaving no file', () => {
    const simulated = run('apt-get', ['install', '--simulate', deb]);
    expect(simulated.status, simulated.out).toBe(0);
    expect(simulated.out).toMatch(/^Inst velnor \(0\.3\.3 /m);
    // dpkg's own installation and removal, into an empty system of its own.
    const system = join(scratch, 'system');
    for (const dir of ['info', 'updates', 'triggers']) mkdirSync(join(system, 'var', 'lib', 'dpkg', dir), { recursive: true });
    writeFileSync(join(system, 'var', 'lib', 'dpkg', 'status'), '');
    const dpkg = (...args: string[]) => run('dpkg', [`--root=${system}`, '--log=/dev/null', ...args]);
    expect(dpkg('--force-depends', '--install', deb).status).toBe(0);
    expect(readdirSync(join(system, 'usr', 'bin'))).toEqual(['velnor']);
    expect(dpkg('--purge', 'velnor').status).toBe(0);
    expect(readdirSync(system)).toEqual(['var']);
    expect(readdirSync(join(system, 'var'))).toEqual(['lib']);
  });

  it('scripts/release signs the packaged program for the updater, with a key from the environment only', () => {
    const program = 'velnor-0.3.3-linux-x86_64';
    expect(readdirSync(released).sort()).toEqual(['latest.json', program, `${program}.minisig`, 'velnor_0.3.3_amd64.deb']);
    const description = JSON.parse(readFileSync(join(released, 'latest.json'), 'utf8'));
    // The notes and the date of the changelog's release, as the update card reads them.
    const section = readFileSync(join(repo, 'CHANGELOG.md'), 'utf8').split(/^## /m)[1];
    const items = section.split('\n').filter((l) => l.startsWith('- '));
    const day = /^0\.3\.3 \((.*)\)$/m.exec(section)![1];
    expect(description).toEqual({ version: '0.3.3', date: `${day}T00:00:00Z`, notes: expect.any(String), linux: { url: `${base}/${program}`, signature: expect.any(String) } });
    const notes = description.notes.split('\n');
    expect(notes.map((l: string) => l.slice(0, 12))).toEqual(items.map((l) => l.slice(0, 12)));
    expect(Number.isNaN(Date.parse(description.date))).toBe(false);
    expect(Buffer.from(description.linux.signature, 'base64').equals(readFileSync(join(released, `${program}.minisig`)))).toBe(true);
    expect(readFileSync(join(released, program)).equals(readFileSync(installed))).toBe(true);
    const verified = run('minisign', ['-V', '-p', join(keys, 'release.pub'), '-m', join(released, program)]);
    expect(verified.status).toBe(0);
    expect(verified.out).toContain('Trusted comment: version:0.3.3');

    // Refused before anything is built: no key, or an address the updater would not fetch.
    const refusals: [string[], Record<string, string>, string][] = [
      [[base], {}, 'release: VELNOR_SIGNING_KEY must hold the text of the minisign secret-key file'],
      [['http://downloads.velnor.invalid/alpha'], { VELNOR_SIGNING_KEY: 'key' }, 'release: the address must be HTTPS: http://downloads.velnor.invalid/alpha'],
    ];
    for (const [args, extra, said] of refusals) {
      const env = { ...(process.env as Record<string, string>), ...extra };
      delete (env as Record<string, string | undefined>).VELNOR_SIGNING_KEY;
      Object.assign(env, extra);
      expect(run(join(repo, 'scripts', 'release'), args, env)).toEqual({ status: 1, out: said });
    }
  });

  it('shows the picture carried in the program from the build folder, and the theme icon once installed', async () => {
    expect(fromBuild).toEqual({ wmClass: APP_ID, icons: ['128x128'] });
    const entry = readFileSync(join(share, 'applications', `${APP_ID}.desktop`), 'utf8');
    expect(/^StartupWMClass=(.*)$/m.exec(entry)?.[1]).toBe(APP_ID);
  });

  it('names a book application/x-velnor, also renamed without its extension, and opens it with Velnor', () => {
    const home = join(scratch, 'query-home');
    mkdirSync(home);
    const bare = join(scratch, 'Le Phare');
    copyFileSync(books.phare, bare);
    // An OpenDocument file is a zip with a stored mimetype entry too: only ours is a book.
    const odt = join(scratch, 'outline');
    copyFileSync(join(corpusDir, 'fr-outline.odt'), odt);
    const cases: [string, string][] = [
      [books.phare, 'application/x-velnor'],
      [bare, 'application/x-velnor'],
      [odt, 'application/vnd.oasis.opendocument.text'],
      [join(corpusDir, 'fr-heading-styles.docx'), DOCX],
    ];
    // Without a desktop xdg-mime asks the shared MIME database itself; under GNOME it asks gio.
    for (const desktop of ['', 'GNOME']) {
      const env = desktopEnv(home, { XDG_CURRENT_DESKTOP: desktop });
      const named = cases.map(([file]) => run('xdg-mime', ['query', 'filetype', file], env).out);
      expect(named, `desktop "${desktop}"`).toEqual(cases.map(([, type]) => type));
      expect(run('xdg-mime', ['query', 'default', 'application/x-velnor'], env).out).toBe(`${APP_ID}.desktop`);
    }
  });

  it('claims the manuscripts it imports but no plain text, whose every kind would then open in Velnor', () => {
    const home = join(scratch, 'types-home');
    mkdirSync(home);
    const env = desktopEnv(home);
    const handlers = (type: string) => run('gio', ['mime', type], env).out;
    for (const type of ['application/x-velnor', 'text/markdown', 'application/vnd.oasis.opendocument.text', DOCX]) {
      expect(handlers(type), type).toContain(`${APP_ID}.desktop`);
    }
    // gio lists a type's own handlers and those of the types it derives from.
    for (const type of ['text/plain', 'text/x-log', 'text/csv', 'application/json', 'text/x-python']) {
      expect(handlers(type), type).not.toContain(`${APP_ID}.desktop`);
    }
    // What a file manager opens such a file with, on a desktop that set no default.
    const log = join(scratch, 'build.log');
    writeFileSync(log, 'a line of a log\n');
    expect(run('xdg-mime', ['query', 'default', run('xdg-mime', ['query', 'filetype', log], env).out], env).out).not.toBe(`${APP_ID}.desktop`);
  });

  it('answers --help, --version, a mistyped option and a missing file on the command line, with no window', () => {
    const bare = { ...(process.env as Record<string, string>) };
    delete bare.DISPLAY;
    const said = (...args: string[]) => {
      const r = spawnSync(installed, args, { env: bare, encoding: 'utf8', timeout: 20_000 });
      return { status: r.status, out: r.stdout, err: r.stderr };
    };
    for (const help of ['--help', '-h']) {
      const r = said(help);
      expect([r.status, r.err]).toEqual([0, '']);
      expect(r.out).toMatch(/^Usage: velnor \[FILE\.\.\.\]\n {7}velnor --mcp\n/);
      expect(r.out).toContain('--version');
      expect(r.out).not.toContain('automation');
    }
    for (const version of ['--version', '-V']) expect(said(version)).toEqual({ status: 0, out: 'Velnor 0.3.3\n', err: '' });
    expect(said('--bogus')).toEqual({ status: 2, out: '', err: "velnor: unknown option '--bogus' (see velnor --help)\n" });
  });

  it('answers --version while Velnor runs, and names a missing file instead of handing it to the window', async () => {
    const home = mkdtempSync(join(scratch, 'home-'));
    const app = await launched(home, [books.phare]);
    try {
      await bookShows(app, 'Le phare veille sur la baie.');
      const env = app.environment();
      delete env.WEBKIT_INSPECTOR_SERVER;
      const version = spawnSync(installed, ['--version'], { env, encoding: 'utf8', timeout: 20_000 });
      expect([version.status, version.stdout, version.stderr]).toEqual([0, 'Velnor 0.3.3\n', '']);
      const gone = join(shelf, 'Gone.velnor');
      const missing = spawnSync(installed, [gone], { env, encoding: 'utf8', timeout: 20_000 });
      expect([missing.status, missing.stderr]).toEqual([0, `velnor: no such file: '${gone}'\n`]);
      expect((await app.invoke<{ path: string }[]>('library_list')).map((b) => b.path)).not.toContain(gone);
      expect(app.running).toBe(true);
    } finally {
      await app.stop();
    }
  });

  // Started by `gio open` through the launcher, the session drives the window it opened.
  const launched = (home: string, files: string[]) =>
    startApp({ binary: gioOpen, application: installed, args: files, home, env: desktopEnv(home) });
  // What a file manager does while Velnor runs: the same session, HOME and search path.
  // `gio open` hands each file over on its own; a selection opened with Velnor is one
  // launch of its entry with every file (`gio launch`).
  const openWhileRunning = (app: VelnorApp, files: string[], how: 'open' | 'launch' = 'open') => {
    const env = app.environment();
    delete env.WEBKIT_INSPECTOR_SERVER;
    const entry = join(share, 'applications', `${APP_ID}.desktop`);
    return run('gio', how === 'open' ? ['open', ...files] : ['launch', entry, ...files], env);
  };
  const bookShows = (app: VelnorApp, text: string) =>
    until(`the book with "${text}"`, async () => (await app.script<boolean>(`return Boolean(document.querySelector('.book'))`)) && (await manuscriptText(app)).includes(text), 30_000);

  it('starts Velnor with the book opened by gio open, then hands books to the running window, the last of two opened together', async () => {
    const home = mkdtempSync(join(scratch, 'home-'));
    const app = await launched(home, [books.phare]);
    try {
      await bookShows(app, 'Le phare veille sur la baie.');
      const window = await until('the installed window', () => mainWindow(app.pid), 20_000);
      // The theme's sizes, by the icon's name, not the one picture carried in the program.
      expect(window.icons.length).toBeGreaterThan(0);
      expect(window.icons).not.toEqual(['128x128']);

      expect(openWhileRunning(app, [books.digue])).toEqual({ status: 0, out: '' });
      await bookShows(app, 'La digue tient contre la mer.');
      expect(openWhileRunning(app, [books.digue, books.phare], 'launch')).toEqual({ status: 0, out: '' });
      await bookShows(app, 'Le phare veille sur la baie.');
      expect(app.running).toBe(true);
    } finally {
      await app.stop();
    }
  });

  it('starts the review of a Word manuscript opened with Velnor, closed and then running', async () => {
    const home = mkdtempSync(join(scratch, 'home-'));
    // "Open with" Velnor, kept as the choice for Word files (the package claims no default).
    expect(run('gio', ['mime', DOCX, `${APP_ID}.desktop`], desktopEnv(home)).status).toBe(0);
    const app = await launched(home, [join(corpusDir, 'fr-heading-styles.docx')]);
    const review = () =>
      app.script<{ phase: string | null; name: string }>(
        `return { phase: document.querySelector('.new-row')?.dataset.import ?? null, name: document.querySelector('.chip-name')?.textContent?.trim() ?? '' }`,
      );
    try {
      await soon(review, 'the review of the first manuscript').toEqual({ phase: 'ready', name: 'fr-heading-styles.docx' });
      await (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
      await soon(() => review().then((r) => r.name)).toBe('');

      expect(openWhileRunning(app, [join(corpusDir, 'en-footnote.docx')])).toEqual({ status: 0, out: '' });
      await soon(review, 'the review of the second manuscript').toEqual({ phase: 'ready', name: 'en-footnote.docx' });
    } finally {
      await app.stop();
    }
  });
});
