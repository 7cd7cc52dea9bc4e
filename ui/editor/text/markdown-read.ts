// A small inline Markdown reader: the counterpart of `deltaToMarkdown` for
// one block's text (emphasis, strikethrough, underline tags, code spans,
// links, escapes and line breaks). Block syntax is the caller's concern.
import { compactDelta, type Attributes, type Delta } from './delta';
import { emphasisFlanking } from './markdown';

interface Item {
  text: string;
  attrs: Attributes;
  delim?: { char: string; count: number; canOpen: boolean; canClose: boolean };
}

const PUNCT = /[!-/:-@[-`{-~]/;

function charBefore(src: string, i: number): string | undefined {
  return i > 0 ? src[i - 1] : undefined;
}

function findLinkEnd(src: string, open: number): { close: number; dest: string; end: number } | null {
  let depth = 0;
  for (let i = open; i < src.length; i++) {
    const c = src[i];
    if (c === '\\') {
      i++;
      continue;
    }
    if (c === '`') {
      const run = /^`+/.exec(src.slice(i))![0];
      const endAt = src.indexOf(run, i + run.length);
      if (endAt > 0) i = endAt + run.length - 1;
      continue;
    }
    if (c === '[') depth++;
    else if (c === ']' && --depth === 0) {
      if (src[i + 1] !== '(') return null;
      let j = i + 2;
      let dest = '';
      if (src[j] === '<') {
        j++;
        while (j < src.length && src[j] !== '>') {
          if (src[j] === '\\' && j + 1 < src.length) j++;
          dest += src[j++];
        }
        if (src[j] !== '>' || src[j + 1] !== ')') return null;
        return { close: i, dest, end: j + 2 };
      }
      let parens = 0;
      while (j < src.length) {
        const d = src[j];
        if (d === '\\' && j + 1 < src.length && PUNCT.test(src[j + 1])) {
          dest += src[j + 1];
          j += 2;
          continue;
        }
        if (d === '(') parens++;
        else if (d === ')') {
          if (parens === 0) break;
          parens--;
        } else if (/\s/.test(d)) return null;
        dest += d;
        j++;
      }
      if (src[j] !== ')') return null;
      return { close: i, dest, end: j + 1 };
    }
  }
  return null;
}

function scan(src: string, base: Attributes): Item[] {
  const items: Item[] = [];
  let attrs = { ...base };
  const push = (text: string) => {
    const last = items[items.length - 1];
    if (last && !last.delim && JSON.stringify(last.attrs) === JSON.stringify(attrs)) last.text += text;
    else items.push({ text, attrs: { ...attrs } });
  };
  for (let i = 0; i < src.length; ) {
    const c = src[i];
    if (c === '\\') {
      const n = src[i + 1];
      if (n === '\n') {
        push('\n');
        i += 2;
      } else if (n !== undefined && PUNCT.test(n)) {
        push(n);
        i += 2;
      } else {
        push('\\');
        i++;
      }
      continue;
    }
    if (c === '`') {
      const run = /^`+/.exec(src.slice(i))![0];
      let end = src.indexOf(run, i + run.length);
      while (end >= 0 && src[end + run.length] === '`') end = src.indexOf(run, end + run.length + 1);
      if (end < 0) {
        push(run);
        i += run.length;
        continue;
      }
      let code = src.slice(i + run.length, end).replace(/\n/g, ' ');
      if (code.length > 2 && code.startsWith(' ') && code.endsWith(' ') && code.trim() !== '') code = code.slice(1, -1);
      items.push({ text: code, attrs: { ...attrs, code: true } });
      i = end + run.length;
      continue;
    }
    const tag = /^<(\/?)u>/i.exec(src.slice(i));
    if (tag) {
      if (tag[1]) delete attrs.underline;
      else attrs = { ...attrs, underline: true };
      i += tag[0].length;
      continue;
    }
    if (c === '[') {
      const link = findLinkEnd(src, i);
      if (link) {
        for (const inner of resolve(scan(src.slice(i + 1, link.close), { ...attrs, link: link.dest }))) items.push(inner);
        i = link.end;
        continue;
      }
    }
    if (c === '*' || c === '_' || c === '~') {
      const run = new RegExp(`^\\${c}+`).exec(src.slice(i))![0];
      const flank = emphasisFlanking(c, charBefore(src, i), src[i + run.length]);
      if (c === '~' && run.length !== 2) push(run);
      else items.push({ text: run, attrs: { ...attrs }, delim: { char: c, count: run.length, ...flank } });
      i += run.length;
      continue;
    }
    push(c);
    i++;
  }
  return items;
}

function resolve(items: Item[]): Item[] {
  for (let ci = 0; ci < items.length; ci++) {
    const closer = items[ci].delim;
    if (!closer || !closer.canClose) continue;
    for (let oi = ci - 1; oi >= 0 && closer.count > 0; oi--) {
      const opener = items[oi].delim;
      if (!opener || !opener.canOpen || opener.char !== closer.char || opener.count === 0) continue;
      let use: number;
      let mark: string;
      if (closer.char === '~') {
        use = 2;
        mark = 'strikethrough';
      } else {
        use = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
        mark = use === 2 ? 'bold' : 'italic';
      }
      for (let k = oi + 1; k < ci; k++) {
        if (items[k].delim) {
          // Delimiters left between a matched pair can no longer match.
          if (items[k].delim!.count) items[k] = { text: items[k].text.slice(0, items[k].delim!.count), attrs: items[k].attrs };
        }
        items[k].attrs = { ...items[k].attrs, [mark]: true };
      }
      opener.count -= use;
      closer.count -= use;
      items[oi].text = items[oi].text.slice(0, opener.count);
      items[ci].text = items[ci].text.slice(0, closer.count);
      oi = ci; // restart the search for the rest of this closer
    }
  }
  return items.map((it) => ({ text: it.text, attrs: it.attrs }));
}

/** The runs a line (or several soft-broken lines) of inline Markdown holds. */
export function readInlineMarkdown(markdown: string): Delta {
  const delta: Delta = resolve(scan(markdown, {})).map((it) =>
    Object.keys(it.attrs).length ? { insert: it.text, attributes: it.attrs } : { insert: it.text },
  );
  return compactDelta(delta);
}
