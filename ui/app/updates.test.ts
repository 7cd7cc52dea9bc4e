// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isNewerVersion } from './versions';
import { noteLines, pickReleaseNotes } from './release-notes';
import { UpdateService, lastVersionKey, reopenKey, updateChannel, updateCheckMs, upToDateMs, type UpdaterApp, type UpdaterFramework } from './updater.svelte';
import type { CloseRequest, FoundUpdate, Replaceable } from '../lib/framework';

describe('versions', () => {
  it.each([
    ['0.3.4', '0.3.3', true],
    ['0.10.0', '0.9.9', true],
    ['1.0.0', '1.0.0-beta', true],
    ['1.0.0-beta', '1.0.0', false],
    ['1.0.0-beta.2', '1.0.0-beta.1', true],
    ['1.0.0-beta.1', '1.0.0-beta', true],
    ['1.0.0-beta', '1.0.0-1', true],
    ['v1.2', '1.2.0', false],
    ['1.2.0', 'v1.2', false],
    ['1.2.3+7', '1.2.3', false],
    ['1.2.3', '1.2.3+7', false],
  ])('%s newer than %s: %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});

describe('release notes', () => {
  it.each([
    ['{"fr": "- Nouveau", "en": "- New"}', 'fr-FR', '- Nouveau'],
    ['{"fr": "- Nouveau", "en": "- New"}', 'en', '- New'],
    ['{"de": "Neu"}', 'fr', 'Neu'],
    ['{"fr": 3}', 'fr', ''],
    ['{not json', 'fr', '{not json'],
    ['<b>bold</b>', 'en', '<b>bold</b>'],
  ])('%s for %s reads %j', (notes, locale, text) => {
    expect(pickReleaseNotes(notes, locale)).toBe(text);
  });

  it('keeps the first three items without their marks, skipping empty lines and headings', () => {
    const notes = '- One\r\n* Two\n\n# Heading\n3. Three\nFour';
    expect(noteLines(notes, 3)).toEqual(['One', 'Two', 'Three']);
  });

  it('takes the channel from the endpoint', () => {
    expect(updateChannel('https://u.example/alpha/latest.json')).toBe('alpha');
    expect(updateChannel('https://u.example/Beta/latest.json?x=1')).toBe('beta');
    expect(updateChannel('https://u.example/alpha/release.json')).toBe('');
  });
});

/** A found update whose download and install the test settles. */
function found(version = '0.4.0') {
  const download = vi.fn(async () => {});
  const install = vi.fn(async () => {});
  const update: FoundUpdate = { version, currentVersion: '0.3.3', date: '', body: '- Faster\n- Kinder', download, install };
  return { update, download, install };
}

function setup(
  options: { check?: () => Promise<FoundUpdate | null>; books?: string[]; open?: string | null; replaceable?: Replaceable } = {},
) {
  let closeHandler: ((r: CloseRequest) => void) | null = null;
  const fw = {
    inFramework: () => true,
    checkForUpdate: vi.fn(options.check ?? (async () => null)),
    getAppVersion: vi.fn(async () => '0.3.3'),
    replaceable: vi.fn(async (): Promise<Replaceable> => options.replaceable ?? 'yes'),
    restartApp: vi.fn(async () => {}),
    watchWindowClose: vi.fn((h: (r: CloseRequest) => void) => {
      closeHandler = h;
      return () => {};
    }),
    destroyWindow: vi.fn(async () => {}),
    updateEndpoint: () => 'https://u.example/alpha/latest.json',
  } satisfies UpdaterFramework;
  const library = {
    books: (options.books ?? []).map((id) => ({ id })) as never,
    open: options.open ? ({ id: options.open } as never) : null,
    openBook: vi.fn(async () => ({}) as never),
    flush: vi.fn(async () => {}),
  };
  const app: UpdaterApp = { i18n: { locale: 'en' }, library };
  const service = new UpdateService(app, fw);
  const close = () => {
    let cancelled = false;
    closeHandler!({ preventDefault: () => (cancelled = true) });
    return cancelled;
  };
  return { service, fw, library, close };
}

describe('UpdateService', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it('shares a check under way, downloads what it finds and then answers found without asking again', async () => {
    const { update, download } = found();
    let release!: () => void;
    download.mockImplementation(() => new Promise<void>((r) => (release = r)));
    const { service, fw } = setup({ check: async () => update });
    const first = service.check();
    await vi.advanceTimersByTimeAsync(0);
    expect(service.state).toBe('downloading');
    const second = service.check();
    release();
    expect(await Promise.all([first, second])).toEqual(['found', 'found']);
    expect([service.state, service.version, service.news]).toEqual(['ready', '0.4.0', ['Faster', 'Kinder']]);
    expect(await service.check()).toBe('found');
    expect(fw.checkForUpdate).toHaveBeenCalledTimes(1);
  });

  it('returns to idle after a failed download and tries again later', async () => {
    const { update, download } = found();
    download.mockRejectedValueOnce('the package does not match its signature');
    const { service, fw } = setup({ check: async () => update });
    await service.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(service.state).toBe('idle');
    await vi.advanceTimersByTimeAsync(updateCheckMs);
    expect(fw.checkForUpdate).toHaveBeenCalledTimes(2);
    expect(service.state).toBe('ready');
  });

  it('installs after flushing the open book, remembers it to reopen, and restarts', async () => {
    const { update, install } = found();
    const { service, fw, library } = setup({ check: async () => update, open: 'b1' });
    await service.check();
    const order: string[] = [];
    library.flush.mockImplementation(async () => void order.push('flush'));
    install.mockImplementation(async () => void order.push(`install ${localStorage.getItem(reopenKey)}`));
    fw.restartApp.mockImplementation(async () => void order.push('restart'));
    await service.installAndRestart();
    expect(order).toEqual(['flush', 'install b1', 'restart']);
  });

  it('a failed installation drops the reopen request and waits ready again', async () => {
    const { update, install } = found();
    install.mockRejectedValue('disk full');
    const { service } = setup({ check: async () => update, open: 'b1' });
    await service.check();
    await service.installAndRestart();
    expect([service.state, localStorage.getItem(reopenKey)]).toEqual(['ready', null]);
  });

  it.each(['package', 'unwritable'] as const)(
    'a program Velnor cannot replace (%s) is told of the update, never downloads it, never installs it, at a press nor on close',
    async (replaceable) => {
      const { update, download, install } = found();
      const { service, fw, close } = setup({ check: async () => update, replaceable });
      await service.start();
      await vi.advanceTimersByTimeAsync(0);
      expect([service.replaceable, service.state, service.shown, service.ready]).toEqual([replaceable, 'available', true, false]);
      service.toggleCard(true);
      expect(service.cardOpen).toBe(true);
      await service.installAndRestart();
      // Later checks keep what was found and ask nothing again.
      await vi.advanceTimersByTimeAsync(updateCheckMs);
      expect(await service.check()).toBe('found');
      expect(close()).toBe(false);
      await vi.advanceTimersByTimeAsync(0);
      expect([download.mock.calls.length, install.mock.calls.length, fw.restartApp.mock.calls.length, fw.checkForUpdate.mock.calls.length]).toEqual([0, 0, 0, 1]);
    },
  );

  it('on close with an update ready: flush, install, destroy, even when they fail; a second close starts nothing', async () => {
    const { update, install } = found();
    install.mockRejectedValue('disk full');
    const { service, fw, library, close } = setup({ check: async () => update });
    await service.start();
    await vi.advanceTimersByTimeAsync(0);
    library.flush.mockRejectedValue('the book could not be saved');
    expect(close()).toBe(true);
    expect(close()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect([library.flush.mock.calls.length, install.mock.calls.length, fw.destroyWindow.mock.calls.length]).toEqual([1, 1, 1]);
  });

  it('on close with a book open: saves it (its stretch closed by the flush), then closes, a failed save included', async () => {
    for (const fails of [false, true]) {
      const { service, fw, library, close } = setup({ open: 'b1' });
      const order: string[] = [];
      library.flush.mockImplementation(async () => {
        order.push('flush');
        if (fails) throw 'disk full';
      });
      fw.destroyWindow.mockImplementation(async () => void order.push('destroy'));
      await service.start();
      expect(close()).toBe(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(order).toEqual(['flush', 'destroy']);
    }
  });

  it('asks before closing on words no file holds: kept open, nothing is installed or destroyed; closed anyway, the window goes', async () => {
    for (const closeAnyway of [false, true]) {
      const { update, install } = found();
      const { service, fw, library, close } = setup({ check: async () => update });
      let atStake: number | null = 7;
      library.open = { id: 'b1', wordsAtStake: async () => atStake } as never;
      const ask = vi.fn(async (_words: number) => closeAnyway);
      (service.app as { closeQuestion: unknown }).closeQuestion = { ask };
      await service.start();
      await vi.advanceTimersByTimeAsync(0);
      expect(close()).toBe(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(ask.mock.calls).toEqual([[7]]);
      expect([library.flush.mock.calls.length, install.mock.calls.length, fw.destroyWindow.mock.calls.length]).toEqual(closeAnyway ? [1, 1, 1] : [1, 0, 0]);
      if (closeAnyway) continue;
      // Saved meanwhile: the next close asks nothing.
      atStake = null;
      expect(close()).toBe(true);
      await vi.advanceTimersByTimeAsync(0);
      expect([ask.mock.calls.length, install.mock.calls.length, fw.destroyWindow.mock.calls.length]).toEqual([1, 1, 1]);
    }
  });

  it('lets the close go on when no update is ready and no book is open', async () => {
    const { service, fw, close } = setup();
    await service.start();
    expect(close()).toBe(false);
    expect(fw.destroyWindow).not.toHaveBeenCalled();
  });

  it('on close during an import review: stores its waiting save, then closes without installing anything', async () => {
    const { service, fw, close } = setup();
    const order: string[] = [];
    fw.destroyWindow.mockImplementation(async () => void order.push('destroy'));
    (service.app as { imports: unknown }).imports = {
      reviewing: {},
      saveBeforeEnding: vi.fn(async () => {
        await Promise.resolve();
        order.push('saved');
      }),
    };
    await service.start();
    expect(close()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['saved', 'destroy']);
  });

  it('reopens the remembered book once, only when the library still has it', async () => {
    localStorage.setItem(reopenKey, 'b1');
    const kept = setup({ books: ['b1'] });
    await kept.service.start();
    expect(kept.library.openBook).toHaveBeenCalledWith('b1');
    expect(localStorage.getItem(reopenKey)).toBeNull();
    localStorage.setItem(reopenKey, 'gone');
    const left = setup({ books: ['b1'] });
    await left.service.start();
    expect(left.library.openBook).not.toHaveBeenCalled();
    expect(localStorage.getItem(reopenKey)).toBeNull();
  });

  it.each([
    ['0.3.2', '0.3.3'],
    ['0.3.3', ''],
    ['', ''],
  ])('after %j the first run of 0.3.3 announces %j for six seconds', async (last, announced) => {
    if (last) localStorage.setItem(lastVersionKey, last);
    const { service } = setup();
    await service.start();
    expect([service.upToDate, localStorage.getItem(lastVersionKey)]).toEqual([announced, '0.3.3']);
    await vi.advanceTimersByTimeAsync(upToDateMs);
    expect(service.upToDate).toBe('');
  });
});
