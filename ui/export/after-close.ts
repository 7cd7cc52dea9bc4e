// What the dialog's close asks of the shell: a collection of the page's script heap. A
// long book's models, preview and pages are garbage once the dialog is gone, but an idle
// page's engine collects only when it allocates again or its process passes the
// memory-pressure level, so they would stay for as long as the writer reads.

import { coreApi } from '../lib/core';
import { messageOf, report } from '../lib/report';

export type Collect = Pick<typeof coreApi, 'collectPageGarbage'>;

/**
 * Asks for the collection in a task of its own, after the dialog's teardown: while it
 * runs, the dialog's objects are still held by the stack that is ending them.
 */
export function collectAfterClose(api: Collect = coreApi, later: (run: () => void) => void = (run) => setTimeout(run, 0)): void {
  later(() => {
    api.collectPageGarbage().catch((failure: unknown) => report('export', `the closed dialog's memory was not collected: ${messageOf(failure)}`));
  });
}
