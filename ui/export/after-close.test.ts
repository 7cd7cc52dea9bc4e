import { afterEach, describe, expect, it, vi } from 'vitest';
import { collectAfterClose } from './after-close';
import { setReportSink } from '../lib/report';

afterEach(() => {
  setReportSink(null);
  vi.restoreAllMocks();
});

describe("the closed dialog's collection", () => {
  it('is asked once, in a task after the close, not during it', () => {
    const asked: string[] = [];
    const tasks: (() => void)[] = [];
    collectAfterClose({ collectPageGarbage: async () => void asked.push('collect') as never }, (run) => tasks.push(run));
    expect(asked).toEqual([]);
    expect(tasks).toHaveLength(1);
    tasks[0]();
    expect(asked).toEqual(['collect']);
  });

  it("reports the shell's refusal instead of dropping it", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reported: string[] = [];
    setReportSink((message) => reported.push(message));
    collectAfterClose({ collectPageGarbage: () => Promise.reject(new Error('the window has no page')) }, (run) => run());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reported).toEqual(["[export] the closed dialog's memory was not collected: the window has no page"]);
  });
});
