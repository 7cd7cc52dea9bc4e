import { mount } from 'svelte';
import { AppRoot } from './app-root.svelte';
import AppWindow from './AppWindow.svelte';
import { messageOf, report } from '../lib/report';
import { inFramework } from '../lib/bridge';
import { followPasteKeys } from '../lib/paste-keys';
import { followShellPastes } from '../lib/shell-paste';

/** Marks the start's steps on the page's timeline, where a profile or a benchmark reads them. */
function mark(step: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`velnor:start:${step}`);
}

/**
 * The page's one start: make the root, start it, then mount the views and
 * raise the flag the start-up guard watches. A failing start rejects
 * unhandled, so the guard shows its notice with the failure. Nothing here
 * loads the CRDT engine into the page: the library window needs no document,
 * and the first opening of a book loads it (see `loadCrdt`). After the first
 * paint, a thread of its own compiles and warms it in idle time (see `warmEngine`).
 */
export async function boot(target: HTMLElement): Promise<AppRoot> {
  mark('code');
  // In the shell a paste key lets the page take the clipboard's HTML from the shell's copy,
  // and a paste from another program is read by the shell alone.
  if (inFramework()) {
    followPasteKeys(window);
    void followShellPastes();
  }
  const app = new AppRoot();
  await app.start();
  mark('started');
  mount(AppWindow, { target, props: { app } });
  document.documentElement.setAttribute('data-started', '');
  window.__velnorMounted = true;
  mark('mounted');
  // The second frame's callback runs once the first frame of the library was painted.
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        mark('painted');
        warmEngineSoon(app);
      }),
    );
  }
  return app;
}

/**
 * The warm-up is no part a writer waits for: a failure to load it is only recorded. Once
 * its thread is done (the library idle again), the code of a book's opening is fetched,
 * so that the first click spends nothing on parsing it; before that, a click loads it.
 */
function warmEngineSoon(app: AppRoot): void {
  const warming = import('../library/engine-warmup').then(({ warmEngine }) => warmEngine());
  warming.catch((failure) => report('engine', `the engine's warm-up could not be loaded: ${messageOf(failure)}`));
  warming
    .catch(() => {})
    .then(() => app.library.prepareOpening())
    .then(() => mark('prepared'))
    .catch((failure) => report('book', `the code of a book's opening could not be fetched ahead, the opening fetches it: ${messageOf(failure)}`));
}
