// Installing the core commands and the extensions, in list order. Every registration
// answers its removal: an extension's removal undoes all of its own, and the editor
// removes every extension when it is destroyed.
import type { Extension } from './extension';
import type { CommandDefinition } from './command-types';
import type { Editor } from './editor';
import { addExtensionHooks } from './hooks';
import { removeAll, type Removal } from './registered-list';

/** Undo and redo, then the commands the features above the core count as the core's own. */
export function installCore(editor: Editor, more: Record<string, CommandDefinition>): Removal {
  const core: Record<string, CommandDefinition> = {
    undo: { label: 'Undo', keys: ['Mod-z'], run: (e: Editor) => e.undo() },
    redo: { label: 'Redo', keys: ['Mod-Shift-z', 'Mod-y'], run: (e: Editor) => e.redo() },
    ...more,
  };
  const removals: Removal[] = [];
  for (const [id, def] of Object.entries(core)) {
    const removal = editor.commands.register(id, def, 'core');
    if (removal) removals.push(removal);
    removals.push(bindCommand(editor, id));
  }
  return () => removeAll(removals);
}

function bindCommand(editor: Editor, id: string): Removal {
  const listener = editor.pulse.on(id, (event) => {
    if (editor.readonly) return undefined;
    return editor.commands.runDirect(id, event.data);
  });
  return () => listener.destroy();
}

/** Sets `key` to `value` in `map`; the removal puts back what it held, unless another value took its place since. */
function setInMap<K, V>(map: { get(key: K): V | undefined; set(key: K, value: V): unknown; delete(key: K): unknown }, key: K, value: V): Removal {
  const before = map.get(key);
  map.set(key, value);
  return () => {
    if (map.get(key) !== value) return;
    if (before === undefined) map.delete(key);
    else map.set(key, before);
  };
}

/** Installs one extension; answers the removal of everything it registered. */
export function installExtension(editor: Editor, ext: Extension): Removal {
  const removals: Removal[] = [];
  if (ext.block) {
    removals.push(setInMap(editor.registry, ext.name, ext.block));
    if (ext.defaultBlock) {
      const before = editor.defaultBlockType;
      editor.defaultBlockType = ext.name;
      removals.push(() => {
        if (editor.defaultBlockType === ext.name) editor.defaultBlockType = before;
      });
    }
  }
  if (ext.component !== undefined) removals.push(setInMap(editor.components, ext.name, ext.component));
  removals.push(...addExtensionHooks(editor.hooks, ext.name, ext.hooks));
  for (const [format, fn] of Object.entries(ext.serializers)) removals.push(setInMap(editor.serializers, format, fn));
  for (const [id, action] of Object.entries(ext.actions)) {
    const listener = editor.pulse.on(id, (event) => (editor.readonly ? undefined : action(editor, event.data, event.topic)));
    removals.push(() => listener.destroy());
  }
  for (const [id, def] of Object.entries(ext.commands)) {
    const removal = editor.commands.register(id, def, ext.name);
    if (removal) removals.push(removal, bindCommand(editor, id));
  }
  if (ext.commandContext) removals.push(editor.commands.addContextProvider(ext.commandContext, ext.name));
  for (const interpreter of ext.pasteInterpreters) removals.push(editor.registerPasteInterpreter(interpreter));
  for (const handler of ext.pasteFileHandlers) removals.push(editor.registerPasteFileHandler(handler));
  for (const rule of ext.inputRules) removals.push(editor.registerInputRule(rule));
  for (const command of ext.slashCommands) removals.push(editor.registerSlashCommand(command));
  // Text styles are the document's own configuration: they stay with it.
  const styles = ext.crdtTextStyles;
  if (Object.keys(styles).length) {
    for (const name of Object.keys(styles)) editor.markNames.add(name);
    editor.textStyles = { ...editor.textStyles, ...styles };
    editor.doc.configTextStyle(editor.textStyles);
  }
  return () => removeAll(removals);
}

/** Installs the extensions in list order; answers the removal of them all. */
export function installExtensions(editor: Editor, extensions: Extension[]): Removal {
  const removals = extensions.map((ext) => installExtension(editor, ext));
  return () => removeAll(removals);
}
