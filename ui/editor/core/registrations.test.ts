import { describe, expect, it } from 'vitest';
import { makeEditor } from '../editor';
import { plainParagraph } from '../blocks/basic-paragraph';
import { TextBlock } from '../blocks/plain-text';
import { defineExtension } from './extension';
import { BREAK, hookPoints } from './hooks';
import { RegisteredList } from './registered-list';

describe('registered lists', () => {
  it('keeps higher ranks first and equal ranks in their order of arrival; each removal takes only its own item, once', () => {
    const list = new RegisteredList<string>();
    const removeA = list.add('a');
    list.add('b', 5);
    list.add('c');
    const removeD = list.add('d', 5);
    list.add('e', -1);
    expect(list.items).toEqual(['b', 'd', 'a', 'c', 'e']);
    removeD();
    removeA();
    removeA();
    expect([...list]).toEqual(['b', 'c', 'e']);
    expect(() => (list.items as string[]).push('x')).toThrow();
  });
});

describe('hook points', () => {
  it('run by precedence, then in the order the extensions came; BREAK ends the chain', () => {
    const order: string[] = [];
    const merge = (name: string, answer?: unknown) => () => (order.push(name), answer);
    const ed = makeEditor({
      extensions: [
        plainParagraph,
        defineExtension('first', { hooks: { onBeforeMerge: merge('first') } }),
        defineExtension('late', { hooks: { onBeforeMerge: { run: merge('late'), precedence: 'lowest' } } }),
        defineExtension('early', { hooks: { onBeforeMerge: { run: merge('early'), precedence: 'high' } } }),
        defineExtension('stops', { hooks: { onBeforeMerge: merge('stops', BREAK) } }),
      ],
    });
    const [a, b] = [ed.edits.insertPending('paragraph'), ed.edits.insertPending('paragraph')];
    expect(ed.runHooks(hookPoints.onBeforeMerge, a, b)).toBe(true);
    expect(order).toEqual(['early', 'first', 'stops']);
  });

  it.each(['onBeforeInputt', 'toString'])('refuses a hook into a point that does not exist: %s', (name) => {
    const typo = defineExtension('typo', { hooks: { [name]: () => {} } as never });
    expect(() => makeEditor({ extensions: [plainParagraph, typo] })).toThrow(`Extension "typo" hooks into no point named "${name}".`);
  });

  it('answers a removal for a handler registered after the editor was made', () => {
    const ed = makeEditor({ extensions: [plainParagraph] });
    const seen: string[] = [];
    ed.edits.insertPending('paragraph');
    void ed.commit();
    const remove = ed.hooks.add(hookPoints.onBeforeTransaction, () => seen.push('commit'), { owner: 'later' });
    ed.edits.insertPending('paragraph');
    void ed.commit();
    remove();
    ed.edits.insertPending('paragraph');
    void ed.commit();
    expect(seen).toEqual(['commit']);
    expect(ed.hooks.entries(hookPoints.onBeforeTransaction).some((e) => e.owner === 'later')).toBe(false);
  });
});

describe('an editor destroyed', () => {
  it('removes everything its extensions registered, and what they replaced comes back', async () => {
    class Note extends TextBlock {}
    const feature = defineExtension('feature', {
      block: Note,
      hooks: { onInit: () => {}, onBeforeInput: () => undefined, onSplit: () => false },
      serializers: { text: () => 'the feature’s text' },
      actions: { 'feature:act': () => 'acted' },
      commands: { 'feature:cmd': { label: 'Cmd', keys: ['Mod-Alt-k'], run: () => true } },
      commandContext: () => ({ inFeature: true }),
      pasteInterpreters: [{ format: 'text/feature', interpret: () => null }],
      pasteFileHandlers: [{ priority: 3 }],
      inputRules: [{ pattern: /x$/, handler: () => false }],
    });
    const ed = makeEditor({ extensions: [plainParagraph, feature], platform: 'other' });
    expect(ed.io.serialize('text')).toBe('the feature’s text');
    expect(ed.commands.context().inFeature).toBe(true);

    ed.destroy();
    expect(ed.hooks.isEmpty).toBe(true);
    expect(ed.registries.blockTypes.has('feature')).toBe(false);
    expect(ed.registries.serializers.get('text')).toBeTypeOf('function');
    expect(ed.io.serialize('text')).not.toBe('the feature’s text');
    expect((await ed.exec('feature:act')).responses).toEqual([]);
    expect(ed.commands.has('feature:cmd')).toBe(false);
    expect(ed.commands.has('undo')).toBe(false);
    expect([...ed.commands.byChord.keys()]).toEqual([]);
    expect(ed.commands.context().inFeature).toBeUndefined();
    expect([ed.registries.pasteInterpreters.length, ed.registries.pasteFileHandlers.length, ed.registries.inputRules.length]).toEqual([0, 0, 0]);
  });

  it('a command removed gives its chord back, and its id may be registered again', () => {
    const ed = makeEditor({ extensions: [plainParagraph], platform: 'other' });
    const remove = ed.commands.register('one', { label: 'One', keys: ['Mod-Alt-j'], run: () => true })!;
    const chord = [...ed.commands.byChord.keys()].find((k) => ed.commands.byChord.get(k)!.some((e) => e.id === 'one'))!;
    remove();
    expect(ed.commands.byChord.has(chord)).toBe(false);
    expect(ed.commands.register('one', { label: 'One again', run: () => true })).toBeTypeOf('function');
    expect(ed.commands.register('one', { label: 'Twice', run: () => true })).toBeNull();
  });
});
