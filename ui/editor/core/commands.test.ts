import { describe, expect, it, vi } from 'vitest';
import { chordOfEvent, chordText, detectPlatform, displayChord, parseChord } from './chords';
import { makeEditor } from '../editor';
import { defineExtension } from './extension';
import type { ConfirmClock } from './command-types';

describe('chords', () => {
  it.each([
    ['Mod-Shift-ArrowUp', 'mac', 'Shift-Meta-ArrowUp'],
    ['Mod-Shift-ArrowUp', 'other', 'Ctrl-Shift-ArrowUp'],
    ['cmd-opt-K', 'mac', 'Alt-Meta-k'],
    ['Control-esc', 'other', 'Ctrl-Escape'],
    ['!', 'other', '!'],
    ['Mod--', 'other', 'Ctrl--'],
    ['alt-space', 'other', 'Alt- '],
    ['  F12 ', 'other', 'F12'],
    ['Shift-1', 'other', null],
    ['Ctrl-Ctrl-a', 'other', null],
    ['Hyper-a', 'other', null],
    ['Mod-Nope', 'other', null],
    ['', 'other', null],
  ] as const)('%j on %s', (text, platform, canonical) => {
    const chord = parseChord(text, platform);
    expect(chord ? chordText(chord) : null).toBe(canonical);
  });

  it.each(['Mod-Space', 'Mod-Shift-Space', 'Alt-space', 'Ctrl-Alt-Shift-Meta-Space', 'Mod-Enter', 'Alt-F4', 'Mod--', 'Mod-Shift-a'])(
    '%s parses back from its canonical text on both platforms',
    (text) => {
      for (const platform of ['mac', 'other'] as const) {
        const chord = parseChord(text, platform)!;
        expect(parseChord(chordText(chord), platform)).toEqual(chord);
      }
    },
  );

  it('reads key events, falling back to the physical key', () => {
    const ev = (key: string, code: string, mods: Partial<KeyboardEvent> = {}) =>
      ({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods }) as KeyboardEvent;
    expect(chordText(chordOfEvent(ev('Z', 'KeyZ', { ctrlKey: true, shiftKey: true }))!)).toBe('Ctrl-Shift-z');
    expect(chordText(chordOfEvent(ev('Dead', 'KeyE', { altKey: true }))!)).toBe('Alt-e');
    expect(chordText(chordOfEvent(ev('å', 'KeyA', { altKey: true }))!)).toBe('Alt-a');
    expect(chordText(chordOfEvent(ev('!', 'Digit1', { shiftKey: true }))!)).toBe('!');
    expect(chordOfEvent(ev('Shift', 'ShiftLeft'))).toBeNull();
    expect(chordOfEvent(ev('Dead', 'Quote'))).toBeNull();
  });

  it('displays chords per platform', () => {
    expect(displayChord(parseChord('Mod-Shift-Enter', 'mac')!, 'mac')).toBe('⇧⌘↩');
    expect(displayChord(parseChord('Mod-Shift-ArrowUp', 'other')!, 'other')).toBe('Ctrl+Shift+Up');
    expect(detectPlatform({ platform: 'MacIntel' })).toBe('mac');
    expect(detectPlatform({ platform: 'Linux x86_64', userAgent: 'X11' })).toBe('other');
  });
});

function fakeClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const frames = new Map<number, () => void>();
  const clock: ConfirmClock = {
    now: () => now,
    setTimeout: (fn, ms) => (timers.set(++seq, { at: now + ms, fn }), seq),
    clearTimeout: (h) => timers.delete(h as number),
    requestFrame: (fn) => (frames.set(++seq, fn), seq),
    cancelFrame: (h) => frames.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    while (now < end) {
      now = Math.min(end, now + 16);
      for (const [id, t] of [...timers]) if (t.at <= now) (timers.delete(id), t.fn());
      const due = [...frames];
      frames.clear();
      for (const [, fn] of due) fn();
    }
  };
  return { clock, advance };
}

function key(type: 'keydown' | 'keyup', k: string, mods: Partial<KeyboardEvent> = {}) {
  let prevented = false;
  return {
    type, key: k, code: /^[a-z]$/.test(k) ? `Key${k.toUpperCase()}` : k,
    ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, repeat: false, isComposing: false, keyCode: 0,
    get defaultPrevented() { return prevented; },
    preventDefault() { prevented = true; },
    ...mods,
  } as unknown as KeyboardEvent;
}

function setup(confirm: object, extra: Record<string, object> = {}) {
  const { clock, advance } = fakeClock();
  const run = vi.fn(() => true);
  const ext = defineExtension('danger', {
    commands: { 'danger:go': { label: 'Go', keys: ['Mod-k'], run, confirm: confirm as never }, ...extra } as never,
  });
  const ed = makeEditor({ extensions: [ext], platform: 'other', commandConfirm: { clock } });
  return { ed, run, advance };
}

describe('command keys', () => {
  it('never binds reserved chords nor bare keys without when()', () => {
    const ext = defineExtension('x', {
      commands: {
        'x:close': { label: 'Close', keys: ['Mod-w'], run: () => true },
        'x:bare': { label: 'Bare', keys: ['q'], run: () => true },
        'x:bang': { label: 'Bang', keys: ['Alt-!', 'Shift-1'], run: () => true },
      },
    });
    const ed = makeEditor({ extensions: [ext], platform: 'other', keymap: { 'x:close': ['Mod-Shift-e'], 'x:none': [] } });
    expect(ed.commands.get('x:close')!.keys).toEqual(['Ctrl-Shift-e']);
    expect(ed.commands.get('x:bare')!.keys).toEqual([]);
    expect(ed.commands.get('x:bang')!.keys).toEqual(['Alt-!']);
    expect(ed.commands.get('undo')!.keys).toEqual(['Ctrl-z']);
  });

  it('lists and describes a command bound to a chord with Space', () => {
    const ext = defineExtension('x', { commands: { 'x:space': { label: 'Space', keys: ['Mod-Space', 'Mod-Shift-Space'], run: () => true } } });
    for (const [platform, display] of [['other', ['Ctrl+Space', 'Ctrl+Shift+Space']], ['mac', ['⌘Space', '⇧⌘Space']]] as const) {
      const ed = makeEditor({ extensions: [ext], platform });
      expect(ed.commands.get('x:space')!.display).toEqual(display);
      expect(ed.commands.list().find((c) => c.id === 'x:space')!.display).toEqual(display);
      ed.destroy();
    }
  });

  it('offers a choice between two unscoped commands sharing a key', () => {
    const a = vi.fn(() => true);
    const b = vi.fn(() => true);
    const ext = defineExtension('x', { commands: { 'x:a': { label: 'A', keys: ['Mod-e'], run: a }, 'x:b': { label: 'B', keys: ['Mod-e'], run: b } } });
    const ed = makeEditor({ extensions: [ext], platform: 'other' });
    const ev = key('keydown', 'e', { ctrlKey: true });
    expect(ed.commands.handleKeydown(ev)).toBe(true);
    expect(ed.commandConfirm.pending?.strategy).toBe('choose');
    expect(ed.commandConfirm.pending?.options.map((o) => o.label)).toEqual(['A', 'B']);
    ed.commandConfirm.handleKeydown(key('keydown', '2'));
    expect(b).toHaveBeenCalledTimes(1);
    expect(a).not.toHaveBeenCalled();
  });

  it('prefers the command scoped to the caret block; elsewhere a when() can rule one out', () => {
    const scoped = vi.fn(() => true);
    const plain = vi.fn(() => true);
    const ext = defineExtension('x', {
      commands: {
        'x:plain': { label: 'Plain', keys: ['Mod-e'], when: (c) => c.block?.type !== 'quote', run: plain },
        'x:code': { label: 'Code', keys: ['Mod-e'], scope: 'code', run: scoped },
      },
    });
    const ed = makeEditor({ extensions: [ext], platform: 'other' });
    let type = 'code';
    Object.defineProperty(ed.selection, 'anchorBlock', { get: () => ({ type, parents: [], parent: null }) });
    ed.commands.handleKeydown(key('keydown', 'e', { ctrlKey: true }));
    expect(scoped).toHaveBeenCalledTimes(1);
    expect(plain).not.toHaveBeenCalled();
    type = 'quote';
    expect(ed.commands.handleKeydown(key('keydown', 'e', { ctrlKey: true }))).toBe(true);
    expect(scoped).toHaveBeenCalledTimes(2);
    expect(ed.commandConfirm.pending).toBeNull();
    type = 'paragraph';
    ed.commands.handleKeydown(key('keydown', 'e', { ctrlKey: true }));
    expect(ed.commandConfirm.pending?.options.map((o) => o.id)).toEqual(['x:plain', 'x:code']);
  });

  it('exec runs a command whose when() is false; offer does not', async () => {
    const run = vi.fn(() => true);
    const ext = defineExtension('x', { commands: { 'x:c': { label: 'C', when: () => false, run } } });
    const ed = makeEditor({ extensions: [ext] });
    expect(ed.commands.offer('x:c')).toBe(false);
    await ed.exec('x:c');
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe('confirmations on a fake clock', () => {
  it('hold: a release after 400 ms cancels; 700 ms runs once despite auto-repeat', () => {
    const { ed, run, advance } = setup({ strategy: 'hold' });
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    expect(ed.commandConfirm.announcement).toBe('Hold Ctrl+K to confirm: Go');
    advance(400);
    ed.commandConfirm.onKeyup(key('keyup', 'k', { ctrlKey: true }));
    expect(ed.commandConfirm.announcement.replace('\u200b', '')).toBe('Cancelled');
    expect(run).not.toHaveBeenCalled();

    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    advance(350);
    expect(ed.commandConfirm.pending!.progress).toBeGreaterThan(0.4);
    advance(400);
    expect(run).toHaveBeenCalledTimes(1);
    expect(ed.commandConfirm.announcement.replace('\u200b', '')).toBe('Go: done');
    expect(ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true, repeat: true }))).toBe(true);
    advance(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('invite: a second press within 5 s runs; after 5 s it is cancelled', () => {
    const { ed, run, advance } = setup({ strategy: 'invite' });
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    expect(ed.commandConfirm.announcement).toBe('Press Ctrl+K again to confirm: Go. Escape cancels.');
    advance(4000);
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    expect(run).toHaveBeenCalledTimes(1);
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    advance(5000);
    expect(ed.commandConfirm.pending).toBeNull();
    expect(ed.commandConfirm.announcement.replace('\u200b', '')).toBe('Cancelled');
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('choose: arrows wrap, a digit beyond the options cancels and passes the key', () => {
    const { ed, run } = setup({ strategy: 'choose', options: [{ id: 'a', label: 'Alpha' }, { id: 'b', label: 'Beta' }, { id: 'c', label: 'Gamma' }] });
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    expect(ed.commandConfirm.announcement).toBe('3 actions apply here. Arrow keys and Enter, or a number, to choose. Escape cancels. 1 of 3: Alpha');
    ed.commandConfirm.handleKeydown(key('keydown', 'ArrowUp'));
    expect(ed.commandConfirm.pending!.selectedIndex).toBe(2);
    expect(ed.commandConfirm.announcement.replace('\u200b', '')).toBe('3 of 3: Gamma');
    expect(ed.commandConfirm.handleKeydown(key('keydown', '4'))).toBe(false);
    expect(ed.commandConfirm.pending).toBeNull();
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    ed.commandConfirm.handleKeydown(key('keydown', 'Enter'));
    expect(run).toHaveBeenCalledWith(ed, expect.anything(), expect.objectContaining({ id: 'a' }));
  });

  it('read-only cancels a pending confirmation', () => {
    const { ed } = setup({ strategy: 'invite' });
    ed.commands.handleKeydown(key('keydown', 'k', { ctrlKey: true }));
    ed.readonly = true;
    expect(ed.commandConfirm.pending).toBeNull();
  });
});
