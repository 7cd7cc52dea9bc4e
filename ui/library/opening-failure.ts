// What the library window shows when a book does not open: a book error turns the
// row into a failed row (the model records it), with a note when the book had failed
// before; any other failure is the failure line, whatever the book did before.
import { messageOf } from '../lib/report';
import { BookError } from '../book/book-error';

export interface OpeningFailure {
  /** Show the "still not" note. */
  again: boolean;
  /** The failure line, or null. */
  line: string | null;
}

export function openingFailure(failure: unknown, failedBefore: boolean): OpeningFailure {
  if (failure instanceof BookError) return { again: failedBefore, line: null };
  return { again: false, line: messageOf(failure) };
}
