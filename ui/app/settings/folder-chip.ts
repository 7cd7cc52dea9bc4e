// The library folder as the settings show it: its last two components.

/** The last two components joined by "/", or the path unchanged when it has none. */
export function folderChip(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length === 0 ? path : parts.slice(-2).join('/');
}
