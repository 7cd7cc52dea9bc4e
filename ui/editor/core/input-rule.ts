// What an input rule is: typed text matched against the text before the caret, and
// the handler that takes it. The rich text runs the rules (`rich/text-behaviour.ts`);
// `rich/input-rules.ts` has the rules themselves.
import type { EditorBlock } from './block';
import type { Editor } from './editor';

export interface InputRuleContext {
  from: number;
  to: number;
  data: string;
}

export interface InputRule {
  /** Matched against the block's text before the caret. */
  pattern: RegExp;
  /** The input it answers (`insertText` when not given). */
  inputType?: string;
  /** Answers true (or the caret offset) when it took the input. */
  handler: (editor: Editor, block: EditorBlock, match: RegExpExecArray, context: InputRuleContext) => boolean | number;
}
