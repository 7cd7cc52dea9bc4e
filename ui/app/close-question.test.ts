import { describe, expect, it } from 'vitest';
import { CloseQuestion } from './close-question.svelte';

describe('CloseQuestion', () => {
  it('shows the words while asking and settles with the answer; a second question answers the first "keep open"', async () => {
    const question = new CloseQuestion();
    const first = question.ask(12);
    expect(question.words).toBe(12);
    const second = question.ask(0);
    expect(await first).toBe(false);
    expect(question.words).toBe(0);
    question.closeAnyway();
    expect(await second).toBe(true);
    expect(question.words).toBeNull();
    const third = question.ask(3);
    question.keepOpen();
    expect([await third, question.words]).toEqual([false, null]);
  });
});
