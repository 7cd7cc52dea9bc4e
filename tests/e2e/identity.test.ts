// The identity commands called from the page of the real application, with the
// identity file checked on disk after each step.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataFolderIn, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';

interface Identity {
  id: string;
  mine: string[];
  refused: string[];
  names: Record<string, string>;
}

const fileOf = (app: VelnorApp) => join(app.dataFolder, 'identity.json');
const onDisk = (app: VelnorApp) => readFileSync(fileOf(app), 'utf8');

/** The file's exact form: two-space JSON in the key order id, mine, refused, names. */
function fileText(identity: Identity): string {
  const { id, mine, refused, names } = identity;
  return JSON.stringify({ id, mine, refused, names }, null, 2);
}

describe('identity commands from the page', () => {
  const home = sharedHome('identity');

  it('create, change and keep the identity file', async () => {
    const app = await startApp({ home });
    try {
      expect(existsSync(fileOf(app))).toBe(false);
      const first = await app.invoke<Identity>('identity_get');
      expect(first.id).toMatch(/^[0-9a-f]{32}$/);
      expect(first).toEqual({ id: first.id, mine: [first.id], refused: [], names: {} });
      expect(onDisk(app)).toBe(fileText(first));

      await app.invoke('identity_add_mine', { id: 'laptop-2' });
      await app.invoke('identity_refuse', { id: 'stranger' });
      const named = await app.invoke<Identity>('identity_set_name', { id: 'laptop-2', name: '  Élise Marrec ' });
      expect(named).toEqual({
        id: first.id,
        mine: [first.id, 'laptop-2'],
        refused: ['stranger'],
        names: { 'laptop-2': 'Élise Marrec' },
      });
      expect(onDisk(app)).toBe(fileText(named));

      expect(await app.failure('identity_add_mine', { id: 'a/b' })).toBe('bad request: invalid id "a/b"');
      expect(await app.failure('identity_remove_mine', { id: first.id })).toBe(
        "bad request: this installation's own id is always mine",
      );
      expect(await app.failure('identity_set_name', { id: 'laptop-2' })).toMatch(/^invalid args `name` for command `identity_set_name`/);

      const back = await app.invoke<Identity>('identity_unrefuse', { id: 'stranger' });
      expect(back.refused).toEqual([]);
      const removed = await app.invoke<Identity>('identity_remove_mine', { id: 'laptop-2' });
      expect(removed.mine).toEqual([first.id]);
      expect(JSON.parse(onDisk(app))).toEqual(removed);
    } finally {
      await app.stop({ keepHome: true });
    }
  });

  it('rebuild a file that is not UTF-8 around its id at the next start', async () => {
    const file = join(dataFolderIn(home), 'identity.json');
    const before = JSON.parse(readFileSync(file, 'utf8')) as Identity;
    const damaged = Buffer.concat([
      Buffer.from(`{"id": "${before.id}", "mine": ["${before.id}"], "names": {"x": "`),
      Buffer.from([0xff, 0xfe]),
      Buffer.from('"}}'),
    ]);
    writeFileSync(file, damaged);
    const app = await startApp({ home });
    try {
      const got = await app.invoke<Identity>('identity_get');
      expect(got).toEqual({ id: before.id, mine: [before.id], refused: [], names: {} });
      expect(onDisk(app)).toBe(fileText(got));
      expect(readFileSync(`${fileOf(app)}.damaged`)).toEqual(damaged);
      // The repaired file is tidy: the next change works on it as usual.
      expect((await app.invoke<Identity>('identity_add_mine', { id: 'desk-1' })).mine).toEqual([before.id, 'desk-1']);
    } finally {
      await app.stop({ keepHome: true });
    }
  });
});
