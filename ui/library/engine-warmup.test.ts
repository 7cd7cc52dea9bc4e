import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setReportSink } from '../lib/report';
import { resetWarmUp, warmEngine, type WarmUpAnswer, type WarmUpDeps, type WarmUpThread } from './engine-warmup';

/** A worker that answers what the test tells it to. */
class FakeThread implements WarmUpThread {
  onmessage: ((event: MessageEvent<WarmUpAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  postMessage(message: 'start'): void {
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(data: WarmUpAnswer): void {
    this.onmessage?.({ data } as MessageEvent<WarmUpAnswer>);
  }
  fail(message: string): void {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}

const module = { compiled: true } as unknown as WebAssembly.Module;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function harness(over: Partial<WarmUpDeps> = {}) {
  const threads: FakeThread[] = [];
  const offers: Promise<WebAssembly.Module | null>[] = [];
  const takers: (() => void)[] = [];
  const marks: number[] = [];
  let idle: (() => void) | null = null;
  const deps: WarmUpDeps = {
    idle: (then) => (idle = then),
    thread: () => {
      const thread = new FakeThread();
      threads.push(thread);
      return thread;
    },
    offer: (offered, taken) => {
      offers.push(offered);
      takers.push(taken);
    },
    mark: (ms) => marks.push(ms),
    ...over,
  };
  return { deps, threads, offers, takers, marks, goIdle: () => idle?.() };
}

let reports: string[] = [];
beforeEach(() => {
  reports = [];
  setReportSink((message) => reports.push(message));
});
afterEach(() => {
  setReportSink(null);
  resetWarmUp();
});

describe('warming the engine while the library is idle', () => {
  it('starts nothing before the page is idle, offers the page the compiled module, and ends the worker once done', async () => {
    const { deps, threads, offers, marks, goIdle } = harness();
    const warming = warmEngine(deps);
    await flush();
    expect(threads).toHaveLength(0);
    expect(offers).toHaveLength(0);
    goIdle();
    await flush();
    expect(threads[0].posted).toEqual(['start']);
    expect(offers).toHaveLength(1);
    threads[0].answer({ kind: 'module', module });
    await expect(offers[0]).resolves.toBe(module);
    expect(threads[0].terminated).toBe(false);
    threads[0].answer({ kind: 'done', ms: 812 });
    await warming;
    expect(threads[0].terminated).toBe(true);
    expect(marks).toEqual([812]);
    expect(reports).toEqual([]);
    // Once per page.
    await warmEngine(deps);
    expect(threads).toHaveLength(1);
  });

  it.each([
    ['the thread answers a failure', (t: FakeThread) => t.answer({ kind: 'failed', message: 'refused' }), "[engine] the engine's warm-up failed: refused"],
    ['the thread stops', (t: FakeThread) => t.fail('out of memory'), "[engine] the engine's warm-up thread stopped: out of memory"],
  ])('reports when %s before its module came, ends the thread and lets the page compile its own', async (_, end, message) => {
    const { deps, threads, offers, goIdle } = harness();
    const warming = warmEngine(deps);
    goIdle();
    await flush();
    end(threads[0]);
    await warming;
    await expect(offers[0]).resolves.toBeNull();
    expect(threads[0].terminated).toBe(true);
    expect(reports).toEqual([message]);
  });

  it('ends the worker as soon as the page takes its module for an opening', async () => {
    const { deps, threads, offers, takers, marks, goIdle } = harness();
    const warming = warmEngine(deps);
    goIdle();
    await flush();
    threads[0].answer({ kind: 'module', module });
    await expect(offers[0]).resolves.toBe(module);
    takers[0]();
    await warming;
    expect(threads[0].terminated).toBe(true);
    expect(marks).toEqual([]);
    expect(reports).toEqual([]);
  });

  it('keeps the module handed over when the workload fails after it', async () => {
    const { deps, threads, offers, goIdle } = harness();
    const warming = warmEngine(deps);
    goIdle();
    await flush();
    threads[0].answer({ kind: 'module', module });
    threads[0].answer({ kind: 'failed', message: 'a record was refused' });
    await warming;
    await expect(offers[0]).resolves.toBe(module);
    expect(reports).toEqual(["[engine] the engine's warm-up failed: a record was refused"]);
  });

  it.each([
    ['no worker can run', () => null, []],
    [
      'the worker does not start',
      () => {
        throw new Error('blocked');
      },
      ["[engine] the engine's warm-up thread did not start: blocked"],
    ],
  ])('offers nothing when %s', async (_, thread, reported) => {
    const { deps, offers, goIdle } = harness({ thread });
    const warming = warmEngine(deps);
    goIdle();
    await warming;
    expect(offers).toHaveLength(0);
    expect(reports).toEqual(reported);
  });
});
