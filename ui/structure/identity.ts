// The page's single door to the identity store: the cached identity, the one-time
// move of the refusals and names once kept in web storage, the author tag of every
// commit, and the comparison of author names.

import type { LoroDoc } from 'loro-crdt';
import { coreApi, type Identity } from '../lib/core';
import { messageOf, report } from '../lib/report';
import { readStored } from '../lib/storage';

export type { Identity } from '../lib/core';

export const authorTagPrefix = 'author:';

export const storedRefusedKey = 'velnor.identity.refused';
export const storedRecognisedKey = 'velnor.identity.recognised';

function log(sentence: string, failure: unknown): void {
  report('identity', `${sentence} ${messageOf(failure)}`);
}

function removeStored(key: string): void {
  try {
    if (typeof localStorage !== 'undefined') localStorage.removeItem(key);
  } catch {
    // A key that cannot be removed is moved again at the next start; the calls are idempotent.
  }
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The refused ids once kept on this computer: the string elements of a JSON array. */
export function storedRefused(): string[] {
  const value = parseJson(readStored(storedRefusedKey, ''));
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** The names once kept on this computer: a JSON object from install id to name. */
export function storedRecognised(): Record<string, unknown> {
  const value = parseJson(readStored(storedRecognisedKey, ''));
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/**
 * Moves the old web-storage refusals and names into the identity file. True when
 * something moved; on a failure the keys stay for the next start.
 */
export async function moveStoredIdentity(): Promise<boolean> {
  const refused = storedRefused();
  const names = storedRecognised();
  if (refused.length === 0 && Object.keys(names).length === 0) return false;
  try {
    for (const id of refused) await coreApi.identityRefuse(id);
    for (const [id, name] of Object.entries(names)) await coreApi.identitySetName(id, String(name ?? ''));
  } catch (failure) {
    log('the refusals and names kept in web storage could not be moved to the identity file:', failure);
    return false;
  }
  removeStored(storedRefusedKey);
  removeStored(storedRecognisedKey);
  return true;
}

export class IdentityService {
  /** The cached answer; unset before the first request and after a failed one. */
  loading: Promise<Identity> | undefined;

  /** Made with the application root; it asks nothing until its first use. */
  constructor(_app?: unknown) {}

  get(): Promise<Identity> {
    if (this.loading) return this.loading;
    const loading = (async () => {
      const first = await coreApi.identity();
      return (await moveStoredIdentity()) ? await coreApi.identity() : first;
    })();
    this.loading = loading;
    loading.catch(() => {
      if (this.loading === loading) this.loading = undefined;
    });
    return loading;
  }

  async id(): Promise<string> {
    return (await this.get()).id;
  }

  async mine(): Promise<string[]> {
    return (await this.get()).mine;
  }

  async refused(): Promise<string[]> {
    return (await this.get()).refused;
  }

  async addMine(id: string): Promise<void> {
    this.keep(await coreApi.identityAddMine(id));
  }

  async removeMine(id: string): Promise<void> {
    this.keep(await coreApi.identityRemoveMine(id));
  }

  async refuse(id: string): Promise<void> {
    this.keep(await coreApi.identityRefuse(id));
  }

  async unrefuse(id: string): Promise<void> {
    this.keep(await coreApi.identityUnrefuse(id));
  }

  async noteName(id: string, name: string): Promise<void> {
    this.keep(await coreApi.identitySetName(id, name));
  }

  private keep(identity: Identity): void {
    this.loading = Promise.resolve(identity);
  }
}

/**
 * Tags every commit of the document with "author:" and the install id once the id
 * is known. Returns the stop function.
 */
export function startAuthorTagging(doc: LoroDoc, installId: Promise<string>): () => void {
  let stopped = false;
  let unsubscribe: (() => void) | null = null;
  installId.then(
    (id) => {
      if (stopped) return;
      const tag = authorTagPrefix + id;
      unsubscribe = doc.subscribePreCommit((e) => {
        e.modifier.setMessage(tag);
      });
    },
    (failure) => {
      if (!stopped) log('the author tag is off for this opening, the book is untagged:', failure);
    },
  );
  return () => {
    stopped = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}

export type NameLikeness = 'same' | 'close' | 'different';

function normalName(name: string): string {
  return name.normalize('NFC').trim().replace(/\s+/gu, ' ').toLowerCase();
}

function withoutMarks(normal: string): string {
  return normal.normalize('NFD').replace(/\p{M}+/gu, '');
}

export function compareNames(a: string, b: string): NameLikeness {
  const na = normalName(a);
  const nb = normalName(b);
  if (na === '' || nb === '') return 'close';
  if (na === nb) return 'same';
  if (withoutMarks(na) === withoutMarks(nb)) return 'close';
  return 'different';
}

export function isYourName(yours: string, name: string): boolean {
  return yours.trim() !== '' && name.trim() !== '' && compareNames(yours, name) !== 'different';
}

export function initialsOf(name: string): string {
  const firsts = name
    .split(/\s+/u)
    .filter((piece) => piece !== '')
    .map((piece) => String.fromCodePoint(piece.codePointAt(0)!));
  const capitals = firsts.filter((c) => c.toUpperCase() === c && c.toLowerCase() !== c);
  if (capitals.length > 0) return capitals.slice(0, 2).join('');
  return firsts.length > 0 ? firsts[0].toUpperCase() : '';
}

export interface RankedCandidate {
  initials: string;
  yourName: boolean;
}

export function rankCandidates<C extends { name: string }>(yours: string, candidates: C[]): (C & RankedCandidate)[] {
  const ranked = candidates.map((c) => ({ ...c, initials: initialsOf(c.name), yourName: isYourName(yours, c.name) }));
  return [...ranked.filter((c) => c.yourName), ...ranked.filter((c) => !c.yourName)];
}
