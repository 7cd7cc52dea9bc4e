// Confirmations of commands: hold the keys, press them again, or choose
// among several actions; each step is announced for screen readers.
import type { ChooseOption, CommandContext, CommandEntry, ConfirmationFace, ConfirmMessages, ExtensionEditor, MessageValue } from './contract';
import { Observable } from '../reactive';
import { chordOfEvent, chordText, displayChord, parseChord, type Chord } from './chords';
import type { ConfirmClock } from './command-types';

const HOLD_MS = 700;
const INVITE_MS = 5000;
const LONE = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'OS', 'CapsLock']);

const DEFAULT_MESSAGES: Required<{ [K in keyof ConfirmMessages]: (...p: any[]) => string }> = {
  hold: (keys: string, label: string) => `Hold ${keys} to confirm: ${label}`,
  invite: (keys: string, label: string) => `Press ${keys} again to confirm: ${label}. Escape cancels.`,
  choose: (options: unknown[]) => `${options.length} actions apply here. Arrow keys and Enter, or a number, to choose. Escape cancels.`,
  option: (option: { label: string }, index: number, count: number) => `${index + 1} of ${count}: ${option.label}`,
  done: (label: string) => `${label}: done`,
  cancelled: () => 'Cancelled',
};

export function systemClock(): ConfirmClock {
  const perf = typeof performance !== 'undefined' ? performance : null;
  return {
    now: () => (perf ? perf.now() : Date.now()),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    requestFrame: (fn) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => fn()) : setTimeout(fn, 16)),
    cancelFrame: (h) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(h as number) : clearTimeout(h as ReturnType<typeof setTimeout>)),
  };
}

export interface PendingOption {
  id: string;
  label: string;
  display: string;
  group?: string;
  detail?: string;
  run: () => void;
}

export class PendingCommand extends Observable {
  #progress = 0;
  #selectedIndex = 0;
  constructor(
    readonly id: string,
    readonly strategy: 'hold' | 'invite' | 'choose',
    readonly label: string,
    readonly display: string,
    readonly message: string,
    readonly target: unknown,
    readonly options: PendingOption[] = [],
    readonly footer: unknown = undefined,
  ) {
    super();
  }
  get progress() {
    return this.#progress;
  }
  set progress(v: number) {
    this.#progress = v;
    this.notify('progress');
  }
  get selectedIndex() {
    return this.#selectedIndex;
  }
  set selectedIndex(v: number) {
    this.#selectedIndex = v;
    this.notify('selectedIndex');
  }
}

interface Running {
  pending: PendingCommand;
  entry: CommandEntry | null;
  chord: Chord | null;
  started: boolean;
  startedAt: number;
  timer: unknown;
  frame: unknown;
}

export class CommandConfirmation extends Observable implements ConfirmationFace {
  #editor: ExtensionEditor;
  #clock: ConfirmClock;
  #holdMs: number;
  #inviteMs: number;
  #messages: ConfirmMessages;
  #running: Running | null = null;
  #announcement = '';
  #announceCount = 0;
  #guard: string | null = null;
  /** The page selection when the confirmation opened. */
  #openedAt: SelectionEnds | null = null;
  #teardown: (() => void) | null = null;

  constructor(editor: ExtensionEditor, options: { holdMs?: number; inviteMs?: number; messages?: ConfirmMessages; clock?: Partial<ConfirmClock> }) {
    super();
    this.#editor = editor;
    this.#clock = { ...systemClock(), ...(options.clock ?? {}) };
    const positive = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : d);
    this.#holdMs = positive(options.holdMs, HOLD_MS);
    this.#inviteMs = positive(options.inviteMs, INVITE_MS);
    this.#messages = options.messages ?? {};
  }

  get pending(): PendingCommand | null {
    return this.#running?.pending ?? null;
  }
  get busy(): boolean {
    return this.#running !== null || this.#guard !== null;
  }
  get announcement(): string {
    return this.#announcement;
  }

  pendingOn(target: unknown): boolean {
    const t = this.#running?.pending.target;
    if (!t || !target) return false;
    return t === target || (typeof t === 'object' && (t as { element?: unknown }).element === target);
  }

  #announce(text: string): void {
    this.#announceCount++;
    this.#announcement = this.#announceCount % 2 === 0 ? text + '\u200b' : text;
    this.notify('announcement');
  }

  #message(key: keyof ConfirmMessages, entry: CommandEntry | null, params: unknown[]): string {
    const candidates: (MessageValue | undefined)[] = [entry?.def.confirm?.messages?.[key], this.#messages[key]];
    for (const m of candidates) {
      if (m === undefined) continue;
      if (typeof m === 'string') return m;
      try {
        return m(...params);
      } catch (err) {
        this.#editor.warn(`commands: message "${key}" failed: ${err}`);
      }
    }
    return DEFAULT_MESSAGES[key](...params);
  }

  #holdFor(entry: CommandEntry | null) {
    const v = entry?.def.confirm?.holdMs;
    return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : this.#holdMs;
  }
  #inviteFor(entry: CommandEntry | null) {
    const v = entry?.def.confirm?.inviteMs;
    return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : this.#inviteMs;
  }

  #labelOf(entry: CommandEntry, context: CommandContext) {
    return this.#editor.commands.labelOf(entry, context);
  }

  #display(chord: Chord | null) {
    return chord ? displayChord(chord, this.#editor.commands.platform) : '';
  }

  #open(running: Running) {
    this.#running = running;
    this.#openedAt = pageSelection();
    this.notify('pending');
  }

  begin(entry: CommandEntry, context: CommandContext, event: KeyboardEvent | null): boolean {
    const chord = event ? chordOfEvent(event) : null;
    if (!chord) return false;
    if (event!.repeat) return true;
    return this.#start(entry, context, chord, true);
  }

  #start(entry: CommandEntry, context: CommandContext, chord: Chord | null, byKey: boolean): boolean {
    if (this.#running) this.cancel('restart');
    const confirm = entry.def.confirm!;
    if (confirm.strategy === 'choose') return this.#openChoose(entry, context, chord);
    const label = this.#labelOf(entry, context);
    const display = this.#display(chord ?? (entry.keys[0] ? parseChord(entry.keys[0], this.#editor.commands.platform) : null));
    let target: unknown;
    try {
      target = confirm.target?.(context);
    } catch (err) {
      this.#editor.warn(`commands: confirm.target of "${entry.id}" failed: ${err}`);
    }
    const message = this.#message(confirm.strategy, entry, [display, label]);
    const pending = new PendingCommand(entry.id, confirm.strategy, label, display, message, target);
    const running: Running = { pending, entry, chord: chord ?? (entry.keys[0] ? parseChord(entry.keys[0], this.#editor.commands.platform) : null), started: false, startedAt: 0, timer: null, frame: null };
    this.#open(running);
    this.#announce(message);
    if (confirm.strategy === 'hold') {
      if (byKey) this.#startHold(running);
      else running.timer = this.#clock.setTimeout(() => this.cancel('timeout'), this.#inviteFor(entry));
    } else {
      running.timer = this.#clock.setTimeout(() => this.cancel('timeout'), this.#inviteFor(entry));
    }
    return true;
  }

  #startHold(running: Running): void {
    if (running.timer !== null) this.#clock.clearTimeout(running.timer);
    running.timer = null;
    running.started = true;
    running.startedAt = this.#clock.now();
    const total = this.#holdFor(running.entry);
    const tick = () => {
      if (this.#running !== running) return;
      const p = Math.min(1, (this.#clock.now() - running.startedAt) / total);
      running.pending.progress = p;
      if (p >= 1) {
        this.#guard = running.chord ? chordText(running.chord) : null;
        this.#finish(running, undefined);
      } else running.frame = this.#clock.requestFrame(tick);
    };
    running.frame = this.#clock.requestFrame(tick);
  }

  #openChoose(entry: CommandEntry | null, context: CommandContext, chord: Chord | null, tied?: CommandEntry[]): boolean {
    let raw: ChooseOption[] = [];
    let runOption: (option: ChooseOption, index: number) => void;
    if (tied) {
      raw = tied.map((e) => ({ id: e.id, label: this.#labelOf(e, context), display: this.#display(chord) }));
      runOption = (_o, i) => this.#runEntry(tied[i], undefined, this.#labelOf(tied[i], context));
    } else {
      const spec = entry!.def.confirm!;
      try {
        raw = typeof spec.options === 'function' ? spec.options(context) : (spec.options ?? []);
      } catch (err) {
        this.#editor.warn(`commands: confirm.options of "${entry!.id}" failed: ${err}`);
        return false;
      }
      runOption = (option) => this.#runEntry(entry!, option, option.label ?? entry!.id);
    }
    if (!Array.isArray(raw) || !raw.length) return false;
    const options: PendingOption[] = raw.map((o, i) => {
      const option = {
        id: String(o.id ?? i),
        label: String(o.label ?? i),
        display: o.display ?? '',
        group: o.group,
        detail: o.detail,
        run: () => runOption(o, i),
      };
      return option;
    });
    let footer: unknown;
    if (entry?.def.confirm?.footer !== undefined) {
      try {
        const f = entry.def.confirm.footer;
        footer = typeof f === 'function' ? f(context) : f;
      } catch (err) {
        this.#editor.warn(`commands: confirm.footer of "${entry.id}" failed: ${err}`);
      }
    }
    const id = tied ? `choose:${chord ? chordText(chord) : ''}` : entry!.id;
    const label = entry ? this.#labelOf(entry, context) : id;
    const message = this.#message('choose', entry, [options]) + ' ' + this.#message('option', entry, [options[0], 0, options.length]);
    const pending = new PendingCommand(id, 'choose', label, this.#display(chord), message, undefined, options, footer);
    if (this.#running) this.cancel('restart');
    this.#open({ pending, entry, chord, started: false, startedAt: 0, timer: null, frame: null });
    this.#announce(message);
    return true;
  }

  beginTie(entries: CommandEntry[], context: CommandContext, event: KeyboardEvent | null): boolean {
    const chord = event ? chordOfEvent(event) : null;
    return this.#openChoose(null, context, chord, entries);
  }

  offer(id: string, context: CommandContext): boolean {
    const entry = this.#editor.commands.entries.get(id);
    if (!entry?.def.confirm) return false;
    return this.#start(entry, context, null, false);
  }

  #runEntry(entry: CommandEntry, args: unknown, label: string): void {
    const context = this.#editor.commands.context(null);
    if (entry.def.when) {
      let ok = false;
      try {
        ok = entry.def.when(context) !== false;
      } catch (err) {
        this.#editor.warn(`commands: when() of "${entry.id}" failed: ${err}`);
      }
      if (!ok) return;
    }
    try {
      const answer = entry.def.run(this.#editor, context, args);
      if (answer instanceof Promise) answer.catch((err) => console.error(`[Kelto] command "${entry.id}" failed`, err));
    } catch (err) {
      console.error(`[Kelto] command "${entry.id}" failed`, err);
      return;
    }
    this.#announce(this.#message('done', entry, [label]));
  }

  #finish(running: Running, args: unknown): void {
    this.#clear();
    if (running.entry) this.#runEntry(running.entry, args, running.pending.label);
  }

  #clear(): void {
    const r = this.#running;
    if (!r) return;
    if (r.timer !== null) this.#clock.clearTimeout(r.timer);
    if (r.frame !== null) this.#clock.cancelFrame(r.frame);
    this.#running = null;
    this.notify('pending');
  }

  cancel(reason: string): void {
    if (!this.#running) return;
    this.#clear();
    if (reason === 'release' || reason === 'escape' || reason === 'timeout') this.#announce(this.#message('cancelled', null, []));
  }

  highlight(index: number): void {
    const r = this.#running;
    if (!r || r.pending.strategy !== 'choose') return;
    const n = r.pending.options.length;
    const i = ((index % n) + n) % n;
    r.pending.selectedIndex = i;
    this.#announce(this.#message('option', r.entry, [r.pending.options[i], i, n]));
  }

  choose(index: number): void {
    const r = this.#running;
    if (!r || r.pending.strategy !== 'choose') return;
    const option = r.pending.options[index];
    if (!option) return;
    this.#clear();
    option.run();
  }

  /** A key while a confirmation is pending; answers whether it was consumed. */
  handleKeydown(event: KeyboardEvent): boolean {
    if (LONE.has(event.key)) return false;
    const chord = chordOfEvent(event);
    const text = chord ? chordText(chord) : null;
    if (this.#guard !== null) {
      if (text === this.#guard) {
        event.preventDefault();
        return true;
      }
      this.#guard = null;
    }
    const r = this.#running;
    if (!r) return false;
    const same = text !== null && r.chord !== null && text === chordText(r.chord);
    const strategy = r.pending.strategy;
    if (strategy === 'hold') {
      if (same) {
        if (!r.started && !event.repeat) this.#startHold(r);
        event.preventDefault();
        return true;
      }
      this.cancel('key');
      return false;
    }
    if (strategy === 'invite') {
      if (same && !event.repeat) {
        event.preventDefault();
        this.#finish(r, undefined);
        return true;
      }
      if (same) {
        event.preventDefault();
        return true;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        this.cancel('escape');
        return true;
      }
      this.cancel('key');
      return false;
    }
    const mods = event.ctrlKey || event.metaKey || event.altKey;
    const n = r.pending.options.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      this.highlight(r.pending.selectedIndex + (event.key === 'ArrowDown' ? 1 : -1));
      return true;
    }
    if (event.key === 'Enter' && !mods) {
      event.preventDefault();
      if (!event.repeat) this.choose(r.pending.selectedIndex);
      return true;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      this.cancel('escape');
      return true;
    }
    if (/^[1-9]$/.test(event.key) && !mods && !event.shiftKey && Number(event.key) <= n) {
      event.preventDefault();
      this.choose(Number(event.key) - 1);
      return true;
    }
    this.cancel('key');
    return false;
  }

  onKeyup = (event: KeyboardEvent): void => {
    const r = this.#running;
    const released = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (this.#guard !== null) {
      const g = parseChord(this.#guard, this.#editor.commands.platform);
      if (g && keyBelongs(g, released)) this.#guard = null;
    }
    if (r && r.pending.strategy === 'hold' && r.started && r.chord && keyBelongs(r.chord, released)) this.cancel('release');
  };

  /**
   * A `selectionchange` event arrives a task after the change: the one of a caret
   * placed just before the confirmation opened (the typed ":::" trigger) comes
   * after the opening. Only a selection that moved since the opening cancels.
   */
  onSelectionChange = (): void => {
    if (!this.#running || sameEnds(pageSelection(), this.#openedAt)) return;
    this.cancel('selection');
  };

  onPointerDown = (event: Event): void => {
    const t = event.target as Element | null;
    if (t && typeof t.closest === 'function' && t.closest('[data-kelto-ui]')) return;
    this.cancel('click');
  };

  onBlur = (event: FocusEvent | Event): void => {
    const next = (event as FocusEvent).relatedTarget as Element | null;
    if (next && typeof next.closest === 'function') {
      if (next.closest('[data-kelto-ui]') && !next.closest('[data-kelto-root]')) return;
      const from = event.target as Element | null;
      if (from && typeof from.closest === 'function' && from.closest('[data-kelto-root]') !== this.#editor.selection.root) return;
    }
    this.cancel('blur');
  };

  start(): void {
    if (this.#teardown || typeof document === 'undefined') return;
    const onWindowBlur = () => this.cancel('blur');
    document.addEventListener('keyup', this.onKeyup, true);
    document.addEventListener('selectionchange', this.onSelectionChange);
    document.addEventListener('mousedown', this.onPointerDown, true);
    document.addEventListener('focusout', this.onBlur, true);
    window.addEventListener('blur', onWindowBlur, true);
    this.#teardown = () => {
      document.removeEventListener('keyup', this.onKeyup, true);
      document.removeEventListener('selectionchange', this.onSelectionChange);
      document.removeEventListener('mousedown', this.onPointerDown, true);
      document.removeEventListener('focusout', this.onBlur, true);
      window.removeEventListener('blur', onWindowBlur, true);
    };
  }

  stop(): void {
    this.#teardown?.();
    this.#teardown = null;
    this.#guard = null;
    this.cancel('stop');
  }
}

interface SelectionEnds {
  anchor: Node | null;
  anchorOffset: number;
  focus: Node | null;
  focusOffset: number;
}

/** The ends of the page selection; null without a document. */
function pageSelection(): SelectionEnds | null {
  if (typeof document === 'undefined' || typeof document.getSelection !== 'function') return null;
  const sel = document.getSelection();
  if (!sel) return null;
  return { anchor: sel.anchorNode, anchorOffset: sel.anchorOffset, focus: sel.focusNode, focusOffset: sel.focusOffset };
}

function sameEnds(a: SelectionEnds | null, b: SelectionEnds | null): boolean {
  if (!a || !b) return false;
  return a.anchor === b.anchor && a.anchorOffset === b.anchorOffset && a.focus === b.focus && a.focusOffset === b.focusOffset;
}

function keyBelongs(chord: Chord, key: string): boolean {
  if (key === chord.key) return true;
  return (
    (key === 'Control' && chord.ctrl) || (key === 'Alt' && chord.alt) || (key === 'Shift' && chord.shift) || (key === 'Meta' && chord.meta)
  );
}
