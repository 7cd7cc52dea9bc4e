// The export dialog in the real window: a French book with parts, chapters, dialogue
// and italics, opened in an English interface; Control+E opens the dialog, its pages
// show as images, a chapter is left out, every format is exported from the toolbar,
// and independent readers check the files; Escape leads back to the text with the
// caret where it was.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LoroDoc, type LoroText } from 'loro-crdt';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { EditorBlock } from '../../ui/editor';
import { createBook, novelSnapshot, openFirstForTyping, zipEntry } from './books';
import { removeTree, startApp, type VelnorApp } from './harness';
import { soon, until as untilOf } from './wait';

const until = <T>(what: string, probe: () => Promise<T | undefined | null | false>) => untilOf(what, probe, 60_000);

function run(command: string, args: string[]): { status: number | null; out: string } {
  const r = spawnSync(command, args, { encoding: 'utf8' });
  return { status: r.status, out: `${r.stdout}${r.stderr}` };
}

/**
 * A French novel as the book editor stores it: two parts, three chapters, scenes, dialogue, italics, and a
 * chapter whose text begins before its first scene (the editor draws a break between them).
 */
function frenchNovel(): Promise<Uint8Array> {
  const spec = `
    #part L’hiver
      #chapter La neige
        #scene
          p Il neigeait sur la lande depuis trois jours.
          d Tu viens ? demanda Marthe.
        #scene
          p Le soir tombait sur la ferme.
      #chapter Le vent
        #scene
          p Le vent tournait au nord.
    #part L’été
      #chapter La mer
        p La mer montait sous les nuages gris.
        #scene
          p Le phare s’alluma.`;
  return novelSnapshot(spec, 'fr', (editor) => {
    const find = (blocks: readonly EditorBlock[], text: string): EditorBlock | undefined => {
      for (const b of blocks) {
        if (b.textBehaviour?.string.includes(text) && b.type !== 'region') return b;
        const kids = (b as EditorBlock & { children?: EditorBlock[] }).children;
        const found = kids && find(kids, text);
        if (found) return found;
      }
      return undefined;
    };
    const container = (find(editor.children, 'lande')!.textBehaviour as unknown as { container: LoroText }).container;
    const start = container.toString().indexOf('lande');
    container.mark({ start, end: start + 5 }, 'italic', true);
  });
}

/** One entry of an archive, which must hold it. */
function entryOf(path: string, name: string): Buffer {
  const bytes = zipEntry(path, name);
  if (!bytes) throw new Error(`no ${name} in ${path}`);
  return bytes;
}

describe('exporting from the window', () => {
  let app: VelnorApp;
  let home: string | undefined;
  let exports: string;

  beforeAll(async () => {
    // The book is made first; the window then starts on a library that lists it.
    const env = { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', LANGUAGE: 'en' };
    const setup = await startApp({ env });
    const now = new Date().toISOString();
    await createBook(setup, { format: 1, schema: 3, id: '6a1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d', title: 'Nuit', words: 36, createdAt: now, updatedAt: now }, await frenchNovel());
    await setup.stop({ keepHome: true });
    app = await startApp({ env, home: setup.home });
    home = setup.home;
    exports = join(app.libraryFolder, 'Exports');
  });

  afterAll(async () => {
    await app?.stop();
    if (home) removeTree(home);
  });

  it('opens with Control+E, shows its pages as images, and exports the five formats from the toolbar', async () => {
    const a = app;
    await soon(() => a.script<string>(`return document.documentElement.lang || document.querySelector('main').lang`)).toBe('en');
    await openFirstForTyping(a);
    // The caret in the middle of the second scene's paragraph.
    await until('the caret', () =>
      a.script<boolean>(`
        const root = document.querySelector('.manuscript [data-kelto-root]');
        const block = [...root.querySelectorAll('[data-block-id]')].find((b) => b.textContent === 'Le soir tombait sur la ferme.');
        if (!block) return false;
        root.focus();
        const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
        const text = walker.nextNode();
        const range = document.createRange();
        range.setStart(text, 7);
        range.collapse(true);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return true;`),
    );
    const caret = `const s = getSelection(); return s.anchorNode ? [s.anchorNode.parentElement.closest('[data-block-id]').textContent, s.anchorOffset, !!document.activeElement.closest('.manuscript')] : null;`;
    await soon(() => a.script(caret)).toEqual(['Le soir tombait sur la ferme.', 7, true]);

    await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);
    await until('the dialog', async () => (await a.driver.findElements(By.css('.export'))).length === 1);
    await soon(() => a.script<boolean>(`return document.querySelector('.stage').inert`)).toBe(true);
    // Each page is an image of its own SVG, never markup inlined in the page.
    const firstId = await until('the first pages', () =>
      a.script<string | null>(`
        const pages = document.querySelector('.export .pages');
        const img = pages?.querySelector('[data-page="0"] img');
        return img && img.complete && img.naturalWidth > 0 && img.src.startsWith('blob:') ? pages.dataset.id : null;`),
    );
    await soon(() => a.script<number>(`return document.querySelectorAll('.export .pages svg').length`)).toBe(0);
    // Control+E is swallowed while the dialog shows.
    await (await a.driver.switchTo().activeElement()).sendKeys(Key.CONTROL, 'e', Key.NULL);
    await soon(() => a.script<number>(`return document.querySelectorAll('.export').length`)).toBe(1);

    // The author, typed in the side panel's field.
    await (await a.driver.findElement(By.css('.export .name-field input'))).sendKeys('Ana de la Cruz', Key.RETURN);
    await until('the words view', () => a.script<boolean>(`return document.querySelector('.export .words')?.dataset.surname === 'de la Cruz'`));

    // Leave out the chapter “Le vent”: a new layout comes.
    const place = await until('the row of Le vent', () =>
      a.script<string | null>(`return [...document.querySelectorAll('.export [data-place]')].find((r) => r.querySelector('.name')?.textContent === 'Le vent')?.dataset.place ?? null`),
    );
    const row = await a.driver.findElement(By.css(`.export [data-place="${place}"]`));
    await row.click();
    await soon(() => row.getAttribute('aria-checked')).toBe('false');
    await until('a new layout', () => a.script<boolean>(`const p = document.querySelector('.export .pages'); return !!p && p.dataset.id !== arguments[0] && !!p.querySelector('[data-page="0"] img');`, firstId));

    const exportAs = async (format: string, file: string) => {
      await a.driver.findElement(By.css(`[data-format-button="${format}"]`)).click();
      await soon(() => a.script<string>(`return document.querySelector('.export').dataset.format`)).toBe(format);
      await a.driver.findElement(By.css('.export .go')).click();
      await until(`the ${format} export`, () => a.script<boolean>(`return document.querySelector('.export .done')?.textContent.trim() === arguments[0]`, file));
    };
    await exportAs('docx', 'Nuit.docx');
    await exportAs('pdf', 'Nuit.pdf');
    await exportAs('epub', 'Nuit.epub');
    await soon(() => a.script<boolean>(`return document.querySelector('[data-style-button="manuscript"]').disabled`)).toBe(true);
    await soon(() => a.script<string>(`return document.querySelector('.export .reader .screen').textContent`)).toContain('Il neigeait');
    await exportAs('md', 'Nuit.md');
    await soon(() => a.script<string>(`return document.querySelector('.export pre.markdown').textContent`)).toContain('### Chapitre 1 · La neige');
    await exportAs('net', 'Nuit (clean).velnor');
    await soon(() => a.script<boolean>(`return document.querySelector('.export .list').inert`)).toBe(true);
    expect(readdirSync(exports).sort()).toEqual(['Nuit (clean).velnor', 'Nuit.docx', 'Nuit.epub', 'Nuit.md', 'Nuit.pdf']);

    // Escape: back to the text, the caret where it was.
    await (await a.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
    await until('the dialog closed', async () => (await a.driver.findElements(By.css('.export'))).length === 0);
    await until('the caret back', async () => JSON.stringify(await a.script(caret)) === JSON.stringify(['Le soir tombait sur la ferme.', 7, true]));
    await soon(() => a.script<boolean>(`return document.querySelector('.stage').inert`)).toBe(false);
  });

  it('writes files that pass their validators and hold the book in its own language', () => {
    const pdf = join(exports, 'Nuit.pdf');
    expect(run('qpdf', ['--check', pdf]).status).toBe(0);
    const text = run('pdftotext', [pdf, '-']).out.replace(/\s+/g, ' ');
    expect(text).toContain('roman');
    expect(text).toContain('Ana de la Cruz');
    expect(text).toContain('Il neigeait sur la lande depuis trois jours.');
    expect(text).toMatch(/La mer montait sous les nuages gris\. (\* \* \*|#) Le phare s’alluma\./);
    expect(text).not.toContain('Le vent tournait');

    const epub = join(exports, 'Nuit.epub');
    expect(run('java', ['-XX:TieredStopAtLevel=1', '-jar', '/usr/share/java/epubcheck.jar', epub]).out).toContain('No errors or warnings detected');
    const names = run('unzip', ['-Z1', epub]).out.split('\n');
    const nav = names.find((n) => n.endsWith('nav.xhtml'))!;
    expect(entryOf(epub, nav).toString('utf8')).toContain('Sommaire');
    expect(entryOf(epub, names.find((n) => n.endsWith('.opf'))!).toString('utf8')).toMatch(/<dc:language>fr/);
    const sea = names.map((n) => (n.endsWith('.xhtml') ? entryOf(epub, n).toString('utf8') : '')).find((x) => x.includes('La mer montait'))!;
    expect(sea.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ')).toContain('La mer montait sous les nuages gris. * * * Le phare');

    const out = mkdtempSync(join(tmpdir(), 'velnor-docx-'));
    try {
      const converted = run('soffice', [`-env:UserInstallation=file://${out}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', out, join(exports, 'Nuit.docx')]);
      expect(converted.status, converted.out).toBe(0);
      expect(existsSync(join(out, 'Nuit.pdf'))).toBe(true);
      const docx = run('pdftotext', [join(out, 'Nuit.pdf'), '-']).out.replace(/\s+/g, ' ');
      expect(docx).toContain('Tu viens ? demanda Marthe.');
      expect(docx).not.toContain('Le vent tournait');
      expect(docx).toMatch(/La mer montait sous les nuages gris\. (\* \* \*|#) Le phare s’alluma\./);
    } finally {
      removeTree(out);
    }

    const markdown = readFileSync(join(exports, 'Nuit.md'), 'utf8');
    expect(markdown).toBe(
      [
        '# Nuit',
        '## Partie I · L’hiver',
        '### Chapitre 1 · La neige',
        'Il neigeait sur la *lande* depuis trois jours.',
        '— Tu viens ? demanda Marthe.',
        '* * *',
        'Le soir tombait sur la ferme.',
        '## Partie II · L’été',
        '### Chapitre 3 · La mer',
        'La mer montait sous les nuages gris.',
        '* * *',
        'Le phare s’alluma.',
      ].join('\n\n') + '\n',
    );

    // The clean copy is the whole book, without the writer's own state.
    const copy = join(exports, 'Nuit (clean).velnor');
    const manifest = JSON.parse(entryOf(copy, 'manifest.json').toString('utf8'));
    expect(manifest).toMatchObject({ title: 'Nuit (clean)', schema: 3, format: 1 });
    expect(manifest.id).not.toBe('6a1f1b2a-8c4e-4f55-a0b1-5e6f7a8b9c0d');
    const doc = new LoroDoc();
    doc.import(entryOf(copy, 'book.loro'));
    const all = JSON.stringify(doc.toJSON());
    expect(all).toContain('Le vent tournait au nord.');
    expect(doc.isShallow()).toBe(true);
    expect(doc.getMap('velnor').get('exportSettings')).toBeUndefined();
    expect(doc.getMap('velnor').get('caret')).toBeUndefined();
    expect(doc.getMap('velnor').get('regionTypes')).toMatchObject({ chapter: { name: 'Chapitre' } });
  });
});
