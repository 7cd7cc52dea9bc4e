// The engine's own floor for an open book: the CRDT engine loaded, the book's
// document imported and its first screen of text on the page, nothing else.
import { LoroDoc, type LoroText } from 'loro-crdt';
import { loadCrdt } from '../../ui/lib/crdt';
import { fetchBytes, publish } from './frames';

async function run() {
  const [bytes] = await Promise.all([fetchBytes('./book.loro'), loadCrdt()]);
  const doc = new LoroDoc();
  doc.import(bytes);
  const host = document.getElementById('text')!;
  for (const node of doc.getTree('blocks').roots().slice(0, 60)) {
    const p = document.createElement('p');
    p.textContent = (node.data.get('text') as LoroText | undefined)?.toString() ?? '';
    host.append(p);
  }
  (window as unknown as { doc: LoroDoc }).doc = doc;
  publish({ blocks: host.childElementCount });
}
void run();
