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

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Not persisting is the whole fallback.
  }
}
