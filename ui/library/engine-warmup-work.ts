// A small book put through what a first opening and an import review ask of the CRDT
// engine: written as an import writes it, saved, read back from its snapshot, a crash
// journal of typed records imported on top, its changes read from the history, the tree
// read as the editor reads it, and saved again. Run once on a short-lived thread while
// the library is idle (see engine-warmup.ts): the engine's code compiled for it stays with
// the engine's module, which the page's own engine shares.
import { LoroDoc, LoroText, type LoroTreeNode } from 'loro-crdt';
import { treeChangesSince, fieldsMapOf, markTextStyles } from '../editor/document';

const chapters = 12;
const paragraphs = 24;
const records = 300;
const sentence = 'The snow had not stopped since the morning, and the road was a white line between the trees. ';

export interface WarmUpResult {
  /** Blocks written, and read back after the journal. */
  written: number;
  read: number;
  /** Journal records imported into the reopened book. */
  records: number;
  /** Nodes the history says the journal changed. */
  changed: number;
  /** Characters of the last paragraph after the journal. */
  lastLength: number;
}

function paragraph(doc: LoroDoc, parent: LoroTreeNode | undefined, n: number): LoroTreeNode {
  const node = doc.getTree('blocks').createNode(parent?.id);
  const data = node.data;
  data.set('type', 'paragraph');
  data.set('uid', `u-${node.id}`);
  const text = data.setContainer('text', new LoroText());
  text.insert(0, sentence.repeat(1 + (n % 3)));
  if (n % 4 === 0) text.mark({ start: 4, end: 8 }, 'italic', true);
  return node;
}

/** Reads every node's type, uid and text, parents before children, as the editor does. */
function readTree(doc: LoroDoc): number {
  let read = 0;
  const walk = (nodes: LoroTreeNode[]) => {
    for (const node of nodes) {
      const data = node.data;
      void node.id;
      void data.get('type');
      void data.get('uid');
      const text = data.get('text') as LoroText | undefined;
      if (text) void (read % 8 === 0 ? text.toDelta() : text.toString());
      read++;
      walk(node.children() ?? []);
    }
  };
  walk(doc.getTree('blocks').roots());
  return read;
}

export function warmUp(): WarmUpResult {
  const doc = new LoroDoc();
  doc.configTextStyle(markTextStyles);
  const tree = doc.getTree('blocks');
  let written = 0;
  // Each commit's update handed on, as an import's writer hands them to the page.
  let handed = doc.oplogVersion();
  for (let c = 0; c < chapters; c++) {
    const chapter = tree.createNode();
    chapter.data.set('type', 'region');
    chapter.data.set('regionType', 'chapter');
    fieldsMapOf(chapter, true)?.set('title', `Chapter ${c + 1}`);
    chapter.data.setContainer('text', new LoroText()).insert(0, `Chapter ${c + 1}`);
    written++;
    for (let p = 0; p < paragraphs; p++, written++) paragraph(doc, chapter, p);
    doc.commit();
    doc.export({ mode: 'update', from: handed });
    handed = doc.oplogVersion();
  }
  const snapshot = doc.export({ mode: 'snapshot' });
  doc.free();

  // The book as an opening reads it: its snapshot, then the journal typed after it.
  const typing = new LoroDoc();
  typing.import(snapshot);
  const journal: Uint8Array[] = [];
  const stop = typing.subscribeLocalUpdates((update) => journal.push(update));
  const chaptersRead = typing.getTree('blocks').roots();
  const lastChapter = chaptersRead[chaptersRead.length - 1].children()!;
  const last = lastChapter[lastChapter.length - 1].data.get('text') as LoroText;
  for (let r = 0; r < records; r++) {
    last.insert(last.length, r % 5 === 4 ? ' ' : 'a');
    typing.commit();
  }
  stop();
  typing.free();

  const opened = new LoroDoc();
  opened.configTextStyle(markTextStyles);
  opened.import(snapshot);
  const version = opened.oplogVersion();
  // As an opening imports a journal that reads whole; a refused record throws.
  opened.importBatch(journal);
  const changes = treeChangesSince(opened, version);
  const read = readTree(opened);
  const reopened = opened.getTree('blocks').roots();
  const tail = reopened[reopened.length - 1].children()!;
  const lastLength = (tail[tail.length - 1].data.get('text') as LoroText).length;
  opened.export({ mode: 'snapshot' });
  opened.free();
  return { written, read, records: journal.length, changed: changes.texts.size + changes.nodes.size, lastLength };
}

/**
 * The first sentence segmenter of a process loads the sentence rules, 5 to 10 ms, and a
 * save's manifest asks for one (its last sentence): made here once, the rules are in
 * the process before any book's first save, and the page's own segmenter comes at once.
 */
export function warmSentences(): number {
  return [...new Intl.Segmenter(undefined, { granularity: 'sentence' }).segment('Une phrase. Une autre !')].length;
}
