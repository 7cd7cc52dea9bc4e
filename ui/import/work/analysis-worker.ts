// The analysis thread's entry: a module worker that reads plain and Markdown texts and
// analyses manuscripts away from the page's script thread (the readers of XML and HTML
// need the page's DOM parser and stay on the page, in slices).
import { AnalysisWork, type WorkAnswer, type WorkRequest } from './analysis-work';

const scope = self as unknown as { onmessage: ((e: MessageEvent<WorkRequest>) => void) | null; postMessage(m: WorkAnswer, transfer?: Transferable[]): void };
const work = new AnalysisWork((answer, transfer) => scope.postMessage(answer, transfer ?? []));
scope.onmessage = (e) => work.handle(e.data);
