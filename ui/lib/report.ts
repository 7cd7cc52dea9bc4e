// Failures the writer need not see: one short sentence on the console,
// beginning with the area in square brackets, and handed to the error log
// (which registers itself when installed) so a problem report carries it.

type Sink = (message: string) => void;

let sink: Sink | null = null;

export function setReportSink(next: Sink | null): void {
  sink = next;
}

export function report(area: string, sentence: string): void {
  const message = `[${area}] ${sentence}`;
  console.warn(message);
  sink?.(message);
}

export function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  return String(failure);
}
