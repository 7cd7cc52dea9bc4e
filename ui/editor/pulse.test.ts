import { describe, expect, it, vi } from 'vitest';
import { Pulse, PulseEvent } from './pulse';

describe('Pulse', () => {
  it('matches topics against wildcard patterns', () => {
    const p = new Pulse();
    const reached = ['a:*', 'a:**', '**', '++', 'a:b', 'a:++', '**:b'];
    const missed = ['a', '*', 'a:*:*', 'b:**', 'a:b:++'];
    for (const pat of reached) expect(p.matchesPattern('a:b', pat), pat).toBe(true);
    for (const pat of missed) expect(p.matchesPattern('a:b', pat), pat).toBe(false);
    expect(p.matchesPattern('a', 'a:**')).toBe(true);
    expect(p.matchesPattern('a', '**:a')).toBe(true);
    expect(p.matchesPattern('x:y:a', '**:a')).toBe(true);
  });

  it('collects responses and errors of every listener, with middlewares', async () => {
    const p = new Pulse();
    const order: string[] = [];
    p.use('**', async (ctx, next) => {
      order.push('mw:' + ctx.listener.pattern);
      await next();
    });
    p.on('a:*', () => 1);
    p.on('a:b', () => {
      throw new Error('boom');
    });
    p.on('**', () => undefined);
    const event = await p.emit('a:b', { x: 1 });
    expect(event.responses).toEqual([1]);
    expect(event.errors.map(String)).toEqual(['Error: boom']);
    expect(order).toEqual(['mw:a:*', 'mw:a:b', 'mw:**']);
    expect(event.id).toMatch(/^a:b-\d+-\d+$/);
  });

  it('a middleware that does not call next stops the listener; destroy twice throws', async () => {
    const p = new Pulse();
    const fn = vi.fn(() => 'x');
    p.on('t', fn);
    const mw = p.use('t', () => undefined);
    expect((await p.emit('t')).responses).toEqual([]);
    mw.destroy();
    expect(() => mw.destroy()).toThrow('Middleware already destroyed');
    expect((await p.emit('t')).responses).toEqual(['x']);
  });

  it('once and autodestroy remove listeners', async () => {
    const p = new Pulse();
    p.once('t', () => 'once');
    p.on('t', () => 'twice', { autodestroy: { calls: 2 } });
    expect((await p.emit('t')).responses).toEqual(['once', 'twice']);
    expect((await p.emit('t')).responses).toEqual(['twice']);
    expect((await p.emit('t')).responses).toEqual([]);
  });

  it('a listener with an autodestroy time-out leaves after it', async () => {
    vi.useFakeTimers();
    try {
      const p = new Pulse();
      p.on('t', () => 'x', { autodestroy: { timeout: 100 } });
      vi.advanceTimersByTime(150);
      expect((await p.emit('t')).responses).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('records a listener time-out and still answers', async () => {
    vi.useFakeTimers();
    try {
      const p = new Pulse();
      p.on('slow', () => new Promise(() => undefined));
      const pending = p.emit('slow');
      await vi.advanceTimersByTimeAsync(5000);
      const event = await pending;
      expect(String(event.errors[0])).toContain('Listener timed out after 5000ms for topic: slow');
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses bad topics, patterns and event classes', async () => {
    const p = new Pulse();
    await expect(p.emit('a::b')).rejects.toThrow(/^Invalid topic: /);
    expect(() => p.on('a:b c', () => 0)).toThrow(/^Invalid pattern: /);
    class Other {}
    expect(() => new Pulse({ EventClass: Other as never })).toThrow('EventClass must extend PulseEvent');
    class Mine extends PulseEvent {}
    expect((await new Pulse({ EventClass: Mine }).emit('x')).constructor).toBe(Mine);
  });
});
