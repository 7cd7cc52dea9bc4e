// Why a file is not available: a code and a message, kept in a media block's
// node data so that it survives reloading and travels in copies.

export type ReasonCode = 'too-large' | 'upload-failed' | 'cancelled' | 'interrupted' | 'unavailable' | 'not-embedded' | 'corrupt';

export interface Reason {
  code: ReasonCode;
  message: string;
}

export type MediaStatus = 'ready' | 'pending' | 'error' | 'rejected' | 'missing';

export const MESSAGE_LIMIT = 300;

export const REASON_MESSAGES: Record<ReasonCode, string> = {
  'too-large': 'The file is too large.',
  'upload-failed': 'The upload failed.',
  cancelled: 'The upload was cancelled.',
  interrupted: 'The upload was interrupted before it finished: the file is not available on this device.',
  unavailable: 'The file is not available.',
  'not-embedded': 'The file was not included in the copy (too large or not loaded yet).',
  corrupt: 'The file does not match its fingerprint and was ignored.',
};

const STATUS_REASON: Partial<Record<MediaStatus, ReasonCode>> = {
  error: 'upload-failed',
  rejected: 'too-large',
  missing: 'unavailable',
};

export function isReasonCode(value: unknown): value is ReasonCode {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(REASON_MESSAGES, value);
}

export function isMediaStatus(value: unknown): value is MediaStatus {
  return value === 'ready' || value === 'pending' || value === 'error' || value === 'rejected' || value === 'missing';
}

export function reason(code: ReasonCode, message?: string): Reason {
  return { code, message: message ?? REASON_MESSAGES[code] };
}

/** A reason read from stored data: only a known code; a message cut to 300 characters, else the default. */
export function readReason(value: unknown): Reason | null {
  if (!value || typeof value !== 'object') return null;
  const { code, message } = value as { code?: unknown; message?: unknown };
  if (!isReasonCode(code)) return null;
  return reason(code, typeof message === 'string' && message !== '' ? message.slice(0, MESSAGE_LIMIT) : undefined);
}

/** The reason a status gives when none is stored. */
export function defaultReason(status: MediaStatus): Reason | null {
  const code = STATUS_REASON[status];
  return code ? reason(code) : null;
}

/** Sizes as people read them: 1024-based, one decimal dropped when zero. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const [value, unit] = bytes < 1024 * 1024 ? [bytes / 1024, 'KB'] : [bytes / (1024 * 1024), 'MB'];
  const text = value.toFixed(1).replace(/\.0$/, '');
  return `${text} ${unit}`;
}

export function tooLargeReason(size: number, limit: number): Reason {
  return reason('too-large', `The file is too large (${formatSize(size)}); the limit is ${formatSize(limit)}.`);
}

export function uploadFailedReason(error: unknown): Reason {
  const text = error instanceof Error ? error.message : String(error);
  return reason('upload-failed', `The upload failed: ${text}`.slice(0, MESSAGE_LIMIT));
}

/** Thrown for a refused file; `reason` says why. */
export class FileRejectedError extends Error {
  readonly reason: Reason;
  constructor(why: Reason) {
    super(why.message);
    this.name = 'FileRejectedError';
    this.reason = why;
  }
}
