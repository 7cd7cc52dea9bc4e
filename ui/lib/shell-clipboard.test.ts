import { describe, expect, it } from 'vitest';
import { copyPaste, withShellClipboard, type PasteSource } from './shell-clipboard';

/** What the web view gave the page's paste event. */
const event = (values: Record<string, string>, listed = Object.keys(values), files: File[] = []): PasteSource => ({
  types: listed,
  getData: (type) => values[type] ?? '',
  files,
});

/** The shell's answers: its offered types and the bytes of each; `refuse` answers 403 to everything. */
function shell(forms: Record<string, string | Uint8Array | undefined>, refuse = false) {
  const asked: string[] = [];
  const get = async (path: string) => {
    asked.push(path);
    if (refuse) return new Response('"the clipboard is read only when the writer pastes"', { status: 403 });
    if (path === '/clipboard/types') return Response.json(Object.keys(forms).filter((k) => forms[k] !== undefined));
    const form = forms[path.slice('/clipboard/'.length)];
    return form === undefined ? new Response('""', { status: 404 }) : new Response(new Blob([form as BlobPart]));
  };
  return { get, asked };
}

const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
const cleaned = '<p class="MsoListParagraph" style="color: rgb(0, 0, 0)"><span>1.<span>   </span></span>Premier point</p>';
const raw = '<p class=MsoListParagraph style="mso-list:l0 level1 lfo1"><span style="mso-list:Ignore">1.</span>Premier point</p>';

describe('a paste with the shell’s forms', () => {
  it.each([
    {
      name: 'a word processor’s HTML replaces the cleaned one, its text stays',
      given: event({ 'text/html': cleaned, 'text/plain': '1. Premier point' }),
      forms: { 'text/html': raw, 'text/plain': 'ignored' },
      want: { types: ['text/html', 'text/plain'], html: raw, text: '1. Premier point', files: [] },
    },
    {
      name: 'a screenshot the web view gave nothing of comes as a picture file',
      given: event({}),
      forms: { 'image/png': png },
      want: { types: ['Files'], html: '', text: '', files: [['image.png', 'image/png', 4]] },
    },
    {
      name: 'a picture offered as JPEG only comes as a JPEG file',
      given: event({}),
      forms: { 'image/jpeg': png },
      want: { types: ['Files'], html: '', text: '', files: [['image.jpg', 'image/jpeg', 4]] },
    },
    {
      name: 'text under the X names, unlisted by the web view, is read from the event',
      given: event({ 'text/plain': 'Texte été' }, []),
      forms: { 'text/plain': 'Texte été' },
      want: { types: ['text/plain'], html: '', text: 'Texte été', files: [] },
    },
    {
      name: 'text the event lacks comes from the shell',
      given: event({}),
      forms: { 'text/plain': 'Du terminal' },
      want: { types: ['text/plain'], html: '', text: 'Du terminal', files: [] },
    },
  ])('$name', async ({ given, forms, want }) => {
    const { get } = shell(forms);
    const data = await withShellClipboard(copyPaste(given), [], get);
    const files = await Promise.all(data.files.map(async (f) => [f.name, f.type, (await f.arrayBuffer()).byteLength]));
    expect({ types: data.types, html: data.getData('text/html'), text: data.getData('text/plain'), files }).toEqual(want);
  });

  it('keeps a copy made in this page as it is, without asking the shell', async () => {
    const { get, asked } = shell({ 'text/html': raw });
    const data = await withShellClipboard(copyPaste(event({ 'application/x-kelto+json': '{"version":1}', 'text/html': '<p>ours</p>' })), ['application/x-kelto+json'], get);
    expect([data.getData('text/html'), asked]).toEqual(['<p>ours</p>', []]);
  });

  it('keeps what the event gave when the shell refuses or cannot be reached, and never reads a form it does not offer', async () => {
    const given = copyPaste(event({ 'text/html': cleaned }));
    const refused = shell({ 'text/html': raw }, true);
    expect((await withShellClipboard(given, [], refused.get)).getData('text/html')).toBe(cleaned);
    const gone = await withShellClipboard(given, [], async () => Promise.reject(new TypeError('Load failed')));
    expect(gone.getData('text/html')).toBe(cleaned);
    const { get, asked } = shell({ 'text/plain': 'x' });
    await withShellClipboard(copyPaste(event({ 'text/plain': 'y' })), [], get);
    expect(asked).toEqual(['/clipboard/types']);
  });
});
