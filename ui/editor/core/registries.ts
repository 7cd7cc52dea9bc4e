// What the extensions of one editor registered, each registry its own: read through
// read-only views, written only through registrations, each of which answers its
// removal (the editor removes its extensions' registrations when it is destroyed).
import type { LoroDoc } from 'loro-crdt';
import type { BlockClass } from './block';
import type { CrdtTextStyle, EditorSerializer, EditorSystem, InputRule, PasteFileHandler, PasteInterpreter, RegistriesFace } from './contract';
import { ObservableMap } from '../reactive';
import { RegisteredList, removeAll, setRemovably, type Removal } from './registered-list';

export class EditorRegistries implements RegistriesFace {
  readonly #doc: LoroDoc;
  readonly #blockTypes = new ObservableMap<string, BlockClass>();
  #defaultBlockType: string | null = null;
  readonly #components = new ObservableMap<string, unknown>();
  readonly #serializers = new Map<string, EditorSerializer>();
  readonly #systems = new ObservableMap<string, EditorSystem>();
  readonly #indexDetails = new Map<string, (id: string) => string | undefined>();
  readonly #markNames = new Set<string>();
  #textStyles: Record<string, CrdtTextStyle> = {};
  readonly #inputRules = new RegisteredList<InputRule>();
  readonly #pasteInterpreters = new RegisteredList<PasteInterpreter>();
  readonly #pasteFileHandlers = new RegisteredList<PasteFileHandler>();
  readonly #slashCommands = new RegisteredList<unknown>();

  /** `doc`: the document the text styles are configured on. */
  constructor(doc: LoroDoc, serializers: Record<string, EditorSerializer>) {
    this.#doc = doc;
    for (const [format, fn] of Object.entries(serializers)) this.#serializers.set(format, fn);
  }

  /** The block classes by type. */
  get blockTypes(): ReadonlyMap<string, BlockClass> {
    return this.#blockTypes;
  }
  /** The type of a block made where none is named (an empty document's, Enter's), or null. */
  get defaultBlockType(): string | null {
    return this.#defaultBlockType;
  }
  registerBlockType(type: string, Class: BlockClass, options: { isDefault?: boolean } = {}): Removal {
    const removals = [setRemovably(this.#blockTypes, type, Class)];
    if (options.isDefault) {
      const before = this.#defaultBlockType;
      this.#defaultBlockType = type;
      removals.push(() => {
        if (this.#defaultBlockType === type) this.#defaultBlockType = before;
      });
    }
    return () => removeAll(removals);
  }

  /** The views of the block types, by type. */
  get components(): ReadonlyMap<string, unknown> {
    return this.#components;
  }
  registerComponent(type: string, component: unknown): Removal {
    return setRemovably(this.#components, type, component);
  }

  /** The serializers of the whole document, by format. */
  get serializers(): ReadonlyMap<string, EditorSerializer> {
    return this.#serializers;
  }
  /** Serializes the document in `format`; the removal puts back the one it replaced. */
  registerSerializer(format: string, fn: EditorSerializer): Removal {
    return setRemovably(this.#serializers, format, fn);
  }

  /** The systems a view starts while it is mounted, and stops, by name. */
  get systems(): ReadonlyMap<string, EditorSystem> {
    return this.#systems;
  }
  addSystem(name: string, system: EditorSystem): Removal {
    return setRemovably(this.#systems, name, system);
  }

  /**
   * Values of a node's data that the saved index keeps beside its type, by data key, for
   * the part that reads them to take at the next opening (`savedDetail`) instead of
   * reading every node: each answers a node's current value, undefined when not read.
   */
  get indexDetails(): ReadonlyMap<string, (id: string) => string | undefined> {
    return this.#indexDetails;
  }
  addIndexDetail(key: string, read: (id: string) => string | undefined): Removal {
    return setRemovably(this.#indexDetails, key, read);
  }

  /** Mark names whose text styles the extensions configured. */
  get markNames(): ReadonlySet<string> {
    return this.#markNames;
  }
  /** Text styles configured on the document (mark name to style). */
  get textStyles(): Readonly<Record<string, CrdtTextStyle>> {
    return this.#textStyles;
  }
  /** Configures text styles on the document: they are the document's own, and stay with it. */
  configureTextStyles(styles: Record<string, CrdtTextStyle>): void {
    if (!Object.keys(styles).length) return;
    for (const name of Object.keys(styles)) this.#markNames.add(name);
    this.#textStyles = { ...this.#textStyles, ...styles };
    this.#doc.configTextStyle(this.#textStyles);
  }

  /** The input rules, in their order of registration. */
  get inputRules(): readonly InputRule[] {
    return this.#inputRules.items;
  }
  registerInputRule(rule: InputRule): Removal {
    return this.#inputRules.add(rule);
  }
  /** The paste interpreters, the highest priority first. */
  get pasteInterpreters(): readonly PasteInterpreter[] {
    return this.#pasteInterpreters.items;
  }
  registerPasteInterpreter(interpreter: PasteInterpreter): Removal {
    return this.#pasteInterpreters.add(interpreter, interpreter.priority ?? 0);
  }
  /** The file handlers of a paste or a drop, the highest priority first. */
  get pasteFileHandlers(): readonly PasteFileHandler[] {
    return this.#pasteFileHandlers.items;
  }
  registerPasteFileHandler(handler: PasteFileHandler): Removal {
    return this.#pasteFileHandlers.add(handler, handler.priority ?? 0);
  }
  get slashCommands(): readonly unknown[] {
    return this.#slashCommands.items;
  }
  registerSlashCommand(command: unknown): Removal {
    return this.#slashCommands.add(command);
  }
}
