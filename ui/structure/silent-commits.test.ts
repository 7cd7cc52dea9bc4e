// What the book keeps beside the text (its application data, goals and their reached
// marks) is written silently; an edit the writer left pending at that moment stays theirs
// to undo, and the silent change stays when they do.
import { describe, expect, it } from 'vitest';
import type { Editor, RichTextBehaviour } from '../editor';
import { getAppData, setAppData, setAppDataMany } from './app-data';
import { Goals, goalOrigin, placeGoalOf } from './goals.svelte';
import { blockWithText, bookEditor, build } from './testing/book-editor';

/** A book of one chapter and its paragraph, opened afresh: nothing to undo yet. */
async function book(): Promise<{ editor: Editor; text: RichTextBehaviour }> {
  const first = bookEditor();
  await build(first, '#chapter One\n  p Some text');
  const editor = bookEditor(first.doc.export({ mode: 'snapshot' }));
  const text = blockWithText(editor, 'Some text').textBehaviour as RichTextBehaviour;
  return { editor, text };
}

const goals = (editor: Editor) => {
  const found = new Goals({ editor: editor });
  found.load();
  return found;
};

describe('a silent change while the writer’s edit is pending', () => {
  it.each<[string, (editor: Editor) => void, (editor: Editor) => unknown]>([
    ['a key of the application data', (e) => setAppData(e.doc, 'look', 'dark'), (e) => getAppData(e.doc, 'look') === 'dark'],
    ['several keys at once', (e) => setAppDataMany(e.doc, { look: 'dark', size: 12 }, 'kelto:silent:look'), (e) => getAppData(e.doc, 'size') === 12],
    ['the book’s goal set', (e) => goals(e).setBookGoal(5000), (e) => getAppData(e.doc, 'goal') === 5000],
    ['a chapter’s goal set, and reached', (e) => goals(e).setPlaceGoal(e.regions.list[0], 1), (e) => placeGoalOf(e.regions.list[0]) === 1 && e.regions.list[0].fields.goalReached],
  ])('%s: the edit is undone alone', async (_, silent, kept) => {
    const { editor, text } = await book();
    text.insert(text.length, ' typed');
    silent(editor);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(text.string).toBe('Some text typed');
    expect(editor.history.undo()).toBe(true);
    expect(text.string).toBe('Some text');
    expect(kept(editor)).toBeTruthy();
  });

  it('a goal removed with an edit pending leaves the edit to undo', async () => {
    const { editor, text } = await book();
    const model = goals(editor);
    model.setPlaceGoal(editor.regions.list[0], 1000);
    text.insert(text.length, ' typed');
    model.removePlaceGoal(editor.regions.list[0]);
    expect(editor.history.undo()).toBe(true);
    expect(text.string).toBe('Some text');
    expect(placeGoalOf(editor.regions.list[0])).toBeNull();
    expect(goalOrigin.startsWith('kelto:silent')).toBe(true);
  });
});
