// Installing the core commands and the extensions, in list order. Every registration
// answers its removal: an extension's removal undoes all of its own, and the editor
// removes every extension when it is destroyed.
import type { Extension } from './extension';
import type { CommandDefinition, ExtensionEditor } from './contract';
import { addExtensionHooks } from './hooks';
import { removeAll, type Removal } from './registered-list';

/** Undo and redo, then the commands the features above the core count as the core's own. */
export function installCore(editor: ExtensionEditor, more: Record<string, CommandDefinition>): Removal {
  const core: Record<string, CommandDefinition> = {
    undo: { label: 'Undo', keys: ['Mod-z'], run: (e: ExtensionEditor) => e.history.undo() },
    redo: { label: 'Redo', keys: ['Mod-Shift-z', 'Mod-y'], run: (e: ExtensionEditor) => e.history.redo() },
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

function bindCommand(editor: ExtensionEditor, id: string): Removal {
  const listener = editor.pulse.on(id, (event) => {
    if (editor.readonly) return undefined;
    return editor.commands.runDirect(id, event.data);
  });
  return () => listener.destroy();
}

/** Installs one extension; answers the removal of everything it registered. */
export function installExtension(editor: ExtensionEditor, ext: Extension): Removal {
  const removals: Removal[] = [];
  if (ext.block) removals.push(editor.registries.registerBlockType(ext.name, ext.block, { isDefault: ext.defaultBlock }));
  if (ext.component !== undefined) removals.push(editor.registries.registerComponent(ext.name, ext.component));
  removals.push(...addExtensionHooks(editor.hooks, ext.name, ext.hooks));
  for (const [format, fn] of Object.entries(ext.serializers)) removals.push(editor.registries.registerSerializer(format, fn));
  for (const [id, action] of Object.entries(ext.actions)) {
    const listener = editor.pulse.on(id, (event) => (editor.readonly ? undefined : action(editor, event.data, event.topic)));
    removals.push(() => listener.destroy());
  }
  for (const [id, def] of Object.entries(ext.commands)) {
    const removal = editor.commands.register(id, def, ext.name);
    if (removal) removals.push(removal, bindCommand(editor, id));
  }
  if (ext.commandContext) removals.push(editor.commands.addContextProvider(ext.commandContext, ext.name));
  for (const interpreter of ext.pasteInterpreters) removals.push(editor.registries.registerPasteInterpreter(interpreter));
  for (const handler of ext.pasteFileHandlers) removals.push(editor.registries.registerPasteFileHandler(handler));
  for (const rule of ext.inputRules) removals.push(editor.registries.registerInputRule(rule));
  for (const command of ext.slashCommands) removals.push(editor.registries.registerSlashCommand(command));
  editor.registries.configureTextStyles(ext.crdtTextStyles);
  return () => removeAll(removals);
}

/** Installs the extensions in list order; answers the removal of them all. */
export function installExtensions(editor: ExtensionEditor, extensions: Extension[]): Removal {
  const removals = extensions.map((ext) => installExtension(editor, ext));
  return () => removeAll(removals);
}
