// The desktop's clipboard at a paste, as the shell reads it. The web view hands the page
// a cleaned HTML (a word processor's list styles dropped), and nothing for a picture or
// for text offered under the X names only: the shell serves what the other program
// wrote under /clipboard/, for a moment after a paste key. The page's own forms stay
// first where they are its own (the editor's interchange); the shell's HTML replaces
// the cleaned one; its text and picture fill what the page lacks. When another program
// holds the clipboard the shell reads it all (see `shell-paste.ts`). Whatever could not
// be read is said to the writer's views through `onClipboardTrouble`.

import { messageOf, report } from './report';
import { shellServesPaste } from './paste-keys';

/** What a paste offers, copied out of the paste event (whose data empties once it is over). */
export interface PastedData {
  readonly types: readonly string[];
  getData(type: string): string;
  readonly files: readonly File[];
  /** The web view's HTML was left unread for the shell's (see `paste-keys.ts`). */
  readonly htmlLeft?: true;
  /** Every form is the shell's to read: the web view read nothing (see `shell-paste.ts`). */
  readonly fromShell?: true;
}

/** What a paste could not read, for the writer: nothing at all (its owner silent, or the shell failing), or its formatting. */
export type ClipboardTrouble = 'unanswered' | 'unread' | 'formattingLost';

const troubleListeners = new Set<(trouble: ClipboardTrouble) => void>();

/** Listens for what pastes could not read; answers the way to stop. */
export function onClipboardTrouble(listener: (trouble: ClipboardTrouble) => void): () => void {
  troubleListeners.add(listener);
  return () => troubleListeners.delete(listener);
}

export function tellClipboardTrouble(trouble: ClipboardTrouble): void {
  for (const listener of [...troubleListeners]) listener(trouble);
}

/** The shell's answer when the program that holds the clipboard did not answer in time. */
const UNANSWERED = 504;

const shellData = new WeakSet<object>();

/** Marks a paste's (empty) data as the shell's: every form is read from the shell. */
export function markShellData<T extends object>(data: T): T {
  shellData.add(data);
  return data;
}

/** The source the paste event offers, a `DataTransfer` or a stand-in. */
export interface PasteSource {
  readonly types: readonly string[] | ArrayLike<string>;
  getData(type: string): string;
  readonly files?: ArrayLike<File> | null;
}

/**
 * Copies a paste's data at once; plain text is read even when the web view lists no type
 * for it. After a paste key the HTML is left to the shell, unless the paste carries one of
 * `ownTypes` (a copy made in this page, whose HTML the web view hands over as it is).
 */
export function copyPaste(source: PasteSource, ownTypes: readonly string[] = [], fromShell: () => boolean = shellServesPaste): PastedData {
  if (shellData.has(source)) return { ...pasted(new Map(), []), fromShell: true };
  const types = Array.from(source.types);
  const leave = types.includes('text/html') && !ownTypes.some((type) => types.includes(type)) && fromShell();
  const values = new Map<string, string>();
  for (const type of types) {
    if (type === 'Files' || (leave && type === 'text/html')) continue;
    values.set(type, source.getData(type));
  }
  if (!values.has('text/plain')) {
    const text = source.getData('text/plain');
    if (text) values.set('text/plain', text);
  }
  return pasted(values, Array.from(source.files ?? []), leave);
}

function pasted(values: Map<string, string>, files: File[], htmlLeft = false): PastedData {
  const data = { types: [...values.keys(), ...(files.length ? ['Files'] : [])], getData: (type: string) => values.get(type) ?? '', files };
  return htmlLeft ? { ...data, htmlLeft: true } : data;
}

/** Whether a paste holds anything to insert. */
function holdsSomething(data: PastedData): boolean {
  return data.files.length > 0 || data.types.some((type) => type !== 'Files' && data.getData(type) !== '');
}

/**
 * The paste as it is, said in the error log when its HTML was left to a shell that did not
 * give it, and to the writer when it then holds nothing (or lost its formatting).
 */
function withoutShell(given: PastedData, why: string, unanswered: boolean): PastedData {
  if (given.htmlLeft) report('clipboard', `the clipboard's HTML could not be read (${why}): the paste takes its plain text`);
  if (given.htmlLeft || given.fromShell) tellClipboardTrouble(holdsSomething(given) ? 'formattingLost' : unanswered ? 'unanswered' : 'unread');
  return given;
}

const pictureNames: Record<string, string> = { 'image/png': 'image.png', 'image/jpeg': 'image.jpg' };
const everyForm = ['text/html', 'text/plain', ...Object.keys(pictureNames)];

export type Fetcher = (path: string) => Promise<Response>;
const shellFetch: Fetcher = (path) => fetch(path, { cache: 'no-store' });

/**
 * The paste with the shell's forms: `given` as it is when it carries one of `ownTypes`
 * (a copy made in this page), or when the shell cannot be read; else with the clipboard's
 * own HTML, and its text and picture where the page has none (of `forms` only).
 */
export async function withShellClipboard(given: PastedData, ownTypes: readonly string[] = [], get: Fetcher = shellFetch, forms: readonly string[] = everyForm): Promise<PastedData> {
  if (ownTypes.some((type) => given.types.includes(type))) return given;
  let offered: string[];
  try {
    const answer = await get('/clipboard/types');
    if (!answer.ok) return withoutShell(given, `the shell answered ${answer.status}`, answer.status === UNANSWERED);
    offered = (await answer.json()) as string[];
  } catch (failure) {
    return withoutShell(given, messageOf(failure), false);
  }
  // The forms offered that could not be read, and whether their program did not answer.
  const unread: string[] = [];
  let unanswered = false;
  const read = async (type: string): Promise<Response | null> => {
    if (!offered.includes(type) || !forms.includes(type)) return null;
    try {
      const answer = await get(`/clipboard/${type}`);
      if (answer.ok) return answer;
      if (answer.status === UNANSWERED) unanswered = true;
    } catch {
      // said below with the other forms not read
    }
    unread.push(type);
    return null;
  };
  const values = new Map(given.types.filter((t) => t !== 'Files').map((t) => [t, given.getData(t)] as const));
  const html = await read('text/html');
  if (html) values.set('text/html', await html.text());
  else if (given.htmlLeft && !unread.includes('text/html')) report('clipboard', `the clipboard's HTML could not be read (the shell gave none): the paste takes its plain text`);
  if (!values.get('text/plain')) {
    const text = await read('text/plain');
    if (text) values.set('text/plain', await text.text());
  }
  const files = [...given.files];
  for (const type of Object.keys(pictureNames)) {
    if (files.length) break;
    const picture = await read(type);
    if (picture) files.push(new File([await picture.arrayBuffer()], pictureNames[type], { type }));
  }
  const data = pasted(values, files);
  if (unread.length) {
    report('clipboard', `the clipboard's ${unread.join(', ')} could not be read${unanswered ? ' (its program did not answer)' : ''}`);
    if (!holdsSomething(data)) tellClipboardTrouble(unanswered ? 'unanswered' : 'unread');
    else if (unread.includes('text/html')) tellClipboardTrouble('formattingLost');
  }
  return data;
}

/** The clipboard's plain text as the shell reads it, for a text field; null, said to the writer, when it cannot be read. */
export async function shellText(get: Fetcher = shellFetch): Promise<string | null> {
  const data = await withShellClipboard({ ...pasted(new Map(), []), fromShell: true }, [], get, ['text/plain']);
  return data.getData('text/plain') || null;
}
