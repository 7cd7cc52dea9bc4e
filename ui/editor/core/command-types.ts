import type { EditorBlock } from './block';
import type { Editor } from './editor';

export interface CommandContext {
  editor: Editor;
  event: KeyboardEvent | null;
  block: EditorBlock | null;
  selection: unknown;
  isCollapsed: boolean;
  ancestors: string[];
  inRoot: boolean;
  [key: string]: unknown;
}

export interface ChooseOption {
  id?: string;
  label?: string;
  display?: string;
  group?: string;
  detail?: string;
  [key: string]: unknown;
}

export type MessageValue = string | ((...params: any[]) => string);
export interface ConfirmMessages {
  hold?: MessageValue;
  invite?: MessageValue;
  choose?: MessageValue;
  option?: MessageValue;
  done?: MessageValue;
  cancelled?: MessageValue;
}

export interface ConfirmSpec {
  strategy: 'hold' | 'invite' | 'choose';
  holdMs?: number;
  inviteMs?: number;
  options?: ChooseOption[] | ((context: CommandContext) => ChooseOption[]);
  messages?: ConfirmMessages;
  target?: (context: CommandContext) => unknown;
  footer?: unknown;
}

export interface CommandDefinition {
  label?: string | ((context: CommandContext) => string);
  keys?: string[];
  when?: (context: CommandContext) => boolean;
  run: (editor: Editor, context: CommandContext, args?: unknown) => unknown;
  scope?: string;
  confirm?: ConfirmSpec;
}

export interface CommandEntry {
  id: string;
  def: CommandDefinition;
  extension: string;
  scope: string | undefined;
  keys: string[];
  order: number;
}

/** Time source of confirmations; tests give a fake one. */
export interface ConfirmClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestFrame(fn: () => void): unknown;
  cancelFrame(handle: unknown): void;
}
