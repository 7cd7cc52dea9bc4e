// The failure of a book's opening or migration, apart from the code that opens books
// (the library window tells it from other failures before that code is loaded).

function textOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** A book that could not be opened or migrated; the library remembers its message. */
export class BookError extends Error {
  override readonly cause: unknown;

  constructor(text: string, cause?: unknown) {
    super(cause === undefined ? text : `${text}: ${textOf(cause)}`);
    this.name = 'BookError';
    this.cause = cause;
  }
}
