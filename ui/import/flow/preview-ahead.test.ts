import { describe, expect, it } from 'vitest';
import { PreviewAhead } from './preview-ahead';

/** A preview whose writing the test ends, and frames whose holds it counts. */
function setup(fails = false) {
  let written!: () => void;
  let settle!: () => void;
  const preview = {
    discarded: 0,
    discard() {
      this.discarded++;
    },
  };
  const made = new Promise<typeof preview>((resolve, reject) => (settle = () => (fails ? reject(new Error('no preview')) : resolve(preview))));
  const frames = { held: 0, taken: 0 };
  const hold = () => {
    frames.held++;
    frames.taken++;
    let done = false;
    return () => {
      if (!done) frames.held--;
      done = true;
    };
  };
  const ahead = new PreviewAhead((w) => ((written = w), made), hold);
  return { ahead, preview, frames, write: () => written(), settle };
}

describe('PreviewAhead', () => {
  it('holds the frames from the summary until the document is written, once', async () => {
    const { ahead, preview, frames, write, settle } = setup();
    expect(frames.taken).toBe(0);
    settle();
    const shown = ahead.shown();
    expect(frames.held).toBe(1);
    ahead.shown();
    expect(frames.taken).toBe(1);
    write();
    expect(frames.held).toBe(0);
    expect(await shown).toBe(preview);
  });

  it('takes no hold when the document was written before the summary', async () => {
    const { ahead, preview, frames, write, settle } = setup();
    settle();
    write();
    expect(await ahead.shown()).toBe(preview);
    expect(frames.taken).toBe(0);
  });

  it('lets the frames go when the preview cannot be made, and answers the failure', async () => {
    const { ahead, frames, settle } = setup(true);
    const shown = ahead.shown();
    expect(frames.held).toBe(1);
    settle();
    await expect(shown).rejects.toThrow('no preview');
    expect(frames.held).toBe(0);
  });

  it('discards the preview of an import overtaken before its summary, taking no hold', async () => {
    const { ahead, preview, frames, settle } = setup();
    ahead.drop();
    settle();
    await Promise.resolve();
    await Promise.resolve();
    expect(preview.discarded).toBe(1);
    expect(frames.taken).toBe(0);
  });
});
