// Files dropped on the window from the desktop. The web view hands the page
// their paths (the framework's drop event) rather than the files themselves;
// the shell serves the bytes of the last drop's files to the page, which makes
// them files again and drops them where the pointer was.
import { type Editor, dropTargetAt, endOfDocument, insertFragment, pasteData, sniffType, tooLargeReason } from '../editor';
import { listenCore } from '../lib/core';
import { messageOf, report } from '../lib/report';
import { BOOK_LIMITS } from './book-limits';

export const DROP_EVENT = 'velnor://drag-drop';
export const MODIFIERS_EVENT = 'velnor://drag-modifiers';

export interface DropPayload {
  paths?: string[];
  position?: { x: number; y: number };
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1) || 'file';

/** The dropped files as files of the page; one too large to read comes back with its size only. */
export async function readDroppedFiles(paths: string[]): Promise<{ files: File[]; tooLarge: { name: string; size: number }[] }> {
  const files: File[] = [];
  const tooLarge: { name: string; size: number }[] = [];
  for (let i = 0; i < paths.length; i++) {
    const name = baseName(paths[i]);
    const response = await fetch(`/dropped/${i}`, { cache: 'no-store' });
    if (response.status === 413) {
      const { size } = (await response.json()) as { size: number };
      tooLarge.push({ name, size });
      continue;
    }
    if (!response.ok) throw new Error(`${name}: ${await response.text()}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    files.push(new File([bytes], name, { type: sniffType(bytes) === 'application/octet-stream' ? '' : sniffType(bytes) }));
  }
  return { files, tooLarge };
}

/**
 * Drops the files the desktop drops over the editor's element at that point.
 * The web view's own drop of the same drag (their addresses as text) is not
 * pasted. Answers the teardown.
 */
export function followFileDrops(editor: Editor, area: HTMLElement): () => void {
  let announced = 0;
  const onDrop = (event: DragEvent) => {
    const types = Array.from(event.dataTransfer?.types ?? []);
    const uris = types.includes('text/uri-list') ? (event.dataTransfer?.getData('text/uri-list') ?? '') : '';
    const fileDrag = /^file:/m.test(uris) || (types.includes('text/uri-list') && performance.now() - announced < 2000);
    if (!fileDrag) return;
    event.preventDefault();
    event.stopPropagation();
  };
  area.addEventListener('drop', onDrop, true);
  const stop = listenCore<DropPayload>(DROP_EVENT, (payload) => {
    const paths = payload?.paths ?? [];
    const at = payload?.position;
    const root = editor.selection.root;
    if (!paths.length || !at || !root) return;
    const hit = document.elementFromPoint(at.x, at.y);
    if (!hit || !area.contains(hit)) return;
    announced = performance.now();
    void (async () => {
      try {
        const { files, tooLarge } = await readDroppedFiles(paths);
        const target = dropTargetAt(editor, at.x, at.y) ?? endOfDocument(editor);
        for (const f of tooLarge) {
          const block = { type: 'file', partial: false as const, props: { name: f.name, status: 'rejected', reason: tooLargeReason(f.size, BOOK_LIMITS.entry) } };
          await insertFragment(editor, { blocks: [block] }, { at: target });
        }
        if (!files.length) return;
        const data = new DataTransfer();
        for (const f of files) data.items.add(f);
        await pasteData(editor, data, target);
      } catch (failure) {
        report('book', `dropped files could not be read: ${messageOf(failure)}`);
      }
    })();
  });
  // The shell tells the keys held at a drop, which the web view's drag events leave out.
  let held: { alt: boolean; ctrl: boolean; at: number } | null = null;
  const stopModifiers = listenCore<{ alt?: boolean; ctrl?: boolean }>(MODIFIERS_EVENT, (m) => {
    held = { alt: m?.alt === true, ctrl: m?.ctrl === true, at: performance.now() };
  });
  editor.host.dragModifiers = () => (held && performance.now() - held.at < 1000 ? held : null);
  return () => {
    area.removeEventListener('drop', onDrop, true);
    stop();
    stopModifiers();
    editor.host.dragModifiers = undefined;
  };
}
