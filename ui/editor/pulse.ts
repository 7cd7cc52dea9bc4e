// The editor's event bus: topics of colon-joined words, listeners by
// pattern, middlewares, and events that collect the listeners' answers.

const PART = /^[A-Za-z0-9_-]+$/;
const PATTERN_CACHE_LIMIT = 1000;
let eventCounter = 0;

export interface PulseOptions {
  silent?: boolean;
  source?: unknown;
  timeout?: number;
  [key: string]: unknown;
}

export class PulseEvent<T = unknown> {
  readonly topic: string;
  readonly data: T;
  readonly options: Required<Pick<PulseOptions, 'silent' | 'source' | 'timeout'>> & PulseOptions;
  readonly timestamp: number;
  readonly id: string;
  readonly responses: unknown[] = [];
  readonly errors: unknown[] = [];
  #context = new Map<string, unknown>();

  constructor(topic: string, data: T, options: PulseOptions = {}) {
    this.topic = topic;
    this.data = data;
    this.options = { silent: false, source: null, timeout: 5000, ...options };
    this.timestamp = Date.now();
    this.id = `${topic}-${this.timestamp}-${++eventCounter}`;
  }
  respond(value: unknown): void {
    if (!this.options.silent) this.responses.push(value);
  }
  error(err: unknown): void {
    if (!this.options.silent) this.errors.push(err);
  }
  set(key: string, value: unknown): void {
    this.#context.set(key, value);
  }
  get(key: string): unknown {
    return this.#context.get(key);
  }
  has(key: string): boolean {
    return this.#context.has(key);
  }
  delete(key: string): boolean {
    return this.#context.delete(key);
  }
  clearContext(): void {
    this.#context.clear();
  }
}

export type PulseCallback = (event: PulseEvent) => unknown;
export interface ListenerOptions {
  once?: boolean;
  autodestroy?: { calls?: number; timeout?: number };
}
export interface PulseListener {
  pattern: string;
  callback: PulseCallback;
  options: ListenerOptions;
  calls: number;
  destroy(): void;
}
export interface MiddlewareContext {
  event: PulseEvent;
  pulse: Pulse;
  listener: PulseListener;
}
export type Middleware = (context: MiddlewareContext, next: () => Promise<void>) => unknown;
export interface PulseMiddleware {
  pattern: string;
  fn: Middleware;
  destroy(): void;
}

type EventClass = new (topic: string, data: unknown, options?: PulseOptions) => PulseEvent;

function checkTopic(topic: string): string | null {
  if (typeof topic !== 'string' || topic === '') return 'empty topic';
  for (const part of topic.split(':')) if (!PART.test(part)) return `bad part "${part}" in "${topic}"`;
  return null;
}

function checkPattern(pattern: string): string | null {
  if (typeof pattern !== 'string' || pattern === '') return 'empty pattern';
  for (const part of pattern.split(':'))
    if (part !== '*' && part !== '**' && part !== '++' && !PART.test(part)) return `bad part "${part}" in "${pattern}"`;
  return null;
}

function compile(pattern: string): RegExp {
  const parts = pattern.split(':');
  let source = '';
  parts.forEach((part, i) => {
    const sep = i === 0 ? '' : ':';
    if (part === '*') source += `${sep}[^:]+`;
    else if (part === '**') source += i === 0 ? '(?:[^:]+(?::[^:]+)*)?' : '(?::[^:]+)*';
    else if (part === '++') source += `${sep}[^:]+(?::[^:]+)*`;
    else source += sep + part.replace(/[-]/g, '\\-');
  });
  // `**` at the start absorbs the colon after it when it matched nothing.
  if (parts[0] === '**' && parts.length > 1) source = source.replace(/^\(\?:\[\^:\]\+\(\?::\[\^:\]\+\)\*\)\?:/, '(?:[^:]+(?::[^:]+)*:)?');
  return new RegExp(`^${source}$`);
}

export class Pulse {
  #listeners = new Map<string, PulseListener[]>();
  #middlewares: PulseMiddleware[] = [];
  #cache = new Map<string, RegExp>();
  #EventClass: EventClass;

  constructor(options: { EventClass?: EventClass } = {}) {
    const EventClass = options.EventClass ?? PulseEvent;
    if (EventClass !== PulseEvent && !(EventClass.prototype instanceof PulseEvent))
      throw new Error('EventClass must extend PulseEvent');
    this.#EventClass = EventClass;
  }

  isValidTopic(topic: string): boolean {
    return checkTopic(topic) === null;
  }

  #regex(pattern: string): RegExp {
    let re = this.#cache.get(pattern);
    if (!re) {
      re = compile(pattern);
      if (this.#cache.size >= PATTERN_CACHE_LIMIT) this.#cache.delete(this.#cache.keys().next().value!);
      this.#cache.set(pattern, re);
    }
    return re;
  }

  matchesPattern(topic: string, pattern: string): boolean {
    if (checkPattern(pattern) !== null || checkTopic(topic) !== null) return false;
    return this.#regex(pattern).test(topic);
  }

  clearPatternCache(): void {
    this.#cache.clear();
  }

  on(pattern: string, callback: PulseCallback, options: ListenerOptions = {}): PulseListener {
    const e = checkPattern(pattern);
    if (e) throw new Error(`Invalid pattern: ${e}`);
    const listener: PulseListener = {
      pattern,
      callback,
      options,
      calls: 0,
      destroy: () => this.#remove(listener),
    };
    const list = this.#listeners.get(pattern) ?? [];
    list.push(listener);
    this.#listeners.set(pattern, list);
    if (options.autodestroy?.timeout !== undefined) setTimeout(() => listener.destroy(), options.autodestroy.timeout);
    return listener;
  }

  once(pattern: string, callback: PulseCallback, options: ListenerOptions = {}): PulseListener {
    return this.on(pattern, callback, { ...options, once: true });
  }

  use(pattern: string, fn: Middleware): PulseMiddleware {
    const e = checkPattern(pattern);
    if (e) throw new Error(`Invalid pattern: ${e}`);
    let destroyed = false;
    const mw: PulseMiddleware = {
      pattern,
      fn,
      destroy: () => {
        if (destroyed) throw new Error('Middleware already destroyed');
        destroyed = true;
        this.#middlewares = this.#middlewares.filter((m) => m !== mw);
      },
    };
    this.#middlewares.push(mw);
    return mw;
  }

  off(pattern: string): void {
    this.#listeners.delete(pattern);
  }

  removeAllListeners(): void {
    this.#listeners.clear();
  }

  #remove(listener: PulseListener): void {
    const list = this.#listeners.get(listener.pattern);
    if (!list) return;
    const next = list.filter((l) => l !== listener);
    if (next.length) this.#listeners.set(listener.pattern, next);
    else this.#listeners.delete(listener.pattern);
  }

  async emit(topic: string, data?: unknown, options: PulseOptions = {}): Promise<PulseEvent> {
    const e = checkTopic(topic);
    if (e) throw new Error(`Invalid topic: ${e}`);
    const listeners: PulseListener[] = [];
    for (const [pattern, list] of this.#listeners) if (this.#regex(pattern).test(topic)) listeners.push(...list);
    const event = new this.#EventClass(topic, data, options);
    if (!listeners.length) return event;
    const timeout = typeof options.timeout === 'number' ? options.timeout : 5000;
    await Promise.all(listeners.map((l) => this.#run(l, event, timeout)));
    return event;
  }

  async #run(listener: PulseListener, event: PulseEvent, timeout: number): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`Listener timed out after ${timeout}ms for topic: ${event.topic}`)), timeout);
    });
    try {
      await Promise.race([this.#call(listener, event), timedOut]);
    } catch (err) {
      event.error(err);
    } finally {
      clearTimeout(timer);
    }
  }

  async #call(listener: PulseListener, event: PulseEvent): Promise<void> {
    listener.calls++;
    const { once, autodestroy } = listener.options;
    if (once || (autodestroy?.calls !== undefined && listener.calls >= autodestroy.calls)) listener.destroy();
    const middlewares = this.#middlewares.filter((m) => this.#regex(m.pattern).test(event.topic));
    const context: MiddlewareContext = { event, pulse: this, listener };
    const step = async (i: number): Promise<void> => {
      if (i < middlewares.length) {
        try {
          await middlewares[i].fn(context, () => step(i + 1));
        } catch (err) {
          event.error(err);
        }
        return;
      }
      const result = await listener.callback(event);
      if (result !== null && result !== undefined) event.respond(result);
    };
    await step(0);
  }
}
