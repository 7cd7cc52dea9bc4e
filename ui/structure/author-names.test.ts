// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import {
  authorCutsKey,
  clampSurnameCut,
  defaultSurnameCut,
  nameWords,
  saveAuthorCut,
  savedAuthorCuts,
  surnameCut,
  surnameOf,
} from './author-names';

afterEach(() => localStorage.clear());

describe('author names', () => {
  it.each([
    ['Ana de la Cruz', 1, 'de la Cruz'],
    ['Ludwig van Beethoven', 1, 'van Beethoven'],
    ['Jean Dupont', 1, 'Dupont'],
    ['Maria della Valle Rossi', 3, 'Rossi'],
    ['Ibn Battuta', 1, 'Battuta'],
    ['Jeanne D’Arc de Lys', 2, 'de Lys'],
    ['Cher', 0, 'Cher'],
    ['   ', 0, ''],
  ])('%j cuts at %i: %j', (name, cut, surname) => {
    expect(defaultSurnameCut(nameWords(name))).toBe(cut);
    expect(surnameOf(name, {})).toBe(surname);
  });

  it('keys a stored cut by the normalised name and ignores cuts outside the name', () => {
    const name = '  Ana   de la  Cruz ';
    expect(nameWords(name)).toEqual(['Ana', 'de', 'la', 'Cruz']);
    expect(surnameCut(name, { 'Ana de la Cruz': 3 })).toBe(3);
    for (const bad of [0, 4, 1.5, -1]) expect(surnameCut(name, { 'Ana de la Cruz': bad })).toBe(1);
    expect(surnameCut('Cher', { Cher: 1 })).toBe(0);
    expect(surnameCut('a b', { constructor: 1 } as never)).toBe(1);
    expect([clampSurnameCut(name, 0), clampSurnameCut(name, 9), clampSurnameCut(name, 2)]).toEqual([1, 3, 2]);
  });

  it.each(['not json', '[1,2]', 'null', '"x"'])('an unreadable stored map (%s) reads as empty and a saved cut writes a fresh one', (stored) => {
    localStorage.setItem(authorCutsKey, stored);
    expect(savedAuthorCuts()).toEqual({});
    expect(saveAuthorCut('Jean  Dupont', 1)).toEqual({ 'Jean Dupont': 1 });
    expect(JSON.parse(localStorage.getItem(authorCutsKey)!)).toEqual({ 'Jean Dupont': 1 });
  });
});
