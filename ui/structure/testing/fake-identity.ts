// A core that keeps the identity in memory and answers the six identity commands as the
// real ones do, through the fake page bridge.

import type { Identity } from '../../lib/core';
import type { FakeBridge } from '../../lib/testing/fake-bridge';

export function answerIdentity(fake: FakeBridge, own: string, start: Partial<Identity> = {}): Identity {
  const identity: Identity = { id: own, mine: [own], refused: [], names: {}, ...structuredClone(start) };
  const copy = () => structuredClone(identity);
  const arg = (args: unknown, key: string) => String((args as Record<string, unknown>)[key]);
  fake.answer('identity_get', () => copy());
  fake.answer('identity_add_mine', (args: unknown) => {
    const id = arg(args, 'id');
    if (!identity.mine.includes(id)) identity.mine.push(id);
    return copy();
  });
  fake.answer('identity_remove_mine', (args: unknown) => {
    const id = arg(args, 'id');
    if (id === own) throw "bad request: this installation's own id is always mine";
    identity.mine = identity.mine.filter((m) => m !== id);
    return copy();
  });
  fake.answer('identity_refuse', (args: unknown) => {
    const id = arg(args, 'id');
    if (id !== own && !identity.refused.includes(id)) identity.refused.push(id);
    return copy();
  });
  fake.answer('identity_unrefuse', (args: unknown) => {
    const id = arg(args, 'id');
    identity.refused = identity.refused.filter((r) => r !== id);
    return copy();
  });
  fake.answer('identity_set_name', (args: unknown) => {
    const id = arg(args, 'id');
    const name = arg(args, 'name').trim();
    if (name) identity.names[id] = name;
    else delete identity.names[id];
    return copy();
  });
  return identity;
}
