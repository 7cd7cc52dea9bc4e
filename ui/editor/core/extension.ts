// Everything a block type or feature adds to an editor comes as an extension.
import type { BlockClass } from './block';
import type { Action, CommandContextProvider, CommandDefinition, CrdtTextStyle, EditorSerializer, InputRule, PasteFileHandler, PasteInterpreter } from './contract';
import type { ExtensionHooks } from './hooks';

export interface ExtensionOptions {
  component?: unknown;
  block?: BlockClass;
  defaultBlock?: boolean;
  hooks?: ExtensionHooks;
  serializers?: Record<string, EditorSerializer>;
  actions?: Record<string, Action>;
  commands?: Record<string, CommandDefinition>;
  commandContext?: CommandContextProvider;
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
