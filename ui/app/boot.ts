import { mount } from 'svelte';
import { AppRoot } from './app-root.svelte';
import AppWindow from './AppWindow.svelte';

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
  return app;
}
