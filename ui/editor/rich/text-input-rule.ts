// What an input rule is: typed text matched against the text before the caret, and
// the handler that takes it. The text behaviour runs the rules; `input-rules.ts` has
// the rules themselves.
import type { EditorBlock } from '../core/block';
import type { Editor } from '../core/editor';

export interface InputRuleContext {
  from: number;
  to: number;
  data: string;
}

/** The handler answers true (or the caret offset) when it took the input. */
export interface TextInputRule {
  pattern: RegExp;
  inputType?: string;
  handler: (editor: Editor, block: EditorBlock, match: RegExpExecArray, context: InputRuleContext) => boolean | number;
  [key: string]: unknown;
}
