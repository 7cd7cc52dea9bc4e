// What the screen shows, read as measured boxes in the real window (1600×1000, a French
// novel with a book goal, pointer and keys through the X server): nothing cut that should
// show whole, nothing lying over what the writer reads, nothing pushed by a line that
// comes and goes. The island's chip, the export dialog's pages, summary, tooltips and
// e-reader, and the settings' author name.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { pageBoxWidths } from '../../ui/export/formats';
import { createBook, novelSnapshot, sharedHome } from './books';
import { startApp, type VelnorApp } from './harness';
import { activateWindow, keys, openByClick, pointer, screenAt, showPlan, until } from './writer';

const manifest = { format: 1, schema: 3, id: '3c5e7a9b-2d4f-4a6c-8e0a-1b3d5f7a9c2e', title: 'Le Phare', words: 0, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
const words = (n: number, stem: string) => Array.from({ length: n }, (_, i) => `${stem}${i}`).join(' ');
/** Typed with plain spaces; the files bind the ones before and after the French marks. */
const spoken = '« Tu viens ? » demanda Marthe. « La mer monte : regarde ! »';
const spokenBound = '«\u202fTu viens\u202f?\u202f» demanda Marthe. «\u202fLa mer monte\u00a0: regarde\u202f!\u202f»';

/** Page code: the page rectangle of the first element matching `css`, or null. */
const rectOf = (css: string) => `(() => { const e = document.querySelector(${JSON.stringify(css)}); if (!e) return null; const b = e.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; })()`;
type Box = { left: number; top: number; right: number; bottom: number };
const overlap = (a: Box, b: Box) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

describe('what the screen shows, measured', () => {
  const home = sharedHome('screen-boxes');
  let app: VelnorApp;

  /** The real pointer moved to the middle of the first element matching `css`. */
  async function hover(css: string): Promise<void> {
    const box = await until(css, () => app.script<Box | null>(`return ${rectOf(css)}`));
    pointer('mousemove', ...(await screenAt(app, (box.left + box.right) / 2, (box.top + box.bottom) / 2)));
  }

  beforeAll(async () => {
    const setup = await startApp({ home });
    try {
      const chapters = ['Le phare', 'La lande', 'Le port', 'La mer', 'Le vent', 'La nuit', 'Le retour'];
      const spec =
        chapters.map((title, i) => `#chapter ${title}\n  #scene\n    p ${i === 0 ? `${spoken} ` : ''}${words(60, 'mot')}\n    p ${words(60, 'vent')}`).join('\n') +
        `\n  #scene\n    p ${words(40, 'fin')}`;
      await createBook(
        setup,
        manifest,
        await novelSnapshot(spec, 'fr', (editor) => {
          editor.doc.getMap('velnor').set('goal', 4000);
          // Every place has a goal of 100 words: some reached, some not.
          for (const region of editor.regions.list) region.setField('goal', 100, { commit: false });
        }),
      );
    } finally {
      await setup.stop({ keepHome: true });
    }
    app = await startApp({ home });
    await app.driver.manage().window().setRect({ x: 0, y: 0, width: 1600, height: 1000 });
    await openByClick(app, 'Le Phare');
    activateWindow(app);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('the island’s chip unfolds whole inside the pill when hovered', async () => {
    // A few words typed make a count; the pointer then ends the typing and rests on the pill.
    await app.script(`
      const root = document.querySelector('.manuscript [data-kelto-root]');
      const last = [...root.querySelectorAll('[data-block-id]')].pop();
      root.focus();
      const range = document.createRange();
      range.selectNodeContents(last);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    keys('space', 'a', 'space', 'b', 'space', 'c');
    await until('the count', () => app.script<boolean>(`return !!document.querySelector('.island:not(.ring-only) .chip')`));
    await hover('.island .pill-face');
    const read = () =>
      app.script<{ chip: Box; text: Box; island: Box; cut: boolean } | null>(`
        const island = document.querySelector('.island.hover');
        const chip = island?.querySelector('.chip');
        if (!chip) return null;
        const box = (e) => { const b = e.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; };
        return { chip: box(chip), text: box(chip.firstElementChild), island: box(island), cut: chip.scrollWidth > chip.clientWidth };`);
    const seen = await until('the chip unfolded', async () => {
      const r = await read();
      return r && r.chip.right - r.chip.left > 20 ? r : null;
    });
    const whole = await until('the chip’s text whole inside the pill', async () => {
      const r = await read();
      return r && !r.cut && r.text.right <= r.island.right - 1 ? r : null;
    }).catch(() => {
      throw new Error(`the chip is cut: ${JSON.stringify(seen)}`);
    });
    expect(whole.text.left).toBeGreaterThanOrEqual(whole.island.left);
  });

  it('the plan’s goal rings are mid grey, lighter on scene rows and darker on the row of the caret', async () => {
    await showPlan(app);
    const arcs = await until('the rings of the place, the scene and the caret’s scene', async () => {
      const found = await app.script<Record<string, string | null>>(`
        const arc = (css) => { const e = document.querySelector('.plan ' + css + ' .ring-slot .arc'); return e ? getComputedStyle(e).stroke : null; };
        return { place: arc('.row.place:not(.here)'), sub: arc('.row.sub:not(.here)'), here: arc('.row.sub.here') };`);
      return Object.values(found).every(Boolean) ? (found as Record<string, string>) : null;
    });
    const grey = (rgb: string) => Number(/\d+/.exec(rgb)![0]);
    expect(grey(arcs.here)).toBeLessThan(grey(arcs.place));
    expect(grey(arcs.place)).toBeLessThan(grey(arcs.sub));
  });

  describe('the export dialog', () => {
    beforeAll(async () => {
      pointer('mousemove', ...(await screenAt(app, 800, 600)));
      await app.script(`document.querySelector('.manuscript [data-kelto-root]').focus()`);
      keys('ctrl+e');
      await until('the dialog', () => app.script<boolean>(`return !!document.querySelector('.export')`));
    });

    /** Chooses a layout style and waits for its pages, drawn. */
    async function showStyle(style: 'manuscript' | 'book'): Promise<number> {
      await app.script(`document.querySelector('[data-format-button="pdf"]').click()`);
      await app.script(`document.querySelector('[data-style-button="${style}"]').click()`);
      return until(`the ${style} pages`, async () => {
        // The pages of the style itself, not the last ones still shown while it is laid out.
        const id = await app.script<string | null>(
          `const wrap = document.querySelector('.export .pages:not([aria-busy="true"])');
           const page = wrap?.querySelector('.page[data-loaded="true"]');
           return page && Math.round(page.getBoundingClientRect().width) === ${pageBoxWidths[style]} ? wrap.dataset.id : null`,
        );
        return id === null ? null : Number(id);
      });
    }

    it.each(['book', 'manuscript', 'book'] as const)('every %s page box has the proportions of the page it shows', async (style) => {
      const id = await showStyle(style);
      const svg = await app.invoke<string>('export_page_svg', { id, index: 0 });
      const [, w, h] = /width="([\d.]+)pt" height="([\d.]+)pt"/.exec(svg)!.map(Number);
      const boxes = await app.script<number[]>(`return [...document.querySelectorAll('.export .page')].map((p) => { const b = p.getBoundingClientRect(); return b.width / b.height; })`);
      expect(boxes.length).toBeGreaterThan(3);
      for (const ratio of boxes) expect(ratio).toBeCloseTo(w / h, 3);
    });

    it('the summary never lies over a page, wherever the pages are scrolled', async () => {
      await showStyle('manuscript');
      for (const at of ['top', 'middle', 'end']) {
        const seen = await app.script<{ summary: Box; pages: Box[] }>(`
          const table = document.querySelector('.export .table');
          table.scrollTop = ${at === 'top' ? 0 : at === 'middle' ? '(table.scrollHeight - table.clientHeight) / 2' : 'table.scrollHeight'};
          const box = (b) => ({ left: b.left, top: b.top, right: b.right, bottom: b.bottom });
          const view = table.getBoundingClientRect();
          // The part of each page the preview shows.
          const pages = [...table.querySelectorAll('.page')].map((p) => p.getBoundingClientRect())
            .map((b) => ({ left: b.left, right: b.right, top: Math.max(b.top, view.top), bottom: Math.min(b.bottom, view.bottom) }))
            .filter((b) => b.bottom > b.top);
          return { summary: box(document.querySelector('.export .summary').getBoundingClientRect()), pages };`);
        expect(seen.pages.length, at).toBeGreaterThan(0);
        expect(seen.pages.filter((p) => overlap(p, seen.summary)), `scrolled to the ${at}`).toEqual([]);
      }
    });

    it('a format’s tooltip never covers the help line, before or after a click', async () => {
      for (const format of ['docx', 'epub', 'md', 'net', 'pdf']) {
        await hover(`[data-format-button="${format}"]`);
        const tip = await until(`the tooltip of ${format}`, () => app.script<Box | null>(`return ${rectOf(`.export [data-format-tip="${format}"]`)}`));
        const help = (await app.script<Box>(`return ${rectOf('.export .help')}`))!;
        expect(overlap(tip, help), `${format} before its click`).toBe(false);
        expect(tip.top).toBeGreaterThanOrEqual(0);
        pointer('click', '1');
        await until(`${format} chosen`, () => app.script<boolean>(`return document.querySelector('.export').dataset.format === '${format}'`));
        const after = await app.script<{ tip: Box | null; help: Box }>(`return { tip: ${rectOf('.export [role="tooltip"]')}, help: ${rectOf('.export .help')} }`);
        if (after.tip) expect(overlap(after.tip, after.help), `${format} after its click`).toBe(false);
      }
    });

    it('the e-reader shows whole lines, and keeps together what the file binds', async () => {
      await app.script(`document.querySelector('[data-format-button="epub"]').click()`);
      await until('the e-reader', () => app.script<boolean>(`return !!document.querySelector('.export .reader .screen p')`));
      const read = () =>
        app.script<{ bottom: number; straddling: string[]; spoken: string | null }>(`
          const screen = document.querySelector('.export .reader .screen');
          const paragraphs = [...screen.querySelectorAll('p')];
          // Where the reader stops showing text: the nearest edge that clips it.
          let bottom = Infinity;
          for (let e = paragraphs[0].parentElement; e && e !== screen.parentElement; e = e.parentElement)
            if (getComputedStyle(e).overflowY !== 'visible') bottom = Math.min(bottom, e.getBoundingClientRect().bottom);
          const straddling = [];
          const range = document.createRange();
          for (const p of paragraphs) {
            range.selectNodeContents(p);
            for (const r of range.getClientRects()) if (r.height > 0 && r.top < bottom - 1 && r.bottom > bottom + 1) straddling.push(p.textContent.slice(0, 30) + ' at ' + r.top + '–' + r.bottom);
          }
          const spoken = paragraphs.find((p) => p.textContent.includes('Marthe'));
          return { bottom, straddling, spoken: spoken ? spoken.textContent.slice(0, ${spokenBound.length}) : null };`);
      const seen = await until('the lines laid out', read);
      await expect.poll(async () => (await read()).straddling, { timeout: 30_000, interval: 100 }).toEqual([]);
      expect(seen.spoken).toBe(spokenBound);
    });

    afterAll(async () => {
      keys('Escape');
      await until('the dialog closed', () => app.script<boolean>(`return !document.querySelector('.export')`));
    });
  });

  it('the settings’ first letter of an author name pushes no row down', async () => {
    keys('ctrl+comma');
    const field = '[data-settings] .name-field input';
    await until('the settings', () => app.script<boolean>(`return !!document.querySelector(${JSON.stringify(field)})`));
    const tops = `return [...document.querySelectorAll('[data-settings] .row')].map((r) => Math.round(r.getBoundingClientRect().top))`;
    await hover(field);
    pointer('click', '1');
    await until('the field focused', () => app.script<boolean>(`return document.activeElement === document.querySelector(${JSON.stringify(field)})`));
    const before = await app.script<number[]>(tops);
    keys('E');
    await until('the caption', () => app.script<boolean>(`return !!document.querySelector('[data-settings] [data-name-caption]')`));
    expect(await app.script<number[]>(tops)).toEqual(before);
    keys('Escape');
  });
});
