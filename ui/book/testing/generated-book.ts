// A generated novel for benchmarks: chapters of four scenes of ten paragraphs of common
// words, every fourth paragraph a dialogue line, the same text for the same sizes.
import type { Editor } from '../../editor';

const vocabulary = 'the of and a to in he was that it his her with as had for she on at by not be but from they this which all were'.split(' ');

/** Replaces the editor's blocks with `chapters` chapters holding about `words` words in all. */
export function writeGeneratedBook(e: Editor, chapters: number, words: number): void {
  for (const n of e.tree.roots()) e.tree.delete(n.id);
  let seed = 7;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const perChapter = words / chapters;
  for (let c = 0; c < chapters; c++) {
    const chapter = e.edits.insertPending('region', { regionType: 'chapter' });
    chapter.textBehaviour!.insert(0, `Chapter ${c + 1}`);
    for (let s = 0; s < 4; s++) {
      const scene = e.edits.insertPending('region', { regionType: 'scene' }, chapter.id);
      for (let p = 0; p < 10; p++) {
        const n = Math.max(1, Math.round((perChapter / 40) * (0.5 + rand())));
        const b = e.edits.insertPending(p % 4 === 1 ? 'dialogue' : 'paragraph', {}, scene.id);
        b.textBehaviour!.insert(0, Array.from({ length: n }, () => vocabulary[Math.floor(rand() * vocabulary.length)]).join(' '));
      }
    }
  }
}
