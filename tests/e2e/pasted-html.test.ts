// Pastes into a book in the real window, through the page's own paste handling (the
// data a program put on the clipboard, as the page receives it): deeply nested HTML
// pastes what it holds, with its marks, and a heading pasted first into an empty
// paragraph stays a heading.
import { afterEach, describe, expect, it } from 'vitest';
import { openByClick } from './books';
import { startApp, type VelnorApp } from './harness';
import { pageUntil } from './wait';
import { newBook } from './writer';

let app: VelnorApp | null = null;

afterEach(async () => {
  await app?.stop();
  app = null;
});

/** A new book, open, the caret in its one empty paragraph; `items` pasted there; answers its blocks as type and text. */
async function pasteIntoNewBook(items: Record<string, string>, last: string): Promise<string[]> {
  const title = 'Collages';
  const shell = (app = await startApp());
  await newBook(shell, title);
  await openByClick(shell, title);
  await pageUntil(shell, 'the manuscript', `return !!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]')`);
  await shell.script(
    `const root = document.querySelector('.manuscript [data-kelto-root]');
     const block = root.querySelector('[data-block-id]');
     root.focus();
     const range = document.createRange();
     range.selectNodeContents(block);
     range.collapse(true);
     const sel = getSelection();
     sel.removeAllRanges();
     sel.addRange(range);
     const data = new DataTransfer();
     for (const [type, value] of Object.entries(arguments[0])) data.setData(type, value);
     (sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement).dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    items,
  );
  return pageUntil<string[]>(
    shell,
    `the paste of ${last}`,
    `const blocks = [...document.querySelectorAll('.manuscript [data-kelto-root] [data-block-type]')].map((b) => b.dataset.blockType + ':' + b.textContent);
     return blocks.some((b) => b.endsWith(${JSON.stringify(last)})) ? blocks : undefined;`,
  );
}

describe('pasted HTML in the book', () => {
  it.each([5000, 20000])('nested %i divs deep pastes the bold word it holds, not the plain text beside it', async (depth) => {
    const word = `mot${depth}`;
    const blocks = await pasteIntoNewBook({ 'text/html': '<div>'.repeat(depth) + `<b>${word}</b>` + '</div>'.repeat(depth), 'text/plain': `plain${depth}` }, word);
    expect(blocks.filter((b) => b.includes(word))).toEqual([`paragraph:${word}`]);
    expect(await app!.script(`return [...document.querySelectorAll('.manuscript .kelto-bold')].map((s) => s.textContent)`)).toContain(word);
  });

  it.each([
    ['an h1', { 'text/html': '<h1>Titre un</h1>' }, 'Titre un'],
    ["a web page's h2", { 'text/html': '<meta charset="utf-8"><h2 class="t" style="margin:0"><span style="font-weight:700">Titre deux</span></h2>' }, 'Titre deux'],
    ['a Markdown heading', { 'text/plain': '# Titre trois' }, 'Titre trois'],
  ])('%s pasted first into an empty paragraph stays a heading', async (_, items, title) => {
    const blocks = await pasteIntoNewBook(items, title);
    expect(blocks.filter((b) => b.endsWith(title))).toEqual([`heading:${title}`]);
  });
});
