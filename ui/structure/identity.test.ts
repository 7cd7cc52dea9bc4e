import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Identity } from '../lib/core';
import { setReportSink } from '../lib/report';
import { FakeBridge, installBridge } from '../lib/testing/fake-bridge';
import {
  IdentityService,
  compareNames,
  initialsOf,
  isYourName,
  rankCandidates,
  startAuthorTagging,
  storedRecognisedKey,
  storedRefusedKey,
} from './identity';
import { answerIdentity } from './testing/fake-identity';
import { installStorage, type MemoryStorage } from './testing/memory-storage';

const own = '0123456789abcdef0123456789abcdef';

let fake: FakeBridge;
let storage: MemoryStorage;
let undo: (() => void)[];
let logged: string[];

function fakeCore(): Identity {
  return answerIdentity(fake, own);
}

beforeEach(() => {
  fake = new FakeBridge();
  const s = installStorage();
  storage = s.storage;
  logged = [];
  setReportSink((m) => logged.push(m));
  undo = [installBridge(fake), s.uninstall];
});
afterEach(() => {
  for (const u of undo) u();
  setReportSink(null);
});

describe('IdentityService', () => {
  it('asks the core once for concurrent and later callers', async () => {
    fakeCore();
    const service = new IdentityService();
    const [a, b] = await Promise.all([service.id(), service.id()]);
    expect([a, b]).toEqual([own, own]);
    expect(await service.mine()).toEqual([own]);
    expect(fake.commands()).toEqual(['identity_get']);
  });

  it('retries after a failed request and keeps the cache after a failed change', async () => {
    let fail = true;
    fake.answer('identity_get', () => {
      if (fail) throw 'disk: Permission denied';
      return { id: own, mine: [own], refused: [], names: {} };
    });
    const service = new IdentityService();
    await expect(service.get()).rejects.toBe('disk: Permission denied');
    fail = false;
    expect(await service.id()).toBe(own);
    fake.answer('identity_add_mine', () => {
      throw 'bad request: invalid id "a/b"';
    });
    await expect(service.addMine('a/b')).rejects.toBe('bad request: invalid id "a/b"');
    expect(await service.mine()).toEqual([own]);
    expect(fake.commands()).toEqual(['identity_get', 'identity_get', 'identity_add_mine']);
  });

  it('replaces the cache with the answer of each change', async () => {
    fakeCore();
    const service = new IdentityService();
    await service.get();
    await service.addMine('b2');
    await service.noteName('b2', 'Bea');
    expect(await service.get()).toEqual({ id: own, mine: [own, 'b2'], refused: [], names: { b2: 'Bea' } });
    expect(fake.commands()).toEqual(['identity_get', 'identity_add_mine', 'identity_set_name']);
  });

  it('moves the old web-storage keys once, then asks again', async () => {
    const identity = fakeCore();
    storage.setItem(storedRefusedKey, JSON.stringify(['c3', 7]));
    storage.setItem(storedRecognisedKey, JSON.stringify({ b2: 'Bea' }));
    const got = await new IdentityService().get();
    expect(fake.commands()).toEqual(['identity_get', 'identity_refuse', 'identity_set_name', 'identity_get']);
    expect(got).toEqual(identity);
    expect(got.refused).toEqual(['c3']);
    expect(storage.getItem(storedRefusedKey)).toBeNull();
    expect(storage.getItem(storedRecognisedKey)).toBeNull();
  });

  it('keeps the old keys when a move fails, and reads odd values as empty', async () => {
    fakeCore();
    fake.answer('identity_set_name', () => {
      throw 'disk: No space left on device';
    });
    storage.setItem(storedRefusedKey, '["c3"]');
    storage.setItem(storedRecognisedKey, '{"b2":"Bea"}');
    const got = await new IdentityService().get();
    expect(got.id).toBe(own);
    expect(storage.getItem(storedRefusedKey)).toBe('["c3"]');
    expect(storage.getItem(storedRecognisedKey)).toBe('{"b2":"Bea"}');
    expect(logged.some((m) => m.includes('could not be moved to the identity file: disk: No space'))).toBe(true);

    fake.calls.length = 0;
    storage.setItem(storedRefusedKey, '{"c3":true}');
    storage.setItem(storedRecognisedKey, '["Bea"]');
    await new IdentityService().get();
    expect(fake.commands()).toEqual(['identity_get']);
  });
});

describe('startAuthorTagging', () => {
  function lastMessage(doc: LoroDoc): string | undefined {
    const changes = doc.getAllChanges();
    const [peer] = changes.keys();
    const list = changes.get(peer)!;
    return list[list.length - 1].message;
  }

  it('tags every commit once the id is known, whatever the origin', async () => {
    const doc = new LoroDoc();
    const stop = startAuthorTagging(doc, Promise.resolve(own));
    await Promise.resolve();
    doc.getText('t').insert(0, 'a');
    doc.commit({ origin: 'kelto:silent:goal' });
    expect(lastMessage(doc)).toBe(`author:${own}`);
    stop();
    doc.getText('t').insert(0, 'b');
    doc.commit();
    expect(lastMessage(doc)).toBeUndefined();
  });

  it('never subscribes when stopped before the id arrives, and logs a failed id', async () => {
    const doc = new LoroDoc();
    let resolve!: (id: string) => void;
    const stop = startAuthorTagging(doc, new Promise((r) => (resolve = r)));
    stop();
    resolve(own);
    await Promise.resolve();
    doc.getText('t').insert(0, 'a');
    doc.commit();
    expect(lastMessage(doc)).toBeUndefined();

    startAuthorTagging(doc, Promise.reject('disk: gone'));
    await new Promise((r) => setTimeout(r, 0));
    expect(logged).toContain('[identity] the author tag is off for this opening, the book is untagged: disk: gone');
  });
});

describe('author names', () => {
  it.each([
    ['  Élise   Marrec ', 'élise marrec', 'same'],
    ['Elise Marrec', 'Élise Marrec', 'close'],
    ['   ', 'Garde', 'close'],
    ['Marrec', 'Garde', 'different'],
    ['E\u0301lise', 'Élise', 'same'],
  ] as const)('compareNames(%j, %j) is %s', (a, b, likeness) => {
    expect(compareNames(a, b)).toBe(likeness);
  });

  it('isYourName needs two names that are not different', () => {
    expect(isYourName('Élise', 'elise')).toBe(true);
    expect(isYourName('', 'Élise')).toBe(false);
    expect(isYourName('Élise', '  ')).toBe(false);
    expect(isYourName('Élise', 'Marc')).toBe(false);
  });

  it.each([
    ['Paul-Henri Garde', 'PG'],
    ['marc durand', 'M'],
    ['de la Roche', 'R'],
    ['élise', 'É'],
    ['   ', ''],
    ['', ''],
    ['Anne Marie Claire', 'AM'],
  ])('initialsOf(%j) is %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it('rankCandidates puts the writer’s own name first, keeping the order in each group', () => {
    const ranked = rankCandidates('Élise Marrec', [
      { id: 'a', name: 'Marc Garde' },
      { id: 'b', name: 'elise marrec' },
      { id: 'c', name: 'Zoé' },
      { id: 'd', name: 'Elise  Marrec' },
    ]);
    expect(ranked.map((c) => [c.id, c.initials, c.yourName])).toEqual([
      ['b', 'E', true],
      ['d', 'EM', true],
      ['a', 'MG', false],
      ['c', 'Z', false],
    ]);
  });
});
