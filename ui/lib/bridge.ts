// The page's only door to the desktop shell: the frozen object the shell's
// document-start script puts on the window. Outside the shell (a plain
// browser, unit tests) it is absent.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface BridgeEvent {
  event: string;
  payload: unknown;
}

export interface Bridge {
  invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void>;
  readonly os?: string;
  /** The addresses of the update and feedback services of this deployment. */
  readonly endpoints?: { readonly update?: string; readonly feedback?: string };
}

declare global {
  interface Window {
    __VELNOR__?: Bridge;
    __velnorMounted?: boolean;
    /** The start's answers asked by the page's first script, by command (taken by `askEarly`). */
    __velnorEarly?: Record<string, Promise<unknown>>;
  }
}

export function inFramework(): boolean {
  return typeof window !== 'undefined' && window !== null && '__VELNOR__' in window;
}

export function bridge(): Bridge | null {
  return inFramework() ? (window.__VELNOR__ ?? null) : null;
}

/** The text a plain browser gets for every command: there is no shell to answer. */
export const NO_SHELL = 'the desktop shell is not available';

/**
 * Invokes a core command or a framework call. Rejects with the failure's
 * message text, as the shell does; outside the shell every call rejects.
 * Byte arguments are copied by the time it returns (the shell's fetch takes
 * its body then): the caller may reuse or give back its bytes.
 */
export function invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
  const b = bridge();
  if (!b) return Promise.reject(NO_SHELL);
  try {
    return options ? b.invoke(command, args ?? {}, options) : b.invoke(command, args ?? {});
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}
