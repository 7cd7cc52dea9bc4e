// Where the writer is in the open book: read from the selection, and put back at an opening.

export const caretWaitMs = 3000;
export const caretMargin = 120;
