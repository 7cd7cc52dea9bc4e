// When the open book saves: after a quiet moment, or after half a minute of steady change.

export const autosavePauseMs = 2000;
export const longestWaitMs = 30_000;
