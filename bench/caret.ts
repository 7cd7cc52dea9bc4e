// In the page: the caret in a paragraph in the middle of the open book's manuscript, scrolled
// into view and focused; \`root\` names the manuscript's root for the lines that follow.
export const caretInTheMiddle = `
  const root = document.querySelector('.manuscript [data-kelto-root]');
  const paragraphs = root.querySelectorAll('.kelto-paragraph');
  const p = paragraphs[Math.floor(paragraphs.length / 2)];
  p.scrollIntoView({ block: 'center' });
  root.focus({ preventScroll: true });
  const range = document.createRange();
  const text = p.firstChild && p.firstChild.nodeType === 3 ? p.firstChild : p;
  range.setStart(text, Math.min(3, text.textContent.length));
  range.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
`;
