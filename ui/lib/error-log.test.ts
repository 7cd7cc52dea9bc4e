// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorLog } from './error-log';
import { report, setReportSink } from './report';

const make = () => new ErrorLog({});

afterEach(() => {
  setReportSink(null);
  vi.restoreAllMocks();
});

describe('ErrorLog.record', () => {
  it('keeps the last 20, oldest first', () => {
    const log = make();
    for (let i = 1; i <= 25; i++) log.record(`message ${i}`);
    expect(log.recent).toHaveLength(20);
    expect(log.recent[0]).toBe('message 6');
    expect(log.recent[19]).toBe('message 25');
  });

  it.each([
    ['an error', new TypeError('x is not a function'), 'TypeError: x is not a function'],
    ['a message over three lines', new Error('one\ntwo\r\n  three'), 'Error: one two three'],
    ['an empty text', '', 'unknown error'],
    ['a text of spaces', '  \n\t ', 'unknown error'],
    ['nothing', undefined, 'unknown error'],
    ['null', null, 'unknown error'],
    ['a number', 42, '42'],
    ['a long text', 'a'.repeat(400), 'a'.repeat(300)],
  ])('records %s as one short line', (_, value, text) => {
    const log = make();
    log.record(value);
    expect(log.recent).toEqual([text]);
  });

  it('records a value whose text form throws', () => {
    const log = make();
    log.record({
      toString() {
        throw new Error('no');
      },
    });
    expect(log.recent).toEqual(['unknown error']);
  });

  it('hands out a copy', () => {
    const log = make();
    log.record('kept');
    log.recent.push('not kept');
    expect(log.recent).toEqual(['kept']);
  });
});

describe('ErrorLog.install', () => {
  it('records uncaught errors, unhandled rejections and reported failures', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const log = make();
    log.install();
    window.dispatchEvent(new ErrorEvent('error', { error: new RangeError('bad range'), message: 'Uncaught RangeError' }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' }));
    const rejection = new Event('unhandledrejection') as Event & { reason?: unknown };
    rejection.reason = undefined;
    window.dispatchEvent(rejection);
    const withReason = new Event('unhandledrejection') as Event & { reason?: unknown };
    withReason.reason = 'Io: the library cannot be read';
    window.dispatchEvent(withReason);
    report('core', 'Could not listen to library://changed: refused.');
    expect(log.recent).toEqual([
      'RangeError: bad range',
      'Script error.',
      'unknown error',
      'Io: the library cannot be read',
      '[core] Could not listen to library://changed: refused.',
    ]);
  });
});
