// The novel the hand-over benchmark gives pandoc to make a DOCX of: chapters of
// narration with a few italics, dialogue lines and a scene break in each, in Markdown.
const names = ['Martha', 'Jonas', 'Elise', 'Tom', 'Ada', 'Pierre'];
const words = (
  'the wind turned over the moor and she watched the sea rise under grey clouds while gulls cried far above her ' +
  'house road window letter morning evening silence garden harbour lamp river stone bread winter summer door ' +
  'quietly slowly never always again perhaps remembered waited listened walked answered carried opened closed'
).split(' ');

/** A novel of `total` words in Markdown: chapters, narration, dialogue lines and scene breaks. */
export function novelMarkdown(total = 121_000): string {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const sentence = (n: number) => {
    const out: string[] = [];
    for (let i = 0; i < n; i++) out.push(words[next() % words.length]);
    out[0] = out[0][0].toUpperCase() + out[0].slice(1);
    return out.join(' ');
  };
  const out = ['% The Grey Harbour', '% Anne Writer', ''];
  let count = 0;
  for (let chapter = 1; count < total; chapter++) {
    out.push(`# Chapter ${chapter}`, '');
    for (let p = 0; p < 60 && count < total; p++) {
      if (p === 30) out.push('* * *', '');
      if (p % 4 === 1) {
        const n = 6 + (next() % 10);
        out.push(`— ${sentence(n)}, said ${names[next() % names.length]}.`, '');
        count += n + 2;
      } else {
        const parts: string[] = [];
        for (let s = 0; s < 4; s++) parts.push(sentence(8 + (next() % 10)) + '.');
        const n = parts.join(' ').split(' ').length;
        out.push(p % 7 === 3 ? parts.join(' ').replace(/ (\w+) /, ' *$1* ') : parts.join(' '), '');
        count += n;
      }
    }
  }
  return out.join('\n');
}

