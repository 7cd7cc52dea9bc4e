// Everything a block type or feature adds to an editor comes as an extension.
import type { BlockClass } from './block';
import type { CommandDefinition } from './command-types';
import type { Editor } from './editor';
import type { ExtensionHooks } from './hooks';
import type { InputRule } from './input-rule';
import type { PulseEvent } from '../pulse';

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

export interface ExtensionOptions {
  component?: unknown;
  block?: BlockClass;
  defaultBlock?: boolean;
  hooks?: ExtensionHooks;
  serializers?: Record<string, EditorSerializer>;
  actions?: Record<string, Action>;
  commands?: Record<string, CommandDefinition>;
  commandContext?: (editor: Editor, context: Record<string, unknown>) => Record<string, unknown> | void;
  pasteInterpreters?: PasteInterpreter[];
  pasteFileHandlers?: PasteFileHandler[];
  inputRules?: InputRule[];
  slashCommands?: unknown[];
  crdtTextStyles?: Record<string, CrdtTextStyle>;
}

export interface Extension extends Required<Omit<ExtensionOptions, 'component' | 'block' | 'commandContext'>> {
  name: string;
  component?: unknown;
  block?: BlockClass;
  commandContext?: ExtensionOptions['commandContext'];
}

export function defineExtension(name: string, options: ExtensionOptions = {}): Extension {
  return {
    name,
    component: options.component,
    block: options.block,
    defaultBlock: options.defaultBlock ?? false,
    hooks: options.hooks ?? {},
    serializers: options.serializers ?? {},
    actions: options.actions ?? {},
    commands: options.commands ?? {},
    commandContext: options.commandContext,
    pasteInterpreters: options.pasteInterpreters ?? [],
    pasteFileHandlers: options.pasteFileHandlers ?? [],
    inputRules: options.inputRules ?? [],
    slashCommands: options.slashCommands ?? [],
    crdtTextStyles: options.crdtTextStyles ?? {},
  };
}

export type { PulseEvent };
