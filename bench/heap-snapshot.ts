// The page's script heap split by kind of object: a heap snapshot taken through
// WebKitGTK's remote inspector (the application started with
// WEBKIT_INSPECTOR_HTTP_SERVER=host:port), after a full collection. The inspector's page
// socket speaks the inspector protocol itself (Heap.gc, Heap.snapshot, Runtime.evaluate);
// a snapshot's nodes are [id, size, class, flags] and its edges [from, to, type, name].
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import { appEnvironment, binary, freePort, privateBusConfig, removeTree, startApp } from '../tests/e2e/harness';
import { sleep } from '../tests/e2e/wait';
import { backToLibrary, typeInManuscript, zipEntry } from '../tests/e2e/books';
import { frameBook } from '../ui/lib/framing';
import { manuscriptDoc } from './manuscript';

export interface HeapKind {
  name: string;
  count: number;
  bytes: number;
}

export interface HeapSplit {
  total: number;
  count: number;
  kinds: HeapKind[];
}

/** A connection to the one page target of an inspector HTTP server; messages through its Target domain when it has one. */
export class Inspector {
  #socket: WebSocket;
  #next = 1;
  #waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  #inner: string | null = null;
  #heap = false;
  #listeners = new Map<string, Set<(params: Record<string, unknown>) => void>>();
  readonly log: string[] = [];

  private constructor(socket: WebSocket) {
    this.#socket = socket;
    socket.on('message', (data) => this.#receive(JSON.parse(String(data))));
  }

  static async connect(url: string): Promise<Inspector> {
    const socket = new WebSocket(url);
    await new Promise<void>((resolve, reject) => {
      socket.once('open', () => resolve());
      socket.once('error', reject);
    });
    return new Inspector(socket);
  }

  #receive(message: { id?: number; method?: string; params?: Record<string, unknown>; result?: unknown; error?: { message: string } }): void {
    if (message.method === 'Target.targetCreated') {
      const info = message.params?.targetInfo as { targetId: string; type: string };
      this.log.push(`target ${info.targetId} ${info.type}`);
      if (info.type === 'page' || info.type === 'frame') this.#inner = info.targetId;
      return;
    }
    if (message.method === 'Target.dispatchMessageFromTarget') {
      this.#receive(JSON.parse(message.params?.message as string));
      return;
    }
    if (message.id !== undefined && this.#waiting.has(message.id)) {
      const w = this.#waiting.get(message.id)!;
      this.#waiting.delete(message.id);
      if (message.error) w.reject(new Error(message.error.message));
      else w.resolve(message.result);
      return;
    }
    if (message.method) {
      const listeners = this.#listeners.get(message.method);
      if (listeners) for (const l of listeners) l(message.params ?? {});
      else this.log.push(message.method);
    }
  }

  /** Calls `listener` with each event of `method` (e.g. Timeline.eventRecorded) until the returned function is called. */
  on(method: string, listener: (params: Record<string, unknown>) => void): () => void {
    let set = this.#listeners.get(method);
    if (!set) this.#listeners.set(method, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  async call<T>(method: string, params: Record<string, unknown> = {}, timeout = 120_000): Promise<T> {
    const id = this.#next++;
    const inner = JSON.stringify({ id, method, params });
    const outer = this.#inner ? JSON.stringify({ id: this.#next++, method: 'Target.sendMessageToTarget', params: { targetId: this.#inner, message: inner } }) : inner;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${method}: no answer in ${timeout} ms`)), timeout);
      this.#waiting.set(id, {
        resolve: (v) => (clearTimeout(timer), resolve(v as T)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      this.#socket.send(outer);
    });
  }

  /** The value of a script expression in the page; with `awaitPromise`, the value its promise settles to. */
  async evaluate<T>(expression: string, awaitPromise = false, timeout = 120_000): Promise<T> {
    type Answer = { result: { value?: T; description?: string; objectId?: string }; wasThrown?: boolean };
    let r = await this.call<Answer>('Runtime.evaluate', { expression, returnByValue: !awaitPromise });
    if (awaitPromise && !r.wasThrown && r.result.objectId) r = await this.call<Answer>('Runtime.awaitPromise', { promiseObjectId: r.result.objectId, returnByValue: true }, timeout);
    if (r.wasThrown) throw new Error(`${expression}: ${r.result.description}`);
    return r.result.value as T;
  }

  /** The page's socket of an inspector HTTP server. */
  static async ofPage(origin: string): Promise<Inspector> {
    const inspector = await Inspector.connect(await pageSocket(origin));
    await inspector.settle();
    return inspector;
  }

  /** A collection, then a snapshot of the heap, split by class. */
  async split(): Promise<{ split: HeapSplit; raw: string }> {
    if (!this.#heap) await this.call('Heap.enable');
    this.#heap = true;
    await this.call('Heap.gc');
    const { snapshotData } = await this.call<{ snapshotData: string }>('Heap.snapshot');
    return { split: splitSnapshot(snapshotData), raw: snapshotData };
  }

  /** Waits for the page's own target to be announced (servers that multiplex through Target). */
  async settle(ms = 1000): Promise<void> {
    await new Promise((r) => setTimeout(r, ms));
  }

  close(): void {
    this.#socket.close();
  }
}

/** The inspector's page target's socket address, read from the HTTP server's listing. */
async function pageSocket(origin: string): Promise<string> {
  const listing = await (await fetch(origin)).text();
  const path = /'\/socket\/(\d+)\/(\d+)\/WebPage'/.exec(listing);
  if (!path) throw new Error(`no page target at ${origin}`);
  return `${origin.replace(/^http/, 'ws')}/socket/${path[1]}/${path[2]}/WebPage`;
}

/** The snapshot's nodes by class name (JSC snapshot: id, size, class index, flags per node). */
export function splitSnapshot(text: string): HeapSplit {
  const snap = JSON.parse(text) as { nodes: number[]; nodeClassNames: string[] };
  const byClass = new Map<number, HeapKind>();
  let total = 0;
  let count = 0;
  for (let i = 0; i < snap.nodes.length; i += 4) {
    const size = snap.nodes[i + 1];
    const cls = snap.nodes[i + 2];
    let k = byClass.get(cls);
    if (!k) byClass.set(cls, (k = { name: snap.nodeClassNames[cls], count: 0, bytes: 0 }));
    k.count++;
    k.bytes += size;
    total += size;
    count++;
  }
  return { total, count, kinds: [...byClass.values()].sort((a, b) => b.bytes - a.bytes) };
}

/**
 * The objects of at least `min` bytes, each with a path that holds it (the first named
 * edge at each step up, class.edge), largest first: what keeps a big map or buffer alive.
 */
export function largestHeld(text: string, min = 256 * 1024, depth = 7): string[] {
  const snap = JSON.parse(text) as { nodes: number[]; nodeClassNames: string[]; edges: number[]; edgeTypes: string[]; edgeNames: string[] };
  const { nodes, nodeClassNames: names, edges, edgeTypes, edgeNames } = snap;
  const at = new Map<number, number>();
  for (let i = 0; i < nodes.length; i += 4) at.set(nodes[i], i);
  const cls = (id: number) => names[nodes[at.get(id)! + 2]];
  const into = new Map<number, { from: number; name: string; named: boolean }[]>();
  for (let j = 0; j < edges.length; j += 4) {
    const [from, to, type, data] = [edges[j], edges[j + 1], edgeTypes[edges[j + 2]], edges[j + 3]];
    const named = type === 'Property' || type === 'Variable';
    let list = into.get(to);
    if (!list) into.set(to, (list = []));
    list.push({ from, name: named ? edgeNames[data] : String(data), named });
  }
  const out: { size: number; line: string }[] = [];
  for (let i = 0; i < nodes.length; i += 4) {
    if (nodes[i + 1] < min) continue;
    const steps: string[] = [];
    const seen = new Set([nodes[i]]);
    let cur = nodes[i];
    for (let d = 0; d < depth; d++) {
      const up = (into.get(cur) ?? []).filter((e) => !seen.has(e.from)).sort((a, b) => Number(b.named) - Number(a.named))[0];
      if (!up) break;
      steps.push(`${cls(up.from)}.${up.name}`);
      seen.add(up.from);
      cur = up.from;
    }
    out.push({ size: nodes[i + 1], line: `${(nodes[i + 1] / 1e6).toFixed(2)} MB ${names[nodes[i + 2]]} <- ${steps.join(' <- ')}` });
  }
  return out.sort((a, b) => b.size - a.size).map((o) => o.line);
}

export const describeHeap = (s: HeapSplit, top = 15) =>
  `${(s.total / 1e6).toFixed(1)} MB in ${s.count} objects; ` +
  s.kinds.slice(0, top).map((k) => `${k.name} ${(k.bytes / 1e6).toFixed(1)} MB/${k.count}`).join(', ');

/**
 * The application started without WebDriver (its session does not start beside the
 * inspector's HTTP server), with its own HOME (a fresh `.run` in it) and session bus and
 * `extra` in its environment; answers the page's inspector once the library is mounted,
 * and the stop, which ends the application.
 */
export async function startInspected(home: string, extra: Record<string, string> = {}): Promise<{ inspector: Inspector; stop: () => Promise<void> }> {
  removeTree(join(home, '.run'));
  mkdirSync(join(home, '.run'), { recursive: true, mode: 0o700 });
  const port = await freePort();
  const env = appEnvironment(home, join(home, '.run'), { ...extra, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });
  const app = spawn('dbus-run-session', [`--config-file=${privateBusConfig()}`, '--', binary], { env, stdio: 'ignore', detached: true });
  let inspector: Inspector | undefined;
  const stop = async () => {
    inspector?.close();
    try {
      process.kill(-app.pid!, 'SIGTERM');
    } catch {
      // Ended already.
    }
    await sleep(1000);
  };
  const within = async (what: string, check: () => Promise<boolean>) => {
    const end = Date.now() + 30_000;
    while (!(await check().catch(() => false))) {
      if (Date.now() > end) throw new Error(`${what}: not after 30 s`);
      await sleep(100);
    }
  };
  try {
    await within('the inspector', async () => (inspector = await Inspector.ofPage(`http://127.0.0.1:${port}`).catch(() => undefined)) !== undefined);
    await within('the library mounted', async () => (await inspector!.evaluate('window.__velnorMounted === true')) === true);
  } catch (failure) {
    await stop();
    throw failure;
  }
  return { inspector: inspector!, stop };
}

/** Checks `check` every 100 ms until it answers true; throws after `ms`. */
export async function until(check: () => Promise<boolean>, ms: number, what: string): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what}: not after ${ms} ms`);
    await sleep(100);
  }
}

/** Clicks the book's title (the first click may only select its row) until the manuscript is editable. */
export async function openBookThrough(evaluate: (expression: string) => Promise<unknown>, bookId: string): Promise<void> {
  const title = `document.querySelector('.row[data-id="${bookId}"] .title')`;
  const editable = `!!document.querySelector('.manuscript [data-kelto-root][contenteditable="true"] [data-block-id]')`;
  await until(async () => (await evaluate(`!!${title}`)) === true, 30_000, 'the book in the library');
  await evaluate(`${title}.click()`);
  await sleep(500);
  await evaluate(`${title}?.click()`);
  await until(async () => (await evaluate(editable)) === true, 60_000, 'an editable manuscript');
}

/**
 * A HOME holding the 12,750-block manuscript as `bookId`, opened once through WebDriver
 * and a word typed, so that its save wrote the saved index the next openings take.
 */
export async function homeWithIndexedBook(bookId: string): Promise<string> {
  const doc = manuscriptDoc();
  const map = doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  doc.commit();
  const setup = await startApp();
  const manifest = { format: 1, schema: 3, id: bookId, title: 'Le Long Hiver', words: 250_000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' };
  await setup.invoke('book_create', frameBook(manifest, doc.export({ mode: 'snapshot' })));
  await setup.stop({ keepHome: true });
  const first = await startApp({ home: setup.home });
  await openBookThrough((s) => first.script(`return ${s}`), bookId);
  await typeInManuscript(first, 'Oui ');
  await backToLibrary(first);
  const file = join(first.libraryFolder, 'Le Long Hiver.velnor');
  await until(async () => existsSync(file) && zipEntry(file, 'index/manuscript.json') !== null, 60_000, 'the saved index');
  await first.stop({ keepHome: true });
  return setup.home;
}

/** Types `text` at the end of the manuscript's last drawn block, as the editor takes typing (an insertText input). */
export async function typeThrough(evaluate: (expression: string) => Promise<unknown>, text: string): Promise<void> {
  await evaluate(`(() => {
    const root = document.querySelector('.manuscript [data-kelto-root]');
    const blocks = root.querySelectorAll('[data-block-id]');
    root.focus();
    const range = document.createRange();
    range.selectNodeContents(blocks[blocks.length - 1]);
    range.collapse(false);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return document.execCommand('insertText', false, ${JSON.stringify(text)});
  })()`);
}
