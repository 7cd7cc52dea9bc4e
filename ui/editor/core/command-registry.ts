// The editor's commands, their key chords and how a key picks one.
import type { CommandContext, CommandContextProvider, CommandDefinition, CommandDescription, CommandEntry, CommandsFace, ExtensionEditor } from './contract';
import { chordOfEvent, chordText, detectPlatform, displayChord, hasCommandModifier, parseChord, reservedChords, type Platform } from './chords';
import type { Removal } from './registered-list';

const OWN_KEYS = ['editor', 'event', 'block', 'selection', 'isCollapsed', 'ancestors', 'inRoot'];

export class CommandRegistry implements CommandsFace {
  readonly platform: Platform;
  readonly keymap: Record<string, unknown>;
  readonly entries = new Map<string, CommandEntry>();
  readonly byChord = new Map<string, CommandEntry[]>();
  #editor: ExtensionEditor;
  #providers: { fn: CommandContextProvider; extension: string }[] = [];
  #warnedTies = new Set<string>();

  constructor(editor: ExtensionEditor, options: { keymap?: Record<string, unknown>; platform?: Platform } = {}) {
    this.#editor = editor;
    this.platform = options.platform === 'mac' || options.platform === 'other' ? options.platform : detectPlatform();
    this.keymap = options.keymap && typeof options.keymap === 'object' ? options.keymap : {};
  }

  /** Registers a command; answers its removal, or null when it was refused. */
  register(id: string, def: CommandDefinition, extension = 'core'): Removal | null {
    const warn = (m: string) => this.#editor.warn(m);
    if (!def || typeof def.run !== 'function') {
      warn(`commands: "${id}" (${extension}) has no run(): ignored`);
      return null;
    }
    if (this.entries.has(id)) {
      warn(`commands: duplicate id "${id}" (${extension}): the first declaration is kept`);
      return null;
    }
    if (typeof def.label !== 'string' && typeof def.label !== 'function') warn(`commands: "${id}" has no label (string or function)`);
    const entry: CommandEntry = { id, def, extension, scope: def.scope, keys: [], order: this.entries.size };
    this.entries.set(id, entry);

    let chords: unknown[] = def.keys ?? [];
    if (Object.prototype.hasOwnProperty.call(this.keymap, id)) {
      const override = this.keymap[id];
      if (Array.isArray(override)) chords = override;
      else warn(`commands: keymap["${id}"] must be an array of chords: ignored`);
    }
    const confirm = def.confirm;
    if (chords.length && confirm) {
      const s = confirm.strategy;
      const ok = s === 'hold' || s === 'invite' || (s === 'choose' && (Array.isArray(confirm.options) || typeof confirm.options === 'function'));
      if (!ok) {
        warn(`commands: "${id}": confirm strategy ${JSON.stringify(s)} cannot take keys: keys not bound (exec still runs it)`);
        return this.#removal(entry);
      }
    }
    const reserved = reservedChords(this.platform);
    for (const text of chords) {
      const chord = parseChord(text, this.platform);
      if (!chord) {
        warn(`commands: "${id}": invalid chord ${JSON.stringify(text)}: ignored`);
        continue;
      }
      const canonical = chordText(chord);
      if (reserved.has(canonical)) {
        warn(`commands: "${id}": chord "${text}" is reserved by the browser / OS: ignored`);
        continue;
      }
      if (!hasCommandModifier(chord) && !def.when) {
        warn(`commands: "${id}": chord "${text}" has no Ctrl, Alt or Meta and no when(): it would swallow the key everywhere: ignored`);
        continue;
      }
      if (entry.keys.includes(canonical)) continue;
      const bound = this.byChord.get(canonical) ?? [];
      for (const other of bound)
        if (other.scope === entry.scope) warn(`commands: "${canonical}" is bound to "${other.id}" and "${id}": the first registered wins unless their when() differ`);
      bound.push(entry);
      this.byChord.set(canonical, bound);
      entry.keys.push(canonical);
    }
    return this.#removal(entry);
  }

  #removal(entry: CommandEntry): Removal {
    return () => {
      if (this.entries.get(entry.id) !== entry) return;
      this.entries.delete(entry.id);
      for (const chord of entry.keys) {
        const bound = (this.byChord.get(chord) ?? []).filter((e) => e !== entry);
        if (bound.length) this.byChord.set(chord, bound);
        else this.byChord.delete(chord);
      }
    };
  }

  checkKeymap(): void {
    for (const id of Object.keys(this.keymap))
      if (!this.entries.has(id)) this.#editor.warn(`commands: keymap["${id}"] names no registered command`);
  }

  /** Adds what an extension puts in every command's context; answers its removal. */
  addContextProvider(fn: CommandContextProvider, extension: string): Removal {
    const provider = { fn, extension };
    this.#providers.push(provider);
    return () => {
      this.#providers = this.#providers.filter((p) => p !== provider);
    };
  }

  context(event: KeyboardEvent | null = null): CommandContext {
    const editor = this.#editor;
    const block = editor.selection.anchorBlock;
    const context: CommandContext = {
      editor,
      event,
      block,
      selection: editor.selection,
      isCollapsed: editor.selection.isCollapsed,
      ancestors: block ? block.parents.map((p) => p.type) : [],
      inRoot: block ? block.parent === null : false,
    };
    for (const { fn, extension } of this.#providers) {
      try {
        const extra = fn(editor, context);
        if (extra && typeof extra === 'object')
          for (const [k, v] of Object.entries(extra)) if (!OWN_KEYS.includes(k)) context[k] = v;
      } catch (err) {
        editor.warn(`commands: context provider of "${extension}" failed: ${err}`);
      }
    }
    return context;
  }

  #available(entry: CommandEntry, context: CommandContext): boolean {
    if (!entry.def.when) return true;
    try {
      return entry.def.when(context) !== false;
    } catch (err) {
      this.#editor.warn(`commands: when() of "${entry.id}" failed: ${err}`);
      return false;
    }
  }

  /** Runs a command and reports a throw or rejection; answers whether it applied. */
  execute(entry: CommandEntry, context: CommandContext, args?: unknown): boolean {
    try {
      const answer = entry.def.run(this.#editor, context, args);
      if (answer instanceof Promise) answer.catch((err) => console.error(`[Kelto] command "${entry.id}" failed`, err));
      return answer !== false;
    } catch (err) {
      console.error(`[Kelto] command "${entry.id}" failed`, err);
      return true;
    }
  }

  /** The bus-bound run of `exec`: no `when`, no confirmation. */
  runDirect(id: string, args?: unknown): unknown {
    const entry = this.entries.get(id);
    if (!entry || this.#editor.readonly) return undefined;
    try {
      return entry.def.run(this.#editor, this.context(null), args);
    } catch (err) {
      console.error(`[Kelto] command "${entry.id}" failed`, err);
      return undefined;
    }
  }

  handleKeydown(event: KeyboardEvent): boolean {
    const editor = this.#editor;
    if (editor.readonly || event.isComposing || event.keyCode === 229 || editor.composing) return false;
    const confirm = editor.commandConfirm;
    if (confirm.busy) {
      if (event.defaultPrevented) confirm.cancel('key');
      else if (confirm.handleKeydown(event)) return true;
    }
    if (!this.byChord.size || event.defaultPrevented) return false;
    const chord = chordOfEvent(event);
    if (!chord) return false;
    const canonical = chordText(chord);
    const bound = this.byChord.get(canonical);
    if (!bound?.length) return false;
    const context = this.context(event);
    const type = context.block?.type;
    const candidates = bound
      .filter((e) => this.#available(e, context))
      .sort((a, b) => Number(b.scope !== undefined && b.scope === type) - Number(a.scope !== undefined && a.scope === type) || a.order - b.order);
    if (!candidates.length) return false;
    const prefer = (e: CommandEntry) => e.scope !== undefined && e.scope === type;
    if (candidates.length > 1 && prefer(candidates[0]) === prefer(candidates[1])) {
      const tied = candidates.filter((e) => prefer(e) === prefer(candidates[0]));
      const key = `${canonical}|${tied.map((e) => e.id).join(',')}`;
      if (!this.#warnedTies.has(key)) {
        this.#warnedTies.add(key);
        editor.warn(`commands: ambiguous key ${canonical}: ${tied.map((e) => e.id).join(', ')} all apply here; the user is asked to choose`);
      }
      if (confirm.beginTie(tied, context, event)) {
        event.preventDefault();
        return true;
      }
    }
    for (const entry of candidates) {
      if (entry.def.confirm) {
        if (confirm.begin(entry, context, event)) {
          event.preventDefault();
          return true;
        }
        continue;
      }
      if (this.execute(entry, context)) {
        event.preventDefault();
        return true;
      }
    }
    return false;
  }

  invoke(entry: CommandEntry, args?: unknown): boolean {
    if (this.#editor.readonly) return false;
    return this.execute(entry, this.context(null), args);
  }

  run(id: string, args?: unknown) {
    if (!this.entries.has(id)) {
      this.#editor.warn(`commands.run: unknown command "${id}"`);
      return undefined;
    }
    return this.#editor.exec(id, args);
  }

  offer(id: string, context: CommandContext = this.context(null)): boolean {
    if (this.#editor.readonly) return false;
    const entry = this.entries.get(id);
    if (!entry) {
      this.#editor.warn(`commands.offer: unknown command "${id}"`);
      return false;
    }
    if (entry.def.confirm) return this.#editor.commandConfirm.offer(id, context);
    if (!this.#available(entry, context)) return false;
    return this.execute(entry, context);
  }

  #describe(entry: CommandEntry, context: CommandContext): CommandDescription {
    let label = entry.id;
    try {
      const l = entry.def.label;
      if (typeof l === 'string') label = l;
      else if (typeof l === 'function') label = l(context);
    } catch (err) {
      this.#editor.warn(`commands: label of "${entry.id}" failed: ${err}`);
    }
    return {
      id: entry.id,
      label,
      keys: [...entry.keys],
      display: entry.keys.map((k) => displayChord(parseChord(k, this.platform)!, this.platform)),
      scope: entry.scope,
      extension: entry.extension,
      available: this.#available(entry, context),
      confirm: entry.def.confirm,
    };
  }

  list(context: CommandContext = this.context(null)): CommandDescription[] {
    return [...this.entries.values()].map((e) => this.#describe(e, context));
  }

  get(id: string, context: CommandContext = this.context(null)): CommandDescription | null {
    const entry = this.entries.get(id);
    return entry ? this.#describe(entry, context) : null;
  }

  has(id: string): boolean {
    return this.entries.has(id);
  }

  labelOf(entry: CommandEntry, context: CommandContext): string {
    return this.#describe(entry, context).label;
  }
}
