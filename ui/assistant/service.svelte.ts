// The page's side of the assistant connection, held by the application root as `mcp`:
// the writer's settings (on or off, rights, visible books), the running server's
// description, the assistant that last connected, the answers to every request the
// core forwards, and the activity log. Every forwarded request is answered with
// `mcp_respond`, whatever happens while answering it.

import { coreApi, readStored, writeStored, type BookEntry, type McpInfo, type McpRequestEvent } from '../lib/core';
import { t } from '../lib/i18n/lookup';
import { loadPart } from '../lib/parts';
import { messageOf, report } from '../lib/report';
import type { ReadingApp } from '../reading/readable-book';
import { isAssistantRight, type AssistantRight, type Rights } from './rights';
import { isolatedName, plainName } from './shown-name';
import { logKey, logLimit, readLog, readSettings, settingsKey, settingsText, type LogEntry } from './stored';
import type { ToolResult } from './tool-result';
import type { McpTool, ToolHost } from './tools';

type AssistantTools = typeof import('./tools') & typeof import('./arguments') & typeof import('./tool-result') & typeof import('../reading/readable-book');

/** The tools and the reading of books, loaded with an assistant's first request. */
const assistantTools = (): Promise<AssistantTools> =>
  loadPart('assistant tools', async () => {
    const [tools, args, results, reading] = await Promise.all([import('./tools'), import('./arguments'), import('./tool-result'), import('../reading/readable-book')]);
    return { ...tools, ...args, ...results, ...reading };
  });

/** What the assistant reads when answering failed for a reason of Velnor's own. */
export const genericFailure = 'Velnor could not answer this request.';
const genericAnswer: ToolResult = { content: [{ type: 'text', text: genericFailure }], isError: true };

/** What the service needs of the application root. */
export interface AssistantApp extends ReadingApp {
  readonly library: ReadingApp['library'] & { readonly books: readonly BookEntry[] };
  readonly features: { on(id: string): boolean };
}

export interface ConnectedClient {
  name: string;
  /** ISO 8601 UTC time of the notice. */
  at: string;
}

export interface ToolList {
  tools: { name: string; description: string; inputSchema: McpTool['inputSchema'] }[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export class McpService implements ToolHost {
  readonly app: AssistantApp;
  enabled = $state(false);
  rights = $state<Rights>(readSettings(null).rights);
  books = $state<string[]>([]);
  /** Oldest first. */
  log = $state<LogEntry[]>([]);
  info = $state<McpInfo | null>(null);
  client = $state<ConnectedClient | null>(null);
  /** The core's message when the server could not start while on; null otherwise. */
  failure = $state<string | null>(null);
  #stops: (() => void)[] = [];
  // Each switch of the connection; an answer of an earlier one no longer applies.
  #turn = 0;

  constructor(app: AssistantApp) {
    this.app = app;
  }

  /**
   * Loads the stored settings and log, listens to the core's requests and notices,
   * then starts the server when the writer left it on. A server that cannot start
   * leaves the connection on without a description, and the views still mount.
   */
  async start(): Promise<void> {
    const settings = readSettings(readStored(settingsKey, '{}'));
    this.enabled = settings.enabled;
    this.rights = settings.rights;
    this.books = settings.books;
    this.log = readLog(readStored(logKey, '[]'));
    this.#stops.push(
      coreApi.onMcpRequest((request) => void this.handle(request)),
      coreApi.onMcpClient((notice) => this.#noteClient(notice)),
    );
    if (!this.enabled) return;
    try {
      await this.#startServer();
    } catch (failure) {
      report('mcp', `the assistant server did not start: ${messageOf(failure)}`);
    }
  }

  /** Ends the subscriptions (the server itself stops with the application). */
  stop(): void {
    for (const stop of this.#stops.splice(0)) stop();
  }

  async setEnabled(on: boolean): Promise<void> {
    this.enabled = on;
    this.#store();
    if (on) {
      await this.#startServer();
      return;
    }
    const turn = ++this.#turn;
    this.failure = null;
    this.client = null;
    await coreApi.mcpStop();
    if (turn !== this.#turn) return;
    this.info = null;
    this.client = null;
  }

  setRight(right: AssistantRight, on: boolean): void {
    if (!isAssistantRight(right)) return;
    this.rights[right] = on;
    this.#store();
  }

  setBookVisible(id: string, visible: boolean): void {
    const shown = this.books.includes(id);
    if (visible && !shown) this.books = [...this.books, id];
    else if (!visible && shown) this.books = this.books.filter((b) => b !== id);
    else return;
    this.#store();
  }

  async regenerateToken(): Promise<void> {
    const info = await coreApi.mcpRegenerateToken();
    this.info = info;
  }

  clearLog(): void {
    this.log = [];
    writeStored(logKey, '[]');
  }

  /** The library's books the writer made visible, in library order, that can be read. */
  visibleEntries(): BookEntry[] {
    const chosen = new Set(this.books);
    return this.app.library.books.filter((entry) => chosen.has(entry.id) && !entry.missing && !entry.tooNew);
  }

  /** Answers one forwarded request, and always hands an answer back to the core. */
  async handle(request: McpRequestEvent): Promise<void> {
    let result: ToolList | ToolResult;
    try {
      result = await this.#answer(request);
    } catch (failure) {
      console.error('mcp:', failure);
      result = genericAnswer;
    }
    try {
      await coreApi.mcpRespond(request.id, result);
    } catch (failure) {
      report('mcp', `the answer to request ${String(request.id)} could not be handed back: ${messageOf(failure)}`);
    }
  }

  async #answer(request: McpRequestEvent): Promise<ToolList | ToolResult> {
    const work: AssistantTools = await assistantTools();
    const { availableTools, ownArgument, ToolError, toolResult, toolTexts, withReadableBook } = work;
    if (request.kind === 'list') {
      return { tools: availableTools(this.rights).map(({ name, description, inputSchema }) => ({ name, description, inputSchema })) };
    }
    if (request.kind !== 'call') throw new Error(`a request of an unknown kind: ${String(request.kind)}`);
    const client = typeof request.client === 'string' ? request.client : 'unknown';
    const name = typeof request.name === 'string' ? request.name : request.name == null ? '' : String(request.name);
    const args: unknown = request.arguments ?? {};
    const tool = availableTools(this.rights).find((candidate) => candidate.name === name);
    if (!tool) {
      this.#append(client, name, t.mcp.log.unknownTool(isolatedName(name)));
      return toolResult(toolTexts.unknownTool(name), true);
    }
    // The book comes before the arguments: a missing or mistyped `book` is no such book.
    const book = ownArgument(args, 'book');
    const entry = tool.needsBook ? this.visibleEntries().find((e) => e.id === book) : null;
    if (tool.needsBook && !entry) {
      this.#append(client, name, t.mcp.log.noBook);
      return toolResult(toolTexts.noBook, true);
    }
    try {
      work.checkArguments(tool.inputSchema, args);
      // The tool reads the arguments that were checked: the own ones, on a plain object.
      const checked: Record<string, unknown> = Object.fromEntries(Object.entries(args));
      const answer = entry
        ? await withReadableBook(this.app, entry, (book) => ({ text: tool.run(book, checked, this), line: tool.log(book, checked) }))
        : { text: tool.run(null, checked, this), line: tool.log(null, checked) };
      this.#append(client, name, answer.line);
      return toolResult(answer.text);
    } catch (failure) {
      if (!(failure instanceof ToolError)) throw failure;
      this.#append(client, name, t.mcp.log.failed);
      return toolResult(failure.message, true);
    }
  }

  async #startServer(): Promise<void> {
    const turn = ++this.#turn;
    this.failure = null;
    try {
      const info = await coreApi.mcpStart();
      if (turn === this.#turn) this.info = info;
    } catch (failure) {
      if (turn === this.#turn) {
        this.info = null;
        this.failure = messageOf(failure);
      }
      throw failure;
    }
  }

  #noteClient(notice: unknown): void {
    const given = isObject(notice) && typeof notice.client === 'string' ? plainName(notice.client) : '';
    this.client = { name: given === '' ? 'unknown' : given, at: new Date().toISOString() };
  }

  #append(client: string, tool: string, text: string): void {
    const entry: LogEntry = { at: new Date().toISOString(), client, tool, text };
    this.log = [...this.log, entry].slice(-logLimit);
    writeStored(logKey, JSON.stringify(this.log));
  }

  #store(): void {
    writeStored(settingsKey, settingsText({ enabled: this.enabled, rights: this.rights, books: this.books }));
  }
}
