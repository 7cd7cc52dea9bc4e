// The books of the plan's benchmarks: chapters of scenes of paragraphs, written straight
// into a document as an older version leaves it (no saved index).
import { LoroDoc, LoroText, type LoroTreeNode } from 'loro-crdt';
import { regionTypeTemplates } from '../ui/structure/region-template';

export const SCENES = 10;
export const PARAGRAPHS = 4;

const vocabulary = 'le vent tournait sur la lande et Marthe regardait la mer monter sous les nuages gris'.split(' ');

/**
 * With `beat`, the types go one level below the scene and the last scene holds a beat;
 * with `caret`, the caret is stored in the first paragraph and the region types are
 * complete (the template's other types of those levels stored too), so that an opening
 * changes nothing.
 */
export function makeBook(chapters: number, beat = false, caret = false): Uint8Array {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  const node = (parent: LoroTreeNode | undefined, type: string, text: string, regionType?: string) => {
    const n = tree.createNode(parent?.id);
    n.data.set('type', type);
    if (regionType) n.data.set('regionType', regionType);
    n.data.set('uid', `u:${n.id}`);
    n.data.setContainer('text', new LoroText()).insert(0, text);
    return n;
  };
  let w = 0;
  for (let c = 0; c < chapters; c++) {
    const chapter = node(undefined, 'region', `Chapitre ${c + 1}`, 'chapter');
    for (let s = 0; s < SCENES; s++) {
      const scene = node(chapter, 'region', '', 'scene');
      for (let p = 0; p < PARAGRAPHS; p++) {
        node(scene, 'paragraph', Array.from({ length: 20 }, () => vocabulary[w++ % vocabulary.length]).join(' ') + '.');
      }
    }
  }
  const map = doc.getMap('velnor');
  if (beat) {
    const lastScene = tree.roots().at(-1)!.children()!.at(-1)!;
    node(lastScene, 'region', 'Battement', 'beat');
    const types: Record<string, { level: number }> = {
      part: { level: 1, name: 'Partie', label: 'Partie {index}', numbering: 'document', numberStyle: 'roman' },
      chapter: { level: 2, name: 'Chapitre', label: 'Chapitre {index}', numbering: 'document' },
      scene: { level: 3, name: 'Scène', label: 'Scène {index}', numbering: 'parent' },
      beat: { level: 4, name: 'Battement', numbering: 'none' },
    } as never;
    if (caret) for (const [id, type] of Object.entries(regionTypeTemplates.novel())) if (!(id in types)) types[id] = type;
    map.set('regionTypes', types);
  }
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  map.set('planOpen', true);
  if (caret) map.set('caret', { block: tree.roots()[0].children()![0].children()![0].data.get('uid'), offset: 0 });
  doc.commit();
  return doc.export({ mode: 'snapshot' });
}

export const manifestOf = (id: string, title: string) => ({ format: 1, schema: 3, id, title, words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' });


/**
 * A script body that runs `action` and calls `done` with the time to the plan's row order
 * changing, to the next frame's callback, and to the first task after that frame was
 * laid out and drawn.
 */
export const rowsChangedBody = (action: string) => `
  const order = () => [...document.querySelectorAll('.plan [role="treeitem"]')].slice(0, 400).map((r) => r.dataset.key).join();
  const list = document.querySelector('.plan .rows');
  const before = order();
  let t0 = 0;
  const watch = new MutationObserver(() => {
    if (order() === before) return;
    watch.disconnect();
    const work = performance.now() - t0;
    requestAnimationFrame(() => {
      const frame = performance.now() - t0;
      setTimeout(() => done({ work, frame, painted: performance.now() - t0 }));
    });
  });
  watch.observe(list, { childList: true, subtree: true });
  t0 = performance.now();
  ${action}`;

/** The same as a promise expression. */
export const rowsChanged = (action: string) => `new Promise((done) => { ${rowsChangedBody(action)} })`;

/** A key pressed on the plan's `i`th place row. */
export const rowKey = (i: number, key: string, alt: boolean) =>
  `const row = [...document.querySelectorAll('.plan [role="treeitem"].place')][${i}]; row.focus();
   row.dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', altKey: ${alt}, bubbles: true, cancelable: true }));`;

/** A script body taking the plan's first place row and carrying it to the end of the book; answers whether the drop line shows there. */
export const dragPrepare = `
  const list = document.querySelector('.plan .list');
  const row = document.querySelector('.plan [role="treeitem"].place');
  const b = row.getBoundingClientRect();
  const at = (x, y) => ({ clientX: x, clientY: y, bubbles: true, pointerId: 7, isPrimary: true, button: 0 });
  row.dispatchEvent(new PointerEvent('pointerdown', at(b.left + 60, b.top + 10)));
  window.dispatchEvent(new PointerEvent('pointermove', at(b.left + 60, b.top + 30)));
  list.scrollTop = list.scrollHeight;
  const box = list.getBoundingClientRect();
  window.__dropAt = at(box.left + 30, box.bottom - 6);
  window.dispatchEvent(new PointerEvent('pointermove', window.__dropAt));
  return !!document.querySelector('.plan .drop-line');`;

/** The release of the carried row where `dragPrepare` left it. */
export const dragRelease = `window.dispatchEvent(new PointerEvent('pointerup', window.__dropAt));`;
