// The peer editor over the same manuscript (as its JSON document), from a cold page.
import 'prosemirror-view/style/prosemirror.css';
import { Schema } from 'prosemirror-model';
import { schema as basic } from 'prosemirror-schema-basic';
import { EditorState } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { afterNextPaint, publish } from './frames';
import type { ManuscriptBlock } from '../manuscript';

const scripted = performance.now();

async function open() {
  const blocks = (await (await fetch('./book.json')).json()) as ManuscriptBlock[];
  const fetched = performance.now();
  const schema = new Schema({ nodes: basic.spec.nodes, marks: basic.spec.marks });
  const t0 = performance.now();
  const doc = schema.nodeFromJSON({
    type: 'doc',
    content: blocks.map((b) =>
      b.type === 'heading'
        ? { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: b.text }] }
        : { type: 'paragraph', content: [{ type: 'text', text: b.text }] },
    ),
  });
  const state = EditorState.create({ doc });
  const built = performance.now();
  new EditorView(document.getElementById('editor')!, { state });
  const mounted = performance.now();
  const painted = await afterNextPaint();
  publish({ scripted, fetched, build: built - t0, mount: mounted - built, firstTextFrame: painted, blocks: doc.childCount });
}
void open();
