import { afterEach, describe, expect, it } from 'vitest';
import { readStored, writeStored } from './storage';

const g = globalThis as unknown as { localStorage?: unknown };
const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');

function memoryStorage(): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

function throwingStorage(): Storage {
  const fail = () => {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  };
  return { length: 0, clear: fail, getItem: fail, key: fail, removeItem: fail, setItem: fail };
}

function setStorage(value: Storage | 'getter-throws' | undefined): void {
  if (value === 'getter-throws') {
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('storage is disabled', 'SecurityError');
      },
    });
  } else {
    Object.defineProperty(globalThis, 'localStorage', { configurable: true, writable: true, value });
  }
}

afterEach(() => {
  if (original) Object.defineProperty(globalThis, 'localStorage', original);
  else delete g.localStorage;
});

describe('stored settings', () => {
  it('reads back what was written, and the fallback for a missing key', () => {
    setStorage(memoryStorage());
    expect(readStored('velnor.settings.language', 'system')).toBe('system');
    writeStored('velnor.settings.language', 'fr');
    expect(readStored('velnor.settings.language', 'system')).toBe('fr');
    writeStored('velnor.empty', '');
    expect(readStored('velnor.empty', 'x')).toBe('');
  });

  it.each([
    ['storage methods throw', throwingStorage() as Storage | 'getter-throws' | undefined],
    ['reaching storage throws', 'getter-throws' as const],
    ['there is no storage', undefined],
  ])('falls back and writes nothing without throwing when %s', (_, storage) => {
    setStorage(storage);
    expect(readStored('velnor.settings.language', 'system')).toBe('system');
    expect(() => writeStored('velnor.settings.language', 'fr')).not.toThrow();
  });
});
