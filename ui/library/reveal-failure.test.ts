// A folder that no program could show reads in plain words in each language; any other
// failure keeps its own text.
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentI18n } from '../lib/i18n/current';
import { I18n } from '../lib/i18n/i18n.svelte';
import { showing } from './reveal-failure';

afterEach(() => setCurrentI18n(null));

const failing = (failure: unknown) => () => Promise.reject(failure);

describe('showing a folder', () => {
  it.each([
    ['en', 'No program on this computer could show the folder.'],
    ['fr', 'Aucun programme de cet ordinateur n’a pu montrer le dossier.'],
  ])('says in %s that no program could show it', async (language, plain) => {
    const i18n = new I18n({});
    i18n.setLocale(language);
    await i18n.ready();
    setCurrentI18n(i18n);
    // The core's answers when neither the file manager nor the fallback showed it.
    for (const failure of [
      'disk: the folder of /home/ana/Documents/Velnor/Nuit.velnor could not be opened: xdg-open ended with status 3',
      new Error('disk: the folder /home/ana/Documents/Velnor could not be opened: xdg-open: No such file or directory'),
      'disk: the folder of /tmp/a\nb.velnor could not be opened: xdg-open was ended by signal 9',
    ]) {
      await expect(showing(failing(failure))).rejects.toThrow(plain);
    }
  });

  it('gives the folder’s path after the sentence: the folder shown, or the one that holds the file', async () => {
    setCurrentI18n(null);
    for (const [failure, said] of [
      [
        'disk: the folder /home/ana/Documents/Velnor could not be opened: gdbus ended with status 1; the desktop names no program for folders',
        'No program on this computer could show the folder. /home/ana/Documents/Velnor',
      ],
      [
        'disk: the folder of /home/ana/My Books/Nuit: été.velnor could not be opened: xdg-open ended with status 3',
        'No program on this computer could show the folder. /home/ana/My Books',
      ],
      ['disk: the folder of /tmp/a\nb/c.velnor could not be opened: x', 'No program on this computer could show the folder. /tmp/a\nb'],
      ['disk: the folder of /Nuit.velnor could not be opened: x', 'No program on this computer could show the folder. /'],
    ]) {
      expect(await showing(failing(failure)).catch((e: Error) => e.message)).toBe(said);
    }
  });

  it('keeps the text of any other failure, and of a folder shown', async () => {
    await expect(showing(failing('not found: no book with the id 7'))).rejects.toThrow('not found: no book with the id 7');
    await expect(showing(failing(new Error('disk: No space left on device')))).rejects.toThrow('disk: No space left on device');
    await expect(showing(() => Promise.resolve(null))).resolves.toBeUndefined();
  });
});
