// A composition that starts over a selection whose caret lands on no text: nothing is
// composed there, so the undo group it opened closes at once.
import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '../core/editor';
import { handleCompositionStart } from './handlers';

describe('a composition over a selection', () => {
  it('closes its undo group when the caret block has no text', () => {
    const rule = { id: 'r', textBehaviour: null, selection: null };
    const undoManager = { groupStart: vi.fn(), groupEnd: vi.fn() };
    const editor = {
      readonly: false,
      composing: false,
      blocks: new Map([['r', rule]]),
      history: { manager: undoManager },
      commit: async () => {},
      host: {},
      selection: { sync() {}, isCollapsed: false, anchorBlock: rule, startBlock: rule, endBlock: rule, setCursor() {} },
    } as unknown as Editor;
    handleCompositionStart(editor, {} as CompositionEvent);
    expect(undoManager.groupStart).toHaveBeenCalledTimes(1);
    expect(undoManager.groupEnd).toHaveBeenCalledTimes(1);
    expect(editor.composing).toBe(false);
  });
});
