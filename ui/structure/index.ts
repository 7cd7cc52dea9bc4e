// Book structure, writing journals, statistics, goals and identity: what the rest of the
// page imports from this area.

export * from './identity';
export * from './journal';
export * from './journals';
export * from './recorder';
export * from './stats';
export * from './book-words';
export * from './authors';
export * from './announcer';
export * from './session.svelte';
export * from './region-template';
export * from './region-labels';
export * from './region-types.svelte';
export * from './goals.svelte';
export * from './features.svelte';
export { appDataKey, statsKey, getAppData, setAppData, setAppDataMany, subscribeAppData, readLegacyStats } from './app-data';
