// Release notes as the update card shows them: the writer's language when the notes
// are a JSON object of languages, then the first few items without their list marks.
// They are plain text and are shown as text, never as markup.

/** The notes in the locale's language when they are a JSON object of languages; else as given. */
export function pickReleaseNotes(notes: string, locale: string): string {
  if (!notes.trim().startsWith('{')) return notes;
  let parsed: unknown;
  try {
    parsed = JSON.parse(notes);
  } catch {
    return notes;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return notes;
  const byLanguage = parsed as Record<string, unknown>;
  const language = locale.split('-')[0];
  const has = (key: string) => Object.prototype.hasOwnProperty.call(byLanguage, key);
  const key = has(language) ? language : has('en') ? 'en' : Object.keys(byLanguage)[0];
  const chosen = key === undefined ? undefined : byLanguage[key];
  return typeof chosen === 'string' ? chosen : '';
}

const listMark = /^\s*(?:[-*•+]|\d+\.)\s+/;

/** The first `count` items of the notes, without list marks, headings or empty lines. */
export function noteLines(text: string, count: number): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.replace(listMark, '').trim())
    .filter((line) => line !== '' && !line.startsWith('#'))
    .slice(0, count);
}
