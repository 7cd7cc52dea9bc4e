// The only access to local storage. Storage may be disabled or full; a
// setting that cannot be read falls back and one that cannot be written
// simply does not persist.

function storage(): Storage | null {
  // Reading the property itself can throw when storage is disabled.
  return typeof localStorage === 'undefined' ? null : localStorage;
}

export function readStored(key: string, fallback: string): string {
  try {
    const value = storage()?.getItem(key);
    return value ?? fallback;
  } catch {
    return fallback;
  }
}

/** Stores the value; false when storage refused it (not persisting is the whole fallback). */
export function writeStored(key: string, value: string): boolean {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // A key that cannot be removed is left as it is.
  }
}
