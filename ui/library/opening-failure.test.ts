import { describe, expect, it } from 'vitest';
import { BookError } from '../book/app-data';
import { openingFailure } from './opening-failure';

describe('a failed opening in the library window', () => {
  it.each([
    ['a book error, the first time', new BookError('the document cannot be read'), false, { again: false, line: null }],
    ['a book error again', new BookError('the document cannot be read'), true, { again: true, line: null }],
    ['another error after a book error', 'disk: permission denied', true, { again: false, line: 'disk: permission denied' }],
    ['another error, the first time', new Error('no book b in the library'), false, { again: false, line: 'no book b in the library' }],
  ])('%s', (_, failure, failedBefore, shown) => {
    expect(openingFailure(failure, failedBefore)).toEqual(shown);
  });
});
