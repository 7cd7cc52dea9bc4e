// The book another program offers on the clipboard in the large-paste tests and bench:
// paragraphs of numbered French sentences, an italic word in each, as HTML and as text.

export const pastedSentence = (i: number) => `Phrase ${i} où la pluie tombait encore sur les toits du port. `;

/** A book of `paragraphs` paragraphs of `sentences` sentences, as HTML, as text, and its last sentence. */
export function pastedBook(paragraphs: number, sentences: number): { html: string; text: string; last: string } {
  const html: string[] = ['<html><body>'];
  const text: string[] = [];
  let n = 0;
  for (let p = 0; p < paragraphs; p++) {
    const words: string[] = [];
    for (let s = 0; s < sentences; s++) words.push(pastedSentence(n++));
    const plain = words.join('').trim();
    html.push(`<p>${plain.replace(/ (pluie) /g, ' <i>$1</i> ')}</p>`);
    text.push(plain);
  }
  html.push('</body></html>');
  return { html: html.join('\n'), text: text.join('\n\n'), last: pastedSentence(n - 1).trim() };
}
