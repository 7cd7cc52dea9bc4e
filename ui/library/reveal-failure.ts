// A folder that no program could show, said in the writer's words. The core answers why
// the last program it tried did not show it ("disk: the folder of … could not be opened:
// xdg-open ended with status 3"): what a report needs, and what it logs, but nothing a
// writer can act on. Any other failure (a book that is no longer there) keeps its text.
import { t } from '../lib/i18n/lookup';
import { messageOf } from '../lib/report';

const notShown = /^disk: the folder .* could not be opened: /s;

/** The text of a failure to show a folder, as the failure line says it. */
export function revealFailureText(failure: unknown): string {
  const text = messageOf(failure);
  return notShown.test(text) ? t.library.revealFailed : text;
}

/** Runs `show`; its failure is given again with the writer's text. */
export async function showing(show: () => Promise<unknown>): Promise<void> {
  try {
    await show();
  } catch (failure) {
    throw new Error(revealFailureText(failure));
  }
}
