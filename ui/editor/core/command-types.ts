// The time source of command confirmations, the core's own (what a command is and the
// context it runs in are the contract's, `contract.ts`).
/** Time source of confirmations; tests give a fake one. */
export interface ConfirmClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestFrame(fn: () => void): unknown;
  cancelFrame(handle: unknown): void;
}
