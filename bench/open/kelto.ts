// The full-preset editor over the manuscript's book document, from a cold page:
// the snapshot fetched, the editor built, its root mounted, the text drawn.
import '../../ui/editor/styles/kelto.css';
import { createEditor, fullPreset, EditorRoot } from '../../ui/editor';
import { loadCrdt } from '../../ui/lib/crdt';
import { afterNextPaint, fetchBytes, publish } from './frames';

const scripted = performance.now();

async function open() {
  // The engine loads while the book is fetched, as an opening in the application does.
  const [bytes] = await Promise.all([fetchBytes('./book.loro'), loadCrdt()]);
  const fetched = performance.now();
  const t0 = performance.now();
  const editor = createEditor({ preset: fullPreset, snapshot: bytes, stableIds: true });
  const built = performance.now();
  new EditorRoot(document.getElementById('editor')!, { engine: editor, label: 'Manuscript' });
  const mounted = performance.now();
  const painted = await afterNextPaint();
  // The same build again in this page: what a warm opening costs.
  const warm: number[] = [];
  for (let i = 0; i < 3; i++) {
    const s = performance.now();
    const again = createEditor({ preset: fullPreset, snapshot: bytes, stableIds: true });
    warm.push(performance.now() - s);
    again.destroy();
  }
  publish({
    scripted,
    fetched,
    engine: (performance.getEntriesByName('velnor:crdt:ready')[0]?.startTime ?? scripted) - (performance.getEntriesByName('velnor:crdt:start')[0]?.startTime ?? scripted),
    build: built - t0,
    mount: mounted - built,
    firstTextFrame: painted,
    warmBuild: warm.sort((a, b) => a - b)[1],
    blocks: editor.blocks.size,
    text: document.querySelector('[data-block-id]')?.textContent?.slice(0, 20) ?? '',
  });
}
void open();
