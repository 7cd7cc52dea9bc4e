// The typing state of the book view: a key typed in the manuscript sets it and
// tells the session; 3 s without keys, or a mouse movement of more than 2 px,
// clears it.
import { typingMoveLimit, typingTimeoutMs } from './layout';

export interface TypingTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const systemTimers: TypingTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Whether a key press counts as typing: no Meta, Ctrl or Alt; a character, Backspace, Enter or Delete. */
export function isTypingKey(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey'>): boolean {
  if (event.metaKey || event.ctrlKey || event.altKey) return false;
  return [...event.key].length === 1 || event.key === 'Backspace' || event.key === 'Enter' || event.key === 'Delete';
}

export class TypingState {
  #typing = false;
  #timer: unknown = null;
  readonly #timers: TypingTimers;
  readonly #onChange: (typing: boolean) => void;
  readonly #keystroke: () => void;

  constructor(onChange: (typing: boolean) => void, keystroke: () => void, timers: TypingTimers = systemTimers) {
    this.#onChange = onChange;
    this.#keystroke = keystroke;
    this.#timers = timers;
  }

  get typing(): boolean {
    return this.#typing;
  }

  #set(value: boolean): void {
    if (value === this.#typing) return;
    this.#typing = value;
    this.#onChange(value);
  }

  /** A key pressed inside the manuscript. */
  key(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey'>): void {
    if (!isTypingKey(event)) return;
    this.#set(true);
    this.#keystroke();
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = this.#timers.setTimeout(() => {
      this.#timer = null;
      this.#set(false);
    }, typingTimeoutMs);
  }

  /** A mouse movement on the stage. */
  move(dx: number, dy: number): void {
    if (this.#typing && Math.hypot(dx, dy) > typingMoveLimit) this.stop();
  }

  stop(): void {
    if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
    this.#timer = null;
    this.#set(false);
  }
}
