// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FeedbackForm, clientHeader, osName, postFeedback, resetDelayMs, sendTimeoutMs, thanksMs, type FeedbackDeps, type FeedbackOwner, type PostAnswer } from './feedback.svelte';
import type { PreparedImage } from './images';

const nav = { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', language: 'fr-FR' };

function owner(overrides: Partial<FeedbackOwner> = {}) {
  const errors: string[] = [];
  const app: FeedbackOwner = {
    i18n: { locale: 'fr' },
    errors: { get recent() { return [...errors]; }, record: (v: unknown) => void errors.push(String(v)) },
    settings: { includeTech: true },
    updater: { currentVersion: '0.3.3' },
    openBookFigures: () => ({ words: 1234, places: 5 }),
    ...overrides,
  };
  return app;
}

function form(deps: FeedbackDeps = {}, app = owner()) {
  return new FeedbackForm(app, {
    capture: async () => new Blob([new Uint8Array([1])], { type: 'image/png' }),
    prepare: async (blob, name) => ({ name, type: blob.type, data: 'AQ==', url: 'data:image/png;base64,AQ==' }),
    post: async () => ({ status: 202, body: '' }),
    navigator: nav,
    screen: { width: 1920, height: 1080 },
    ...deps,
  });
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('osName', () => {
  it.each([
    [{ platform: 'Win32', userAgent: '' }, 'Windows'],
    [{ platform: 'MacIntel', userAgent: '' }, 'macOS'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)' }, 'macOS'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Linux; Android 14)' }, 'Android'],
    [{ platform: 'Linux x86_64', userAgent: '' }, 'Linux'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (X11; CrOS x86_64)' }, 'Linux'],
    [{ platform: '', userAgent: 'Something' }, 'Unknown'],
  ])('%j is %s', (n, name) => {
    expect(osName(n)).toBe(name);
  });
});

describe('the payload', () => {
  it.each([
    ['a problem with technical information', 'problem', true, '  me@example.org ', true],
    ['a problem without it', 'problem', false, '', false],
    ['an idea, even with it ticked', 'idea', true, '', false],
  ] as const)('%s', async (_, kind, includeTech, email, withTech) => {
    const f = form();
    await f.toggle();
    f.choose(kind);
    f.includeTech = includeTech;
    f.message = '  It froze.  ';
    f.email = email;
    const payload = f.payload();
    expect(payload).toMatchObject({ kind, message: 'It froze.', locale: 'fr', appVersion: '0.3.3' });
    expect('email' in payload).toBe(email.trim() !== '');
    if (email.trim()) expect(payload.email).toBe('me@example.org');
    expect(payload.tech === undefined).toBe(!withTech);
    if (withTech) expect(payload.tech).toEqual({ os: 'Linux', locale: 'fr-FR', screen: '1920x1080', errors: [], bookWords: 1234, places: 5 });
  });

  it('says the version is unknown without technical information, and sends no book figures without a book', async () => {
    const f = form({}, owner({ updater: null, openBookFigures: () => null }));
    await f.toggle();
    f.choose('problem');
    f.message = 'x';
    expect(f.payload().appVersion).toBe('unknown');
    expect(Object.keys(f.payload().tech!)).toEqual(['os', 'locale', 'screen', 'errors']);
  });

  it('a message of spaces cannot be sent', async () => {
    const post = vi.fn(async () => ({ status: 202, body: '' }));
    const f = form({ post });
    f.message = '   ';
    expect(f.canSend).toBe(false);
    await f.send();
    expect(post).not.toHaveBeenCalled();
  });

  it('a book that failed to open opens the card on a problem, its failure the last error line', async () => {
    const f = form();
    f.includeTech = false;
    await f.reportProblem('disk: the book could not be read');
    expect([f.open, f.kind, f.includeTech]).toEqual([true, 'problem', true]);
    expect(f.info!.tech.errors.at(-1)).toBe('disk: the book could not be read');
  });

  it('a failed capture goes to the error log and offers no capture', async () => {
    const app = owner();
    const f = form({ capture: async () => Promise.reject(new Error('no window')) }, app);
    await f.toggle();
    expect([f.captureAvailable, app.errors.recent]).toEqual([false, ['capture: no window']]);
  });
});

describe('attachments', () => {
  function gated() {
    const gates: ((v: PreparedImage) => void)[] = [];
    const prepare = vi.fn((_: Blob, name: string) => new Promise<PreparedImage>((r) => gates.push(r)).then((v) => ({ ...v, name })));
    const image = (n: string): PreparedImage => ({ name: n, type: 'image/jpeg', data: n, url: n });
    return { prepare, gates, image };
  }
  const blob = new Blob(['x'], { type: 'image/png' });

  it('keeps the second of two quick attachments, whatever order they finish in', async () => {
    const { prepare, gates, image } = gated();
    const f = form({ prepare });
    const one = f.attach(blob, 'one.png', 'file');
    const two = f.attach(blob, 'two.png', 'file');
    gates[1](image('two'));
    gates[0](image('one'));
    await Promise.all([one, two]);
    expect(f.image?.name).toBe('two.png');
  });

  it('leaves no image when removed before the preparation ended, and a refused image is a trouble', async () => {
    const { prepare, gates, image } = gated();
    const f = form({ prepare });
    const pending = f.attach(blob, 'big.png', 'file');
    f.removeImage();
    gates[0](image('big'));
    await pending;
    expect(f.image).toBeNull();
    const refusing = form({ prepare: async () => Promise.reject(new Error('not an image')) });
    await refusing.attach(blob, 'x.gif', 'file');
    expect(refusing.trouble).toBe('image');
  });

  it('drops a capture attached at an earlier opening and takes a fresh one', async () => {
    const f = form();
    await f.toggle();
    f.choose('problem');
    f.toggleCapture();
    await vi.waitFor(() => expect(f.captureOn).toBe(true));
    f.close();
    await f.toggle();
    expect(f.image).toBeNull();
  });
});

describe('sending', () => {
  it.each([
    [{ status: 429, body: '' }, 'limited'],
    [{ status: 400, body: '{"error":"invalid_email"}' }, 'email'],
    [{ status: 400, body: 'invalid_email' }, 'failed'],
    [{ status: 500, body: '' }, 'failed'],
  ])('an answer %j is the trouble %s, and the text stays', async (answer: PostAnswer, trouble) => {
    const f = form({ post: async () => answer });
    f.message = 'Hello';
    await f.send();
    expect([f.status, f.trouble, f.message]).toEqual(['idle', trouble, 'Hello']);
  });

  it('thanks for 2600 ms, closes, then empties the form 300 ms later', async () => {
    vi.useFakeTimers();
    const f = form();
    await f.toggle();
    f.message = 'Thanks!';
    f.choose('thanks');
    await f.send();
    expect(f.status).toBe('sent');
    await vi.advanceTimersByTimeAsync(thanksMs - 1);
    expect(f.open).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect([f.open, f.message]).toEqual([false, 'Thanks!']);
    await vi.advanceTimersByTimeAsync(resetDelayMs);
    expect([f.status, f.message, f.kind]).toEqual(['idle', '', 'idea']);
  });

  it('a service that never answers fails after 30 s as a network failure, the text kept', async () => {
    vi.useFakeTimers();
    const fetchMock = vi.fn((_: string, init: RequestInit) => new Promise<Response>((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    vi.stubGlobal('fetch', fetchMock);
    const f = form({ post: (p) => postFeedback(p, 'https://feedback.example/feedback') });
    f.message = 'Are you there?';
    const sending = f.send();
    await vi.advanceTimersByTimeAsync(sendTimeoutMs - 1);
    expect(f.status).toBe('sending');
    await vi.advanceTimersByTimeAsync(1);
    await sending;
    expect([f.status, f.trouble, f.message]).toEqual(['idle', 'failed', 'Are you there?']);
    const init = fetchMock.mock.calls[0][1];
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', [clientHeader]: 'unknown' });
    vi.unstubAllGlobals();
  });
});
