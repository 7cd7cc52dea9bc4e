// A folder that no program could show, said in the writer's words. The core answers why
// the last program it tried did not show it ("disk: the folder of … could not be opened:
// xdg-open ended with status 3"): what a report needs, and what it logs, but nothing a
// writer can act on. The writer reads that no program could show the folder, and the
// folder's path, to find it themselves. Any other failure (a book that is no longer
// there) keeps its text.
import { t } from '../lib/i18n/lookup';
import { messageOf } from '../lib/report';

// "the folder <path>" for a folder, "the folder of <path>" for a file in it.
const notShown = /^disk: the folder (of )?(.*?) could not be opened: /s;

/** The folder a file is in: its path up to the last separator ("/" for a file at the top). */
function folderOf(file: string): string {
  const cut = file.lastIndexOf('/');
  return cut > 0 ? file.slice(0, cut) : cut === 0 ? '/' : file;
}

/** The text of a failure to show a folder, as the failure line says it. */
export function revealFailureText(failure: unknown): string {
  const text = messageOf(failure);
  const named = notShown.exec(text);
  if (!named) return text;
  const folder = named[1] ? folderOf(named[2]) : named[2];
  return `${t.library.revealFailed} ${folder}`;
}

/** Runs `show`; its failure is given again with the writer's text. */
export async function showing(show: () => Promise<unknown>): Promise<void> {
  try {
    await show();
  } catch (failure) {
    throw new Error(revealFailureText(failure));
  }
}
