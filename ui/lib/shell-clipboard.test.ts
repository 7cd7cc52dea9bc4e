import { describe, expect, it, vi } from 'vitest';
import { followPasteKeys, shellServesPaste } from './paste-keys';
import { copyPaste, markShellData, onClipboardTrouble, shellText, withShellClipboard, type ClipboardTrouble, type PasteSource } from './shell-clipboard';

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

describe('a paste after a paste key leaves the web view’s HTML to the shell', () => {
  const key = (init: Partial<KeyboardEvent>) => Object.assign(new Event('keydown'), { key: '', code: '', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...init });
  const ctrlV = key({ key: 'v', code: 'KeyV', ctrlKey: true });

  /** The paste's data copied after `events`, with the types the copy read from the web view. */
  function pasteAfter(events: Event[], values: Record<string, string> = { 'text/html': cleaned, 'text/plain': 'Premier point' }) {
    const target = new EventTarget();
    const stop = followPasteKeys(target);
    try {
      for (const e of events) target.dispatchEvent(e);
      const read: string[] = [];
      const data = copyPaste({ types: Object.keys(values), getData: (type) => (read.push(type), values[type] ?? '') }, ['application/x-kelto+json']);
      return { data, read };
    } finally {
      stop();
    }
  }

  it.each([
    ['Ctrl+V', [ctrlV], true],
    ['Ctrl pressed alone, then V', [key({ key: 'Control', ctrlKey: true }), ctrlV], true],
    ['Ctrl+V on another layout (the V key)', [key({ key: 'м', code: 'KeyV', ctrlKey: true })], true],
    ['Shift+Insert', [key({ key: 'Insert', code: 'Insert', shiftKey: true })], true],
    ['no key (a paste from the menu or a middle click)', [], false],
    ['Ctrl+V, then a pointer press', [ctrlV, new Event('pointerdown')], false],
    ['Ctrl+V, then another key', [ctrlV, key({ key: 'a', code: 'KeyA' })], false],
    ['Ctrl+Alt+V', [key({ key: 'v', code: 'KeyV', ctrlKey: true, altKey: true })], false],
  ])('%s', (_, events, left) => {
    const { data, read } = pasteAfter(events);
    expect({ htmlRead: read.includes('text/html'), left: data.htmlLeft === true, text: data.getData('text/plain') }).toEqual({ htmlRead: !left, left, text: 'Premier point' });
  });

  it('reads the HTML of a copy made in this page, and nothing is left after the follow stopped', () => {
    const own = pasteAfter([ctrlV], { 'application/x-kelto+json': '{"version":1}', 'text/html': '<p>ours</p>' });
    expect([own.read, own.data.getData('text/html')]).toEqual([['application/x-kelto+json', 'text/html', 'text/plain'], '<p>ours</p>']);
    expect(shellServesPaste()).toBe(false);
  });

  it('takes the shell’s HTML; when the shell gives none, the paste keeps its text and the error log says why', async () => {
    const { data } = pasteAfter([ctrlV]);
    const filled = await withShellClipboard(data, [], shell({ 'text/html': raw }).get);
    expect([filled.types, filled.getData('text/html')]).toEqual([['text/plain', 'text/html'], raw]);
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      for (const get of [shell({ 'text/html': raw }, true).get, shell({ 'text/plain': 'x' }).get]) {
        const kept = await withShellClipboard(data, [], get);
        expect([kept.getData('text/html'), kept.getData('text/plain')]).toEqual(['', 'Premier point']);
      }
      expect(warned.mock.calls.map((c) => String(c[0]))).toEqual([
        "[clipboard] the clipboard's HTML could not be read (the shell answered 403): the paste takes its plain text",
        "[clipboard] the clipboard's HTML could not be read (the shell gave none): the paste takes its plain text",
      ]);
    } finally {
      warned.mockRestore();
    }
  });
});

describe('what a paste could not read is said to the writer', () => {
  /** The shell's answers by path: a status alone, or the form's text. */
  const answering = (answers: Record<string, number | string | undefined>) => async (path: string) => {
    const answer = answers[path] ?? 404;
    return typeof answer === 'number' ? new Response('"no"', { status: answer }) : new Response(answer);
  };
  const types = (...offered: string[]) => JSON.stringify(offered);
  const shellPaste = () => copyPaste(markShellData({ types: [], getData: () => 'never read' }));
  const keyPaste = () => ({ ...copyPaste(event({ 'text/plain': 'Premier point' })), htmlLeft: true as const });

  it.each([
    { name: 'a program that never answers: nothing pasted', given: shellPaste, answers: { '/clipboard/types': 504 }, text: '', said: ['unanswered'] },
    { name: 'a shell that refuses: nothing pasted', given: shellPaste, answers: { '/clipboard/types': 403 }, text: '', said: ['unread'] },
    {
      name: 'a program that offers its forms, then answers none',
      given: shellPaste,
      answers: { '/clipboard/types': types('text/html', 'text/plain'), '/clipboard/text/html': 504, '/clipboard/text/plain': 504 },
      text: '',
      said: ['unanswered'],
    },
    {
      name: 'HTML that does not come, text that does: the text without its formatting',
      given: shellPaste,
      answers: { '/clipboard/types': types('text/html', 'text/plain'), '/clipboard/text/html': 504, '/clipboard/text/plain': 'Du texte' },
      text: 'Du texte',
      said: ['formattingLost'],
    },
    { name: 'a paste key whose HTML the shell cannot give keeps the event’s text', given: keyPaste, answers: { '/clipboard/types': 504 }, text: 'Premier point', said: ['formattingLost'] },
    {
      name: 'every form read: nothing to say',
      given: shellPaste,
      answers: { '/clipboard/types': types('text/html', 'text/plain'), '/clipboard/text/html': '<p>x</p>', '/clipboard/text/plain': 'x' },
      text: 'x',
      said: [],
    },
  ])('$name', async ({ given, answers, text, said }) => {
    const heard: ClipboardTrouble[] = [];
    const stop = onClipboardTrouble((trouble) => heard.push(trouble));
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const data = await withShellClipboard(given(), [], answering(answers));
      expect({ text: data.getData('text/plain'), heard }).toEqual({ text, heard: said });
    } finally {
      warned.mockRestore();
      stop();
    }
  });

  it('a text field gets the shell’s text alone, or nothing when it cannot be read', async () => {
    const asked: string[] = [];
    const get = async (path: string) => (asked.push(path), path === '/clipboard/types' ? Response.json(['text/html', 'text/plain']) : new Response('Titre collé'));
    expect([await shellText(get), asked]).toEqual(['Titre collé', ['/clipboard/types', '/clipboard/text/plain']]);
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      expect(await shellText(async () => new Response('"no"', { status: 504 }))).toBeNull();
    } finally {
      warned.mockRestore();
    }
  });
});
