// Input rules: typed text matched against the text before the caret. The
// em-dash rule and the emphasis typed in Markdown.
import type { EditorBlock } from '../core/block';
import { defineExtension } from '../core/extension';
import type { RichTextBehaviour } from './text-behaviour';
import type { InputRule } from '../core/contract';

function behaviourOf(block: EditorBlock): RichTextBehaviour {
  return block.textBehaviour as RichTextBehaviour;
}

/** Two hyphens and a space become an em dash and a space; three hyphens stay. */
export const emDashRule: InputRule = {
  pattern: /--$/,
  handler(_editor, block, match, { from, data }) {
    if (data !== ' ') return false;
    const before = match.input.slice(0, match.index);
    const last = before ? before.slice(-(/[\uDC00-\uDFFF]$/.test(before) && before.length > 1 ? 2 : 1)) : '';
    if (last === '-') return false;
    const text = behaviourOf(block);
    const start = from - 2;
    const marks = text.slice(start, from)[0]?.attributes;
    text.delete(start, from);
    text.insert(start, '— ', marks);
    return start + 2;
  },
};

interface EmphasisRule {
  trigger: string;
  open: string;
  close: string;
  marks: string[];
  notAfter: RegExp;
  noIntrawordClose?: boolean;
}

const WORDISH = /[\p{L}\p{N}_]/u;

const EMPHASIS: EmphasisRule[] = [
  { trigger: '*', open: '***', close: '**', marks: ['bold', 'italic'], notAfter: /\*/ },
  { trigger: '*', open: '**', close: '*', marks: ['bold'], notAfter: /\*/ },
  { trigger: '*', open: '*', close: '', marks: ['italic'], notAfter: /\*/ },
  { trigger: '_', open: '___', close: '__', marks: ['bold', 'italic'], notAfter: WORDISH, noIntrawordClose: true },
  { trigger: '_', open: '__', close: '_', marks: ['bold'], notAfter: WORDISH, noIntrawordClose: true },
  { trigger: '_', open: '_', close: '', marks: ['italic'], notAfter: WORDISH, noIntrawordClose: true },
  { trigger: '`', open: '`', close: '', marks: ['code'], notAfter: /`/ },
  { trigger: '~', open: '~~', close: '~', marks: ['strikethrough'], notAfter: /~/ },
];

const escape = (s: string) => s.replace(/\*/g, '\\*');

function emphasisRule(rule: EmphasisRule): InputRule {
  const d = escape(rule.trigger);
  const content = rule.trigger === '`' ? `([^\`]*[^\\s\`][^\`]*)` : `([^\\s${d}](?:[^${d}]*[^\\s${d}])?)`;
  const pattern = new RegExp(`${escape(rule.open)}${content}${escape(rule.close)}$`, 'u');
  return {
    pattern,
    handler(editor, block, match, { from, data }) {
      if (data !== rule.trigger) return false;
      const text = behaviourOf(block);
      const start = match.index;
      const before = start > 0 ? match.input[start - 1] : '';
      if (before && rule.notAfter.test(before)) return false;
      if (rule.noIntrawordClose) {
        const after = text.text[from] ?? '';
        if (after && /[\p{L}\p{N}]/u.test(after)) return false;
      }
      const body = match[1];
      text.delete(from - rule.close.length, from);
      text.delete(start, start + rule.open.length);
      for (const mark of rule.marks) if (editor.registries.markNames.has(mark)) text.applyMark(mark, true, { from: start, to: start + body.length });
      return start + body.length;
    },
  };
}

export const markdownShortcutRules: InputRule[] = EMPHASIS.map(emphasisRule);

export const typographyExtension = defineExtension('typography', { inputRules: [emDashRule] });
export const markdownShortcutsExtension = defineExtension('markdown-shortcuts', { inputRules: markdownShortcutRules });
