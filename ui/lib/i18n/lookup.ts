import { currentI18n } from './current';
import { dictionaries, type Dictionary, type Locale } from './dictionaries';

function walk(tree: unknown, path: readonly string[]): unknown {
  let node = tree;
  for (const key of path) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, key)) return undefined;
    node = (node as Record<string, unknown>)[key];
  }
  return node;
}

/** The leaf or group at a key path in a language, English when it lacks it. */
export function lookupIn(locale: Locale, path: readonly string[]): unknown {
  const found = walk(dictionaries[locale], path);
  if (found !== undefined || locale === 'en') return found;
  return walk(dictionaries.en, path);
}

/** The leaf or group at a key path in the current language (English before one is registered). */
export function lookupMessage(path: readonly string[]): unknown {
  return lookupIn(currentI18n()?.locale ?? 'en', path);
}

function isArrayMethod(key: string): key is keyof unknown[] & string {
  return typeof (Array.prototype as unknown as Record<string, unknown>)[key] === 'function';
}

function accessor(path: readonly string[]): unknown {
  return new Proxy(Object.create(null) as object, {
    get(_, key) {
      const here = lookupMessage(path);
      if (typeof key === 'symbol') {
        return key === Symbol.iterator && Array.isArray(here) ? here[Symbol.iterator].bind(here) : undefined;
      }
      if (Array.isArray(here) && isArrayMethod(key)) return (here[key] as (...a: unknown[]) => unknown).bind(here);
      const value = lookupMessage([...path, key]);
      return value !== null && typeof value === 'object' ? accessor([...path, key]) : value;
    },
    has(_, key) {
      return typeof key === 'string' && lookupMessage([...path, key]) !== undefined;
    },
    ownKeys() {
      const here = lookupMessage(path);
      return here !== null && typeof here === 'object' ? Reflect.ownKeys(here) : [];
    },
    getOwnPropertyDescriptor(_, key) {
      const value = typeof key === 'string' ? lookupMessage([...path, key]) : undefined;
      return value === undefined ? undefined : { configurable: true, enumerable: true, value };
    },
  });
}

/**
 * The message accessor: `t.library.trashLink` is the text in the current
 * language, read at every access so views that read it inside derivations
 * follow a change of language. Groups give further accessors; lists are
 * read by index and length (and through the array methods).
 */
export const t = accessor([]) as Dictionary;
