// Installing the core commands and the extensions, in list order.
import type { Extension } from './extension';
import type { CommandDefinition } from './command-types';
import type { Editor } from './editor';

/** Undo and redo, then the commands the features above the core count as the core's own. */
export function installCore(editor: Editor, more: Record<string, CommandDefinition>): void {
  const core: Record<string, CommandDefinition> = {
    undo: { label: 'Undo', keys: ['Mod-z'], run: (e: Editor) => e.undo() },
    redo: { label: 'Redo', keys: ['Mod-Shift-z', 'Mod-y'], run: (e: Editor) => e.redo() },
    ...more,
  };
  for (const [id, def] of Object.entries(core)) {
    editor.commands.register(id, def, 'core');
    bindCommand(editor, id);
  }
}

function bindCommand(editor: Editor, id: string): void {
  editor.pulse.on(id, (event) => {
    if (editor.readonly) return undefined;
    return editor.commands.runDirect(id, event.data);
  });
}

export function installExtensions(editor: Editor, extensions: Extension[]): void {
  for (const ext of extensions) {
    if (ext.block) {
      editor.registry.set(ext.name, ext.block);
      if (ext.defaultBlock) editor.defaultBlockType = ext.name;
    }
    if (ext.component !== undefined) editor.components.set(ext.name, ext.component);
    for (const [name, handler] of Object.entries(ext.hooks)) {
      const list = editor.hooks.get(name) ?? [];
      list.push(handler);
      editor.hooks.set(name, list);
      editor.hookOwners.set(handler, ext.name);
    }
    for (const [format, fn] of Object.entries(ext.serializers)) editor.serializers.set(format, fn);
    for (const [id, action] of Object.entries(ext.actions)) {
      editor.pulse.on(id, (event) => (editor.readonly ? undefined : action(editor, event.data, event.topic)));
    }
    for (const [id, def] of Object.entries(ext.commands)) {
      if (editor.commands.register(id, def, ext.name)) bindCommand(editor, id);
    }
    if (ext.commandContext) editor.commands.addContextProvider(ext.commandContext, ext.name);
    editor.pasteInterpreters.push(...ext.pasteInterpreters);
    editor.pasteFileHandlers.push(...ext.pasteFileHandlers);
    editor.inputRules.push(...ext.inputRules);
    editor.slashCommands.push(...ext.slashCommands);
    const styles = ext.crdtTextStyles;
    if (Object.keys(styles).length) {
      for (const name of Object.keys(styles)) editor.markNames.add(name);
      editor.textStyles = { ...editor.textStyles, ...styles };
      editor.doc.configTextStyle(editor.textStyles);
    }
  }
  // Stable sort: equal priorities keep their arrival order.
  const byPriority = <T extends { priority?: number }>(list: T[]) =>
    list.map((v, i) => [v, i] as const).sort((a, b) => (b[0].priority ?? 0) - (a[0].priority ?? 0) || a[1] - b[1]).map(([v]) => v);
  editor.pasteInterpreters.splice(0, Infinity, ...byPriority(editor.pasteInterpreters));
  editor.pasteFileHandlers.splice(0, Infinity, ...byPriority(editor.pasteFileHandlers));
}
