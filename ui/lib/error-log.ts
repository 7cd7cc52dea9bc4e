import { setReportSink } from './report';

const MAX_MESSAGES = 20;
const MAX_LENGTH = 300;

function textOf(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (value === null || value === undefined) return 'unknown error';
  return String(value);
}

/** What the error log is made with: the application root, which it keeps and needs nothing of. */
export type ErrorLogOwner = object;

/**
 * The last few error messages of the page, in memory only, so a problem
 * report can carry them. Empty at every start.
 */
export class ErrorLog {
  readonly app: ErrorLogOwner;
  readonly #messages: string[] = [];
  #installed = false;

  constructor(app: ErrorLogOwner) {
    this.app = app;
  }

  /** Records every uncaught error, unhandled rejection and reported failure from now on. */
  install(): void {
    if (this.#installed) return;
    this.#installed = true;
    setReportSink((message) => this.record(message));
    if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
    window.addEventListener('error', (event: ErrorEvent) => {
      this.record(event.error ?? event.message);
    });
    window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
      this.record(event.reason);
    });
  }

  record(value: unknown): void {
    let text: string;
    try {
      text = textOf(value);
    } catch {
      text = 'unknown error'; // a value whose text form throws
    }
    text = text.replace(/\s+/g, ' ').trim().slice(0, MAX_LENGTH);
    this.#messages.push(text || 'unknown error');
    if (this.#messages.length > MAX_MESSAGES) this.#messages.splice(0, this.#messages.length - MAX_MESSAGES);
  }

  get recent(): string[] {
    return [...this.#messages];
  }
}
