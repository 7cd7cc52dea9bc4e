import { describe, expect, it } from 'vitest';
import { HeldKeys, type KeySource } from './held-keys';

type Listener = (event: KeyboardEvent) => void;

/** A window's key events in the capture phase, and the listener that came after ours. */
function page() {
  const listeners: Record<string, Listener[]> = { keydown: [], keyup: [] };
  const source: KeySource = {
    addEventListener: (type, fn) => listeners[type].push(fn),
    removeEventListener: (type, fn) => (listeners[type] = listeners[type].filter((l) => l !== fn)),
  };
  const reached: string[] = [];
  const send = (type: 'keydown' | 'keyup', code: string, repeat = false) => {
    let stopped = false;
    const event = {
      code,
      key: code,
      repeat,
      preventDefault: () => {},
      stopImmediatePropagation: () => (stopped = true),
    } as unknown as KeyboardEvent;
    for (const fn of listeners[type]) fn(event);
    if (!stopped && type === 'keydown') reached.push(repeat ? `${code}*` : code);
  };
  return { source, reached, send, listeners };
}

describe('keys held while the screen changes', () => {
  it('keeps the repeats of the Return that opened a book out of the book', () => {
    const { source, reached, send } = page();
    const held = new HeldKeys();
    held.start(source);
    send('keydown', 'Enter');
    held.screenChanged();
    send('keydown', 'Enter', true);
    send('keydown', 'Enter', true);
    send('keyup', 'Enter');
    // Pressed again on the book's screen, it is the writer's.
    send('keydown', 'Enter');
    send('keydown', 'Enter', true);
    expect(reached).toEqual(['Enter', 'Enter', 'Enter*']);
  });

  it('leaves the repeats of a key pressed on the same screen, and other keys, alone', () => {
    const { source, reached, send } = page();
    const held = new HeldKeys();
    held.start(source);
    send('keydown', 'KeyA');
    send('keydown', 'KeyA', true);
    held.screenChanged();
    send('keydown', 'KeyB');
    send('keydown', 'KeyB', true);
    expect(reached).toEqual(['KeyA', 'KeyA*', 'KeyB', 'KeyB*']);
  });

  it('swallows a repeat whose press it never saw (pressed outside the window), and stops listening', () => {
    const { source, reached, send, listeners } = page();
    const held = new HeldKeys();
    const stop = held.start(source);
    send('keydown', 'Backspace', true);
    expect(reached).toEqual([]);
    stop();
    expect(listeners.keydown).toHaveLength(0);
    expect(listeners.keyup).toHaveLength(0);
  });
});
