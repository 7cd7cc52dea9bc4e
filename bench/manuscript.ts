// The manuscript every opening benchmark uses: 250,000 words in 12,750 blocks,
// 250 chapter headings each followed by 50 paragraphs of 20 words. The same
// text as blocks (for the peer editor and the bare page) and as a book document.
import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoroDoc, LoroText } from 'loro-crdt';

export const CHAPTERS = 250;
export const PARAGRAPHS_PER_CHAPTER = 50;
export const WORDS_PER_PARAGRAPH = 20;

export interface ManuscriptBlock {
  type: 'heading' | 'paragraph';
  text: string;
}

const vocabulary = 'the wind turned over the moor and Martha watched the sea rise under grey clouds while gulls cried far above her'.split(' ');

/** The manuscript's blocks; `chapters` of them (each 1,000 words) for a book of another size. */
export function manuscriptBlocks(chapters = CHAPTERS): ManuscriptBlock[] {
  const out: ManuscriptBlock[] = [];
  let w = 0;
  for (let c = 0; c < chapters; c++) {
    out.push({ type: 'heading', text: `Chapter ${c + 1}` });
    for (let p = 0; p < PARAGRAPHS_PER_CHAPTER; p++) {
      const words: string[] = [];
      for (let i = 0; i < WORDS_PER_PARAGRAPH; i++) words.push(vocabulary[(w++ * 7 + p) % vocabulary.length]);
      out.push({ type: 'paragraph', text: words.join(' ') + '.' });
    }
  }
  return out;
}

/** The manuscript as a book document: one tree node per block, each with its uid and text. */
export function manuscriptDoc(chapters = CHAPTERS): LoroDoc {
  const doc = new LoroDoc();
  const tree = doc.getTree('blocks');
  for (const block of manuscriptBlocks(chapters)) {
    const node = tree.createNode();
    node.data.set('type', block.type);
    if (block.type === 'heading') node.data.set('level', 2);
    node.data.set('uid', `u:${node.id}`);
    node.data.setContainer('text', new LoroText()).insert(0, block.text);
  }
  doc.commit();
  return doc;
}

/**
 * The manuscript as a book of the current schema, and `records` journal updates typed on
 * top of its last paragraph after its snapshot.
 */
export function manuscriptWithJournal(records: number, chapters = CHAPTERS): { snapshot: Uint8Array; journal: Uint8Array[] } {
  const doc = manuscriptDoc(chapters);
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  const snapshot = doc.export({ mode: 'snapshot' });
  const journal: Uint8Array[] = [];
  doc.subscribeLocalUpdates((u) => journal.push(u));
  const roots = doc.getTree('blocks').roots();
  const last = roots[roots.length - 1].data.get('text') as LoroText;
  for (let r = 0; r < records; r++) {
    last.insert(last.length, r % 5 === 4 ? ' ' : 'a');
    doc.commit();
  }
  return { snapshot, journal };
}

/** The corpus script's 100,000-word manuscripts (bench.docx, .odt, .md, .txt) in a new folder, which it answers. */
export function benchManuscripts(prefix: string): string {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const made = spawnSync('python3', [join(import.meta.dirname, '../tests/fixtures/manuscripts/make_manuscripts.py'), '--bench', dir]);
  if (made.status !== 0) throw new Error(`the bench files could not be made: ${made.stderr}`);
  return dir;
}
