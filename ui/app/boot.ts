import { mount } from 'svelte';
import { AppRoot } from './app-root.svelte';
import AppWindow from './AppWindow.svelte';
import { messageOf, report } from '../lib/report';
import { warmUpOpening } from '../library/warm-up';

/** How long after the mount the book opening is warmed up. */
export const warmUpDelayMs = 300;

/**
 * The page's one start: make the root, start it, then mount the views and
 * raise the flag the start-up guard watches. A failing start rejects
 * unhandled, so the guard shows its notice with the failure.
 */
export async function boot(target: HTMLElement): Promise<AppRoot> {
  const app = new AppRoot();
  await app.start();
  mount(AppWindow, { target, props: { app } });
  document.documentElement.setAttribute('data-started', '');
  window.__velnorMounted = true;
  // After the library's first frames: the first book opened then finds the code of the opening compiled.
  setTimeout(() => {
    warmUpOpening().catch((failure) => report('book', `the warm-up of the book opening failed: ${messageOf(failure)}`));
  }, warmUpDelayMs);
  return app;
}
