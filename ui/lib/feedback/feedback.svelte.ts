// The feedback form: a word to the makers (an idea, a problem, a thank you), an optional
// address for a reply, an optional image or capture of the window and, for problems,
// technical information that never holds the text of a book. One JSON request to the
// feedback service; the form outlives the card, so nothing typed is lost on failure.

import { endpoints } from '../framework';
import { messageOf, report } from '../report';
import { captureWindowImage, prepareImage, type PreparedImage } from './images';

export const clientHeader = 'X-Velnor-Client';
export const maxMessageLength = 5000;
export const thanksMs = 2600;
export const resetDelayMs = 300;
/** A request that has not answered by then counts as a network failure. */
export const sendTimeoutMs = 30_000;

export type FeedbackKind = 'idea' | 'problem' | 'thanks';
export const feedbackKinds: readonly FeedbackKind[] = ['idea', 'problem', 'thanks'];
export type Trouble = '' | 'image' | 'limited' | 'email' | 'failed';

export interface AttachedImage extends PreparedImage {
  source: 'capture' | 'file';
}

export interface Tech {
  os: string;
  locale: string;
  screen: string;
  errors: string[];
  bookWords?: number;
  places?: number;
}

export interface TechInfo {
  appVersion: string;
  tech: Tech;
}

export interface FeedbackPayload {
  kind: FeedbackKind;
  message: string;
  email?: string;
  locale: string;
  appVersion: string;
  tech?: Tech;
  image?: { name: string; type: string; data: string };
}

/** What the form reads of the application root. */
export interface FeedbackOwner {
  readonly i18n: { readonly locale: string };
  readonly errors: { readonly recent: string[]; record(value: unknown): void };
  readonly settings: { readonly includeTech: boolean };
  readonly updater?: { readonly currentVersion: string } | null;
  /** The open book's words and places, or null when no book is open with its editor. */
  openBookFigures?(): { words: number; places: number } | null;
}

/** The answer of the service as the form reads it. */
export interface PostAnswer {
  status: number;
  body: string;
}

export interface FeedbackDeps {
  capture?: () => Promise<Blob>;
  prepare?: (blob: Blob, name: string, source: 'capture' | 'file') => Promise<PreparedImage>;
  post?: (payload: FeedbackPayload) => Promise<PostAnswer>;
  navigator?: Pick<Navigator, 'platform' | 'userAgent' | 'language'>;
  screen?: { width: number; height: number };
}

export function osName(nav: Pick<Navigator, 'platform' | 'userAgent'>): string {
  const text = (nav.platform || nav.userAgent || '').toLowerCase();
  if (text.includes('win')) return 'Windows';
  if (['mac', 'iphone', 'ipad'].some((w) => text.includes(w))) return 'macOS';
  if (text.includes('android')) return 'Android';
  if (['linux', 'x11', 'cros'].some((w) => text.includes(w))) return 'Linux';
  return 'Unknown';
}

export function techInfo(
  app: FeedbackOwner,
  nav: Pick<Navigator, 'platform' | 'userAgent' | 'language'>,
  screen: { width: number; height: number },
): TechInfo {
  const tech: Tech = {
    os: osName(nav),
    locale: nav.language || app.i18n.locale,
    screen: `${screen.width}x${screen.height}`,
    errors: app.errors.recent,
  };
  const figures = app.openBookFigures?.() ?? null;
  if (figures) {
    tech.bookWords = figures.words;
    tech.places = figures.places;
  }
  return { appVersion: app.updater?.currentVersion ?? '', tech };
}

/** Posts the payload to the feedback service; a request silent for 30 s fails as a network failure. */
export async function postFeedback(payload: FeedbackPayload, endpoint = endpoints().feedback): Promise<PostAnswer> {
  if (!endpoint) throw new Error('no feedback service is configured');
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), sendTimeoutMs);
  try {
    const response = await fetch(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [clientHeader]: payload.appVersion },
      body: JSON.stringify(payload),
      signal: abort.signal,
    });
    return { status: response.status, body: await response.text() };
  } catch (e) {
    throw abort.signal.aborted ? new Error('the feedback service did not answer in 30 seconds') : e;
  } finally {
    clearTimeout(timer);
  }
}

function refusedAddress(body: string): boolean {
  try {
    const parsed = JSON.parse(body) as unknown;
    return Boolean(parsed && typeof parsed === 'object' && (parsed as { error?: unknown }).error === 'invalid_email');
  } catch {
    return false;
  }
}

export class FeedbackForm {
  readonly app: FeedbackOwner;
  open = $state(false);
  kind = $state<FeedbackKind>('idea');
  message = $state('');
  email = $state('');
  includeTech = $state(true);
  showTech = $state(false);
  captureAvailable = $state(false);
  image = $state<AttachedImage | null>(null);
  status = $state<'idle' | 'sending' | 'sent'>('idle');
  trouble = $state<Trouble>('');
  info = $state<TechInfo | null>(null);
  captureOn: boolean = $derived(this.image?.source === 'capture');
  canSend: boolean = $derived(this.message.trim() !== '' && this.status === 'idle');

  #capture: Blob | null = null;
  #thanksTimer: ReturnType<typeof setTimeout> | null = null;
  #resetTimer: ReturnType<typeof setTimeout> | null = null;
  #attachCount = 0;
  readonly #deps: Required<Omit<FeedbackDeps, 'navigator' | 'screen'>> & Pick<FeedbackDeps, 'navigator' | 'screen'>;

  constructor(app: FeedbackOwner, deps: FeedbackDeps = {}) {
    this.app = app;
    this.#deps = {
      capture: deps.capture ?? (() => captureWindowImage()),
      prepare: deps.prepare ?? prepareImage,
      post: deps.post ?? ((payload) => postFeedback(payload)),
      navigator: deps.navigator,
      screen: deps.screen,
    };
  }

  async toggle(): Promise<void> {
    if (this.open) {
      this.close();
      return;
    }
    this.#stopTimers();
    if (this.status === 'sent') this.reset();
    if (this.message === '') this.includeTech = this.app.settings.includeTech;
    const [capture, info] = await Promise.all([
      this.#deps.capture().catch((e: unknown) => {
        this.app.errors.record(`capture: ${messageOf(e)}`);
        return null;
      }),
      Promise.resolve()
        .then(() => this.#techInfo())
        .catch(() => null),
    ]);
    this.#capture = capture;
    this.captureAvailable = capture !== null;
    this.info = info;
    if (this.image?.source === 'capture') this.removeImage();
    this.open = true;
  }

  /** Opens the card on a problem for a failure the writer saw, which the error lines then carry. */
  async reportProblem(message: string): Promise<void> {
    this.app.errors.record(message);
    if (this.open) this.close();
    await this.toggle();
    this.choose('problem');
    this.includeTech = true;
  }

  close(): void {
    this.open = false;
    this.showTech = false;
  }

  choose(kind: FeedbackKind): void {
    this.kind = kind;
    this.trouble = '';
  }

  toggleCapture(): void {
    if (this.image?.source === 'capture') {
      this.removeImage();
      return;
    }
    if (this.#capture) void this.attach(this.#capture, 'Velnor.png', 'capture');
  }

  async attach(blob: Blob, name: string, source: 'capture' | 'file'): Promise<void> {
    const mine = ++this.#attachCount;
    try {
      const prepared = await this.#deps.prepare(blob, name, source);
      if (mine !== this.#attachCount) return;
      this.image = { ...prepared, source };
      if (this.trouble === 'image') this.trouble = '';
    } catch (e) {
      report('feedback', `this image cannot be used: ${messageOf(e)}`);
      if (mine === this.#attachCount) this.trouble = 'image';
    }
  }

  removeImage(): void {
    this.#attachCount++;
    this.image = null;
  }

  payload(): FeedbackPayload {
    const out: FeedbackPayload = {
      kind: this.kind,
      message: this.message.trim(),
      locale: this.app.i18n.locale,
      appVersion: this.info?.appVersion || 'unknown',
    };
    const email = this.email.trim();
    if (email) out.email = email;
    if (this.kind === 'problem' && this.includeTech && this.info) out.tech = this.info.tech;
    if (this.image) out.image = { name: this.image.name, type: this.image.type, data: this.image.data };
    return out;
  }

  async send(): Promise<void> {
    if (!this.canSend) return;
    this.status = 'sending';
    this.trouble = '';
    try {
      const answer = await this.#deps.post(this.payload());
      if (answer.status === 202) {
        this.status = 'sent';
        this.#thanksTimer = setTimeout(() => {
          this.#thanksTimer = null;
          this.close();
          this.#resetTimer = setTimeout(() => {
            this.#resetTimer = null;
            this.reset();
          }, resetDelayMs);
        }, thanksMs);
        return;
      }
      this.trouble = answer.status === 429 ? 'limited' : refusedAddress(answer.body) ? 'email' : 'failed';
    } catch (e) {
      report('feedback', `not sent: ${messageOf(e)}`);
      this.trouble = 'failed';
    }
    this.status = 'idle';
  }

  reset(): void {
    this.status = 'idle';
    this.trouble = '';
    this.kind = 'idea';
    this.message = '';
    this.email = '';
    this.includeTech = this.app.settings.includeTech;
    this.showTech = false;
    this.removeImage();
  }

  #techInfo(): TechInfo {
    const nav = this.#deps.navigator ?? navigator;
    const screen = this.#deps.screen ?? (typeof window !== 'undefined' ? window.screen : { width: 0, height: 0 });
    return techInfo(this.app, nav, screen);
  }

  #stopTimers(): void {
    if (this.#thanksTimer) clearTimeout(this.#thanksTimer);
    if (this.#resetTimer) clearTimeout(this.#resetTimer);
    this.#thanksTimer = null;
    this.#resetTimer = null;
  }
}
