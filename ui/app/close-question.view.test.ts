// The question before a close that would lose text: its words in each language, and the
// answers it takes (the first button and Escape keep the window open).
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentI18n } from '../lib/i18n/current';
import { I18n } from '../lib/i18n/i18n.svelte';
import { CloseQuestion } from './close-question.svelte';
import CloseQuestionView from './CloseQuestion.svelte';

let view: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  setCurrentI18n(null);
});

function show(locale: string, words: number): { question: CloseQuestion; answer: Promise<boolean> } {
  const i18n = new I18n({});
  i18n.setLocale(locale);
  setCurrentI18n(i18n);
  const question = new CloseQuestion();
  const answer = question.ask(words);
  view = mount(CloseQuestionView, { target: document.body, props: { question, words } });
  flushSync();
  return { question, answer };
}

const title = () => document.querySelector('.close-question h2')?.textContent;
const buttons = () => [...document.querySelectorAll('.close-question button')].map((b) => b.textContent);

describe('the question before a close', () => {
  it.each([
    ['en', 1, 'Close and lose 1 word?', ['Keep open', 'Close anyway']],
    ['en', 1204, 'Close and lose 1,204 words?', ['Keep open', 'Close anyway']],
    ['en', 0, 'Close and lose your last changes?', ['Keep open', 'Close anyway']],
    ['fr', 1, 'Fermer et perdre 1 mot ?', ['Garder ouverte', 'Fermer quand même']],
    ['fr', 2, 'Fermer et perdre 2 mots ?', ['Garder ouverte', 'Fermer quand même']],
    ['fr', 0, 'Fermer et perdre tes dernières modifications ?', ['Garder ouverte', 'Fermer quand même']],
  ])('in %s for %i words reads %j', (locale, words, text, answers) => {
    show(locale, words);
    expect(title()).toBe(text);
    expect(buttons()).toEqual(answers);
    expect(document.activeElement?.classList.contains('keep')).toBe(true);
  });

  it.each([
    ['Escape keeps the window open', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), false],
    ['the first button keeps the window open', () => document.querySelector<HTMLButtonElement>('.close-question .keep')!.click(), false],
    ['the second closes it anyway', () => document.querySelector<HTMLButtonElement>('.close-question .close')!.click(), true],
  ])('%s', async (_name, act, closes) => {
    const { question, answer } = show('en', 6);
    act();
    expect(await answer).toBe(closes);
    expect(question.words).toBeNull();
  });
});
