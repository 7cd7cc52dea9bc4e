// A stand-in for the shell's page bridge in unit tests: records every call
// and answers from a table of handlers.

import type { Bridge, BridgeEvent, InvokeArgs, InvokeOptions } from '../bridge';

export interface RecordedCall {
  command: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
}

type Handler = (args: InvokeArgs | undefined, options: InvokeOptions | undefined) => unknown;

export class FakeBridge implements Bridge {
  readonly os = 'linux';
  readonly calls: RecordedCall[] = [];
  readonly handlers = new Map<string, Handler>();
  readonly listeners = new Map<string, Set<(e: BridgeEvent) => void>>();
  /** Settles pending listen() calls when released; null answers at once. */
  listenGate: Promise<void> | null = null;
  listenFailure: string | null = null;

  answer(command: string, handler: Handler | unknown): this {
    this.handlers.set(command, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  async invoke(command: string, given?: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
    // Bytes are copied as the call is made, as the shell's fetch takes its body.
    const args = given instanceof Uint8Array ? given.slice() : given instanceof ArrayBuffer ? given.slice(0) : given;
    this.calls.push({ command, args, options });
    const handler = this.handlers.get(command);
    if (!handler) throw `unknown command ${command}`;
    return handler(args, options);
  }

  async listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void> {
    if (this.listenGate) await this.listenGate;
    if (this.listenFailure) throw this.listenFailure;
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((c) => c.command);
  }
}

/** Puts a bridge on a global window object for the test; returns the undo. */
export function installBridge(bridge: Bridge): () => void {
  const g = globalThis as unknown as { window?: Record<string, unknown> };
  const had = 'window' in g;
  const previous = g.window;
  const win = (g.window ?? {}) as Record<string, unknown>;
  win.__VELNOR__ = bridge;
  g.window = win;
  return () => {
    delete win.__VELNOR__;
    if (!had) delete g.window;
    else g.window = previous;
  };
}
