// The engine warm-up's thread (see engine-warmup.ts): compiles the engine, hands the
// page its module, runs the workload once and answers how long it all took.
import { crdtModule, loadCrdt } from '../lib/crdt';
import { messageOf } from '../lib/report';
import type { WarmUpAnswer } from './engine-warmup';
import { warmSentences, warmUp } from './engine-warmup-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<'start'>) => void) | null; postMessage(m: WarmUpAnswer): void };

scope.onmessage = async () => {
  const started = performance.now();
  try {
    await loadCrdt();
    scope.postMessage({ kind: 'module', module: crdtModule() });
    warmUp();
    warmSentences();
    scope.postMessage({ kind: 'done', ms: performance.now() - started });
  } catch (failure) {
    scope.postMessage({ kind: 'failed', message: messageOf(failure) });
  }
};
