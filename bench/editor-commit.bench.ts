// One typed character committed, and its undo, in a document of 5,000 blocks
// (100,000 words), for a short and a long edited block: in Node (the commit
// itself), then in Chromium with the text drawn, where the commit's reading of
// the page selection lays the page out, which the next frame needs anyway.
// Prints the figures; asserts nothing about speed.
//   npx vitest run --config bench/vitest.config.ts bench/editor-commit.bench.ts
import { test } from 'vitest';
import { makeEditor, plainParagraph, type TextBlock } from '../ui/editor';

const BLOCKS = 5000;
const WORDS_PER_BLOCK = 20;
const RUNS = Number(process.env.KELTO_BENCH_RUNS ?? 2000);

const sentence = (words: number) => Array.from({ length: words }, (_, i) => `word${i % 97}`).join(' ');

function bookEditor(editedWords: number) {
  const editor = makeEditor({ extensions: [plainParagraph], stableIds: true });
  const line = sentence(WORDS_PER_BLOCK);
  for (let i = 0; i < BLOCKS; i++) {
    const b = editor.edits.insertPending('paragraph') as TextBlock;
    b.text.insert(0, i === BLOCKS / 2 ? sentence(editedWords) : line);
  }
  editor.doc.commit({ origin: 'kelto:silent:bench' });
  // Every typed character its own undo step, so each undo takes back one character.
  editor.history.manager.setMergeInterval(0);
  return { editor, block: editor.children[BLOCKS / 2] as TextBlock };
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms`;
};

for (const editedWords of [20, 2000]) {
  test(`commit and undo of one character, edited block of ${editedWords} words`, async () => {
    const { editor, block } = bookEditor(editedWords);
    const commits: number[] = [];
    const undos: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const at = Math.floor(block.text.length / 2);
      const t0 = performance.now();
      block.text.insert(at, 'x');
      await editor.commit();
      const t2 = performance.now();
      editor.history.undo();
      const t3 = performance.now();
      await Promise.resolve();
      if (i >= 50) {
        commits.push(t2 - t0);
        undos.push(t3 - t2);
      }
    }
    if (block.text.string !== (editedWords === 20 ? sentence(20) : sentence(2000))) throw new Error('undo did not restore the text');
    console.log(`${BLOCKS} blocks, ${BLOCKS * WORDS_PER_BLOCK} words, edited block ${editedWords} words:`);
    console.log(`  type one character + commit (settled): ${stats(commits)}`);
    console.log(`  undo of it:                  ${stats(undos)}`);
    editor.destroy();
  });
}

test('in Chromium, with the text drawn: commit and undo of one character in 5,000 blocks', async () => {
  const { openHarness } = await import('../ui/editor/testing/engine');
  const h = await openHarness();
  try {
    for (const editedWords of [20, 2000]) {
      const specs = Array.from({ length: BLOCKS }, (_, i) => (i === BLOCKS / 2 ? sentence(editedWords) : sentence(WORDS_PER_BLOCK)));
      await h.page.evaluate((s) => (window as any).keltoHarness.setup(s, { stableIds: true }), specs);
      const { commits, undos, layouts } = await h.page.evaluate((n) => (window as any).keltoHarness.benchCommit(5000 / 2, n), Math.min(RUNS, 1000));
      const mean = (xs: number[]) => (xs.reduce((a: number, b: number) => a + b, 0) / xs.length).toFixed(3);
      console.log(`Chromium, edited block ${editedWords} words (timer resolution 0.1 ms):`);
      console.log(`  type one character + commit + draw: mean ${mean(commits)} ms, ${stats(commits)}`);
      console.log(`  undo of it + draw:                  mean ${mean(undos)} ms, ${stats(undos)}`);
      console.log(`  the change drawn and laid out, no editor: mean ${mean(layouts)} ms, ${stats(layouts)}`);
    }
  } finally {
    await h.close();
  }
});
