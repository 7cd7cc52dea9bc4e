// The floor: the manuscript's paragraphs as plain elements, from a cold page.
import { afterNextPaint, publish } from './frames';
import type { ManuscriptBlock } from '../manuscript';

const scripted = performance.now();

async function open() {
  const blocks = (await (await fetch('./book.json')).json()) as ManuscriptBlock[];
  const fetched = performance.now();
  const host = document.getElementById('editor')!;
  const t0 = performance.now();
  const fragment = document.createDocumentFragment();
  for (const b of blocks) {
    const el = document.createElement(b.type === 'heading' ? 'h2' : 'p');
    el.textContent = b.text;
    fragment.append(el);
  }
  host.append(fragment);
  const mounted = performance.now();
  const painted = await afterNextPaint();
  publish({ scripted, fetched, build: 0, mount: mounted - t0, firstTextFrame: painted, blocks: blocks.length });
}
void open();
