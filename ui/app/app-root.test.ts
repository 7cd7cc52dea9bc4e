// @vitest-environment happy-dom
import { AppSettings } from './settings.svelte';
import { Features } from '../structure/features.svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from './app-root.svelte';
import type { UpdateService } from './updater.svelte';
import type { LibraryModel } from '../library/library.svelte';
import type { McpService } from '../assistant/service.svelte';
import { currentI18n, setCurrentI18n } from '../lib/i18n/current';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';

let fake: FakeBridge;
let uninstall: () => void;

beforeEach(() => {
  fake = new FakeBridge();
  uninstall = installBridge(fake);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  uninstall();
  setCurrentI18n(null);
  vi.restoreAllMocks();
});

const steps: string[] = [];
const step = (name: string, result?: () => Promise<void>) => async () => {
  steps.push(name);
  await result?.();
};

/** A real model, noting when its start runs. */
function withStep<M extends { start(): void }>(model: M, name: string): M {
  const start = model.start.bind(model);
  model.start = () => {
    steps.push(name);
    start();
  };
  return model;
}

/** A root whose later models are stand-ins that note when each step runs. */
function rootWith(parts: {
  load?: () => Promise<void>;
  updater?: () => Promise<void>;
  mcp?: () => Promise<void>;
}): AppRoot {
  steps.length = 0;
  class Root extends AppRoot {
    override readonly settings: AppSettings = withStep(new AppSettings(this as AppRoot), 'settings');
    override readonly features = withStep(new Features(undefined), 'features');
    override readonly library = { load: step('library.load', parts.load), follow: step('library.follow') } as unknown as LibraryModel;
    override readonly updater = { start: step('updater', parts.updater), channel: 'alpha' } as unknown as UpdateService;
    override readonly mcp = { start: step('mcp', parts.mcp) } as unknown as McpService;
  }
  return new Root();
}

describe('AppRoot', () => {
  it('makes its models with itself and calls nothing, reads nothing, while constructing', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    const app = new AppRoot();
    expect(app.errors.app).toBe(app);
    expect(app.i18n.app).toBe(app);
    expect(fake.calls).toEqual([]);
    expect(getItem).not.toHaveBeenCalled();
    expect(currentI18n()).toBeNull();
  });

  it('starts the log, then the translations, then the models in order', async () => {
    const app = rootWith({});
    await app.start();
    expect(currentI18n()).toBe(app.i18n);
    expect(steps).toEqual(['settings', 'features', 'library.load', 'library.follow', 'updater', 'mcp']);
    window.dispatchEvent(new ErrorEvent('error', { error: new Error('late') }));
    expect(app.errors.recent).toContain('Error: late');
  });

  it('ends at the first failing step, with its failure', async () => {
    const app = rootWith({ load: () => Promise.reject('Io: the library cannot be read') });
    await expect(app.start()).rejects.toBe('Io: the library cannot be read');
    expect(steps).toEqual(['settings', 'features', 'library.load']);
  });

  it('does not wait for the update check', async () => {
    const app = rootWith({ updater: () => new Promise<void>(() => {}) });
    await app.start();
    expect(steps).toContain('mcp');
  });

  it('mounts without the assistant connection when its server cannot start', async () => {
    const app = rootWith({ mcp: () => Promise.reject('Io: address in use') });
    await expect(app.start()).resolves.toBeUndefined();
    expect(app.errors.recent).toContain('[mcp] the assistant connection did not start: Io: address in use');
  });

  it('logs an updater that fails to start instead of failing the start', async () => {
    const app = rootWith({ updater: () => Promise.reject(new Error('no version')) });
    await app.start();
    await vi.waitFor(() => expect(app.errors.recent).toContain('[update] the updater did not start: no version'));
  });
});
