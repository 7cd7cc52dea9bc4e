// The updater's views, one chunk loaded after the window's first paint (see LaterUpdates.svelte).
export { default as UpdateCorner } from './UpdateCorner.svelte';
export { default as UpToDateNotice } from './UpToDateNotice.svelte';
