import { afterEach, describe, expect, it, vi } from 'vitest';
import { PreviewCollection, collectedFromWords } from './after-preview';
import { setReportSink } from '../lib/report';

afterEach(() => {
  setReportSink(null);
  vi.restoreAllMocks();
});

/** A collection whose idle tasks the test runs, and the requests it made. */
function collection(answer: () => Promise<null> = async () => null) {
  const asked: number[] = [];
  const tasks: (() => void)[] = [];
  const made = new PreviewCollection({ collectPageGarbage: () => (asked.push(asked.length + 1), answer()) }, (run) => tasks.push(run));
  const idle = () => tasks.splice(0).forEach((run) => run());
  return { made, asked, tasks, idle };
}

describe("the shown preview's collection", () => {
  it('is asked once per preview of a long book, when the page is idle, not while the page is shown', () => {
    const { made, asked, tasks, idle } = collection();
    made.shown(1, collectedFromWords);
    expect([asked.length, tasks.length]).toEqual([0, 1]);
    idle();
    expect(asked).toHaveLength(1);
    // Its other pages, arriving later, ask nothing more; a new preview asks again.
    made.shown(1, collectedFromWords);
    idle();
    expect(asked).toHaveLength(1);
    made.shown(2, collectedFromWords);
    idle();
    expect(asked).toHaveLength(2);
  });

  it.each([
    ['a shorter book', (made: PreviewCollection) => made.shown(1, collectedFromWords - 1)],
    ['a collection the close asked before the page was idle', (made: PreviewCollection) => (made.shown(1, collectedFromWords), made.stop())],
    ['a preview shown after the close', (made: PreviewCollection) => (made.stop(), made.shown(1, collectedFromWords))],
  ])('asks nothing for %s', (_, act) => {
    const { made, asked, idle } = collection();
    act(made);
    idle();
    expect(asked).toEqual([]);
  });

  it("reports the shell's refusal to the error log", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reported: string[] = [];
    setReportSink((message) => reported.push(message));
    const { made, idle } = collection(() => Promise.reject(new Error('the window has no page')));
    made.shown(1, collectedFromWords);
    idle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reported).toEqual(["[export] the preview's memory was not collected: the window has no page"]);
  });
});
