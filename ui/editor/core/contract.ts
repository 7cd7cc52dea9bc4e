// The extension contract: the editor as its extensions and features are handed it
// (`ExtensionEditor`), and what they hand it back: commands, input rules, paste
// interpreters, serializers and actions, each taking that face. The face never names the
// class `Editor`, nor the class of a sub-object that takes the face itself: commands,
// their confirmation, the registries and the hooks are named by interfaces of what the
// contract's users reach of them; the selection and the history, which hold their
// editor by `EditorFace`, by their classes. So the core's own files reach the contract
// without being named back. `Editor` implements the face and each sub-object
// its interface: the compiler holds them together.
import type { BlockClass, EditorBlock } from './block';
import type { BlockEdits } from './block-edits';
import type { Platform } from './chords';
import type { EditorFace } from './editor-face';
import type { HooksFace } from './hook-point';
import type { Removal } from './registered-list';
import type { EditorSelection } from './selection';
import type { UndoSteps } from './undo-steps';
import type { Pulse, PulseEvent } from '../pulse';

/**
 * The type of a handler the editor is handed, written as a method (`{ run(…): … }`): the
 * editor calls its handlers with itself, the one implementation of this face, so a
 * feature above the core may take it as the `Editor` it sits above, while one that takes
 * what it is given reaches only the face.
 */
export type Handler<M extends { run(...args: never[]): unknown }> = M['run'];

// ---- commands ----------------------------------------------------------------------

export interface CommandContext {
  editor: ExtensionEditor;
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
  options?: ChooseOption[] | Handler<{ run(context: CommandContext): ChooseOption[] }>;
  messages?: ConfirmMessages;
  target?: Handler<{ run(context: CommandContext): unknown }>;
  footer?: unknown;
}

export interface CommandDefinition {
  label?: string | Handler<{ run(context: CommandContext): string }>;
  keys?: string[];
  when?: Handler<{ run(context: CommandContext): boolean }>;
  run(editor: ExtensionEditor, context: CommandContext, args?: unknown): unknown;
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

/** Gives a command's context more keys; answers them, or sets them on `context`. */
export type CommandContextProvider = Handler<{ run(editor: ExtensionEditor, context: Record<string, unknown>): Record<string, unknown> | void }>;

/** The editor's commands, their key chords and how a key picks one (`CommandRegistry`). */
export interface CommandsFace {
  readonly platform: Platform;
  readonly entries: ReadonlyMap<string, CommandEntry>;
  /** Registers a command; answers its removal, or null when it was refused. */
  register(id: string, def: CommandDefinition, extension?: string): Removal | null;
  addContextProvider(fn: CommandContextProvider, extension: string): Removal;
  context(event?: KeyboardEvent | null): CommandContext;
  runDirect(id: string, args?: unknown): unknown;
  labelOf(entry: CommandEntry, context: CommandContext): string;
}

/** The hold / invite / choose confirmation of commands (`CommandConfirmation`). */
export interface ConfirmationFace {
  readonly busy: boolean;
  begin(entry: CommandEntry, context: CommandContext, event: KeyboardEvent | null): boolean;
  beginTie(entries: CommandEntry[], context: CommandContext, event: KeyboardEvent | null): boolean;
  offer(id: string, context: CommandContext): boolean;
  cancel(reason: string): void;
  handleKeydown(event: KeyboardEvent): boolean;
}

// ---- what extensions register ------------------------------------------------------

export interface InputRuleContext {
  from: number;
  to: number;
  data: string;
}

/** Typed text matched against the text before the caret, and the handler that takes it; the rich text runs the rules (`rich/text-behaviour.ts`). */
export interface InputRule {
  /** Matched against the block's text before the caret. */
  pattern: RegExp;
  /** The input it answers (`insertText` when not given). */
  inputType?: string;
  /** Answers true (or the caret offset) when it took the input. */
  handler(editor: ExtensionEditor, block: EditorBlock, match: RegExpExecArray, context: InputRuleContext): boolean | number;
}

export type Action = Handler<{ run(editor: ExtensionEditor, data: unknown, topic: string): unknown }>;
export type EditorSerializer = Handler<{ run(editor: ExtensionEditor, options?: unknown): unknown }>;

export interface PasteInterpreter {
  format: string;
  priority?: number;
  interpret(data: string, context: { editor: ExtensionEditor; [key: string]: unknown }): unknown;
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

/** What the contract's users reach of one editor's registries (`EditorRegistries`) beyond `EditorFace`'s: the registrations and the paste interpreters. */
export interface RegistriesFace {
  readonly pasteInterpreters: readonly PasteInterpreter[];
  registerBlockType(type: string, Class: BlockClass, options?: { isDefault?: boolean }): Removal;
  registerComponent(type: string, component: unknown): Removal;
  registerSerializer(format: string, fn: EditorSerializer): Removal;
  configureTextStyles(styles: Record<string, CrdtTextStyle>): void;
  registerInputRule(rule: InputRule): Removal;
  registerPasteInterpreter(interpreter: PasteInterpreter): Removal;
  registerPasteFileHandler(handler: PasteFileHandler): Removal;
  registerSlashCommand(command: unknown): Removal;
}

// ---- the face ----------------------------------------------------------------------

/** The editor as extensions and features are handed it: in commands, hooks, input rules, actions, serializers. */
export interface ExtensionEditor extends EditorFace {
  readonly registries: EditorFace['registries'] & RegistriesFace;
  readonly hooks: EditorFace['hooks'] & HooksFace;
  readonly commands: CommandsFace;
  readonly commandConfirm: ConfirmationFace;
  readonly selection: EditorSelection;
  readonly history: UndoSteps;
  readonly edits: BlockEdits;
  readonly pulse: Pulse;
  readonly readonly: boolean;
  /**
   * Makes `change` and commits it silently under `origin` (beginning `kelto:silent`: not
   * undone, not counted as writing), after committing what the writer left pending.
   */
  commitSilently(change: () => void, origin?: string): Promise<void>;
  /** Emits the command `id` on the editor's bus, the selection synced first. */
  exec(id: string, data?: unknown): Promise<PulseEvent>;
}
