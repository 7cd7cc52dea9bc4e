// Parts of the interface loaded when first used (the book screen and its editor, the
// import readers and review, the assistant's tools, the pile's drawing, the settings),
// from the embedded assets as the page itself is. A part that cannot be loaded never
// leaves a blank or half-switched window: the failure is recorded, the start-up guard
// shows its notice with it (mounted or not), and the operation that needed the part
// fails with it.
import { messageOf, report } from './report';

/** The window event by which the start-up guard of the page learns of a part that failed. */
export const partFailedEvent = 'velnor:part-failed';

/** Loads a part with `load` (a dynamic import); rejects with a sentence naming the part. */
export async function loadPart<T>(name: string, load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch (failure) {
    const message = `the ${name} could not be loaded: ${messageOf(failure)}`;
    report('parts', message);
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(partFailedEvent, { detail: message }));
    throw new Error(message);
  }
}
