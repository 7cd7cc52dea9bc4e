// Starting an import in the real window, one launch for every way in: a protected
// file dropped and refused, a paste, manuscripts handed over by a second launch (one whose
// name is not UTF-8), and
// a Word file dropped, named and opened as a preview with its plan.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corpusDir } from '../../ui/import/testing/corpus';
import { startApp, type VelnorApp } from './harness';
import { until as untilOf } from './wait';
import { soon } from './wait';

const until = <T>(what: string, probe: () => Promise<T | undefined | null | false>) => untilOf(what, probe, 30_000, 50);

describe('starting an import', () => {
  let app: VelnorApp;
  beforeAll(async () => {
    app = await startApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  const phase = () => app.script<string | null>(`return document.querySelector('.new-row')?.dataset.import ?? null`);
  const text = (css: string) => app.script<string>(`return document.querySelector(arguments[0])?.textContent?.trim() ?? ''`, css);
  const titleValue = () => app.script<string | null>(`return document.querySelector('input.title-field')?.value ?? null`);
  const press = async (...keys: string[]) => (await app.driver.switchTo().activeElement()).sendKeys(...keys);
  const settled = (wanted: string) => until(`the import ${wanted}`, async () => (await phase()) === wanted);

  it('refuses the protected ODT with its text, and Escape ends it', async () => {
    await app.dropFiles([join(corpusDir, 'encrypted.odt')]);
    await settled('refused');
    await soon(() => text('.status.refusal')).toBe('This file is protected by a password. Save a copy without the password, then drop it here.');
    await soon(() => text('.chip-name')).toBe('encrypted.odt');
    await soon(() => text('.chip-format')).toBe('Protected');
    await soon(() => app.script<number>(`return document.querySelectorAll('input.title-field').length`)).toBe(0);
    await press(Key.ESCAPE);
    await until('the import ended', async () => (await text('.chip-name')) === '');
  });

  it('starts a paste import with an empty title from an HTML paste outside a field', async () => {
    await app.script(`
      document.activeElement?.blur?.();
      const data = new DataTransfer();
      data.setData('text/html', '<p>Chapitre 1</p><p>Il neigeait sur la ville.</p>');
      data.setData('text/plain', 'Chapitre 1\\n\\nIl neigeait sur la ville.');
      document.querySelector('.library').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`);
    await settled('ready');
    await soon(() => text('.chip-name')).toBe('Pasted text');
    await soon(() => text('.chip-format')).toBe('Pasted');
    await soon(() => titleValue()).toBe('');
    // No title yet: Return keeps the writer in the title field.
    await app.script(`document.querySelector('.library').focus()`);
    await press(Key.RETURN);
    await until('the title field focused', () => app.script<boolean>(`return document.activeElement?.classList.contains('title-field') === true`));
    await soon(() => phase()).toBe('ready');
    await press(Key.ESCAPE);
    await until('the import ended', async () => (await text('.chip-name')) === '');
  });

  it('reads a Markdown file handed over by a second launch', async () => {
    expect(await app.launchAgain([join(corpusDir, 'en-setext.md')])).toBe(0);
    await settled('ready');
    await soon(() => text('.chip-name')).toBe('en-setext.md');
    await soon(() => text('.chip-format')).toBe('Markdown');
    await press(Key.ESCAPE);
    await until('the import ended', async () => (await text('.chip-name')) === '');
  });

  it('reads a Word file handed over whose name is not UTF-8, named with the replacement character', async () => {
    // café.docx with its é in Latin-1: one byte that UTF-8 cannot read.
    const shelf = mkdtempSync(join(tmpdir(), 'velnor-latin-'));
    const latin = Buffer.concat([Buffer.from(`${shelf}/caf`), Buffer.from([0xe9]), Buffer.from('.docx')]);
    copyFileSync(join(corpusDir, 'en-footnote.docx'), latin);
    try {
      expect(await app.launchAgain([latin])).toBe(0);
      await settled('ready');
      await soon(() => text('.chip-name')).toBe('caf\uFFFD.docx');
      await soon(() => text('.chip-format')).toBe('Word');
      // Its own title comes first, as in any import of this file.
      await soon(() => titleValue()).toBe('The Empty House');
      await press(Key.ESCAPE);
      await until('the import ended', async () => (await text('.chip-name')) === '');
    } finally {
      rmSync(shelf, { recursive: true, force: true });
    }
  });

  it('reads a dropped Word file to its summary, named, and Return opens the preview with its plan', async () => {
    await app.dropFiles([join(corpusDir, 'fr-heading-styles.docx')]);
    await settled('ready');
    await soon(() => text('.status.summary')).toBe('A part and two chapters. 1 scene break.');
    await soon(() => text('.status.left-out')).toBe('Left aside: the title at the top of the file.');
    await soon(() => titleValue()).toBe('Le Titre');
    const field = await app.driver.findElement(By.css('input.title-field'));
    await field.clear();
    await field.sendKeys('Le Grand Hiver', Key.RETURN);
    await until('the preview', () => app.script<boolean>(`return !document.querySelector('.library') && Boolean(document.querySelector('.kelto-editor'))`));
    await until('its plan', () => app.script<boolean>(`return Boolean(document.querySelector('.plan'))`));
    await soon(() =>
      app.script<string[]>(`return [...document.querySelectorAll('.kelto-editor [data-region-type]')].slice(0, 3).map((r) => r.dataset.regionType)`),
    ).toEqual(['part', 'chapter', 'scene']);
  });
});
