// The types of commands: what a command is and the context it runs in are the
// contract's (`contract.ts`, which names the editor's face); the time source of
// confirmations is the core's own.
export type { ChooseOption, CommandContext, CommandDefinition, CommandEntry, ConfirmMessages, ConfirmSpec, MessageValue } from './contract';

/** Time source of confirmations; tests give a fake one. */
export interface ConfirmClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestFrame(fn: () => void): unknown;
  cancelFrame(handle: unknown): void;
}
