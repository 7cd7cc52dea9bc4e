// The extension contract: what extensions and features hand the editor (commands, input
// rules, paste interpreters, serializers, actions, systems).
import type { EditorBlock } from './block';
import type { Editor } from './editor';

// ---- commands ----------------------------------------------------------------------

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

export interface CommandDescription {
  id: string;
  label: string;
  keys: string[];
  display: string[];
  scope: string | undefined;
  extension: string;
  available: boolean;
  confirm: CommandDefinition['confirm'];
}

// ---- what extensions register ------------------------------------------------------

export interface InputRuleContext {
  from: number;
  to: number;
  data: string;
}

export interface InputRule {
  /** Matched against the block's text before the caret. */
  pattern: RegExp;
  /** The input it answers (`insertText` when not given). */
  inputType?: string;
  /** Answers true (or the caret offset) when it took the input. */
  handler: (editor: Editor, block: EditorBlock, match: RegExpExecArray, context: InputRuleContext) => boolean | number;
}

export type Action = (editor: Editor, data: unknown, topic: string) => unknown;
export type EditorSerializer = (editor: Editor, options?: unknown) => unknown;

export interface PasteInterpreter {
  format: string;
  priority?: number;
  interpret(data: string, context: { editor: Editor; [key: string]: unknown }): unknown;
  [key: string]: unknown;
}

export interface PasteFileHandler {
  priority?: number;
  [key: string]: unknown;
}

export interface CrdtTextStyle {
  expand: 'before' | 'after' | 'none' | 'both';
}

export interface EditorSystem {
  start?(): void;
  stop?(): void;
}
