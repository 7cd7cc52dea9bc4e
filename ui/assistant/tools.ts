// The five read-only tools an assistant is offered, in the order `tools/list` gives
// them: their names, rights, descriptions and input schemas exactly as sent, the body
// that answers and the line each answer leaves in the activity log.

import type { BookEntry } from '../lib/core';
import { t } from '../lib/i18n/lookup';
import type { ReadableBook } from '../reading/readable-book';
import type { InputSchema, PropertySchema } from './arguments';
import { bookOutline, bookStats, listBooks, type OpenBookWords } from './book-answers';
import { findPlace, placeLabel } from './places';
import { readPlace } from './read-place';
import type { AssistantRight } from './rights';
import { search } from './search';
import { jsonText } from './tool-result';

export const toolPreamble =
  'Velnor is a novel-writing app. The writer chooses which books and which kinds of access you have; anything not shown to you is not available.';

/** What a tool reads of the service that runs it. */
export interface ToolHost {
  visibleEntries(): BookEntry[];
  readonly app: {
    readonly library: { readonly open: OpenBookWords | null };
    readonly features: { on(id: string): boolean };
  };
}

export type ToolArguments = Record<string, unknown>;

export interface McpTool {
  name: string;
  right: AssistantRight | null;
  description: string;
  inputSchema: InputSchema;
  needsBook: boolean;
  /** The answer text; a `ToolError` for what the assistant should be told. */
  run(book: ReadableBook | null, args: ToolArguments, host: ToolHost): string;
  /** The activity log's line for the answer, in the interface language. */
  log(book: ReadableBook | null, args: ToolArguments): string;
}

const bookArgument: PropertySchema = { type: 'string', description: 'The id of a book, as given by list_books.' };

const bookOnly: InputSchema = {
  type: 'object',
  properties: { book: bookArgument },
  required: ['book'],
  additionalProperties: false,
};

const describe = (text: string) => `${toolPreamble} ${text}`;

// A tool that needs a book is only run with one: the service finds it first.
const the = (book: ReadableBook | null): ReadableBook => book!;

export const mcpTools: readonly McpTool[] = [
  {
    name: 'list_books',
    right: null,
    description: describe(
      'Lists the books the writer made visible: id, title, word count, lastSaved (when Velnor last saved the book: opening it, moving the caret or changing its look also saves, so it is not the last time the text changed).',
    ),
    inputSchema: { type: 'object', properties: {}, additionalProperties: false },
    needsBook: false,
    run: (_book, _args, host) => jsonText(listBooks(host.visibleEntries(), host.app.library.open)),
    log: () => t.mcp.log.listBooks,
  },
  {
    name: 'get_outline',
    right: 'outline',
    description: describe(
      'The plan of a book: its parts, chapters, scenes and other places in reading order, each with an id, type, number, title, word count and goal in words (null when the writer set none); the book\'s own goal comes with it. The goals are left out entirely when the writer turned them off.',
    ),
    inputSchema: bookOnly,
    needsBook: true,
    run: (book, _args, host) => jsonText(bookOutline(the(book), host.app.features.on('goals'))),
    log: (book) => t.mcp.log.outline(the(book).title),
  },
  {
    name: 'read_place',
    right: 'text',
    description: describe(
      'The text of one place (a chapter, a scene, a part with everything in it) as Markdown, with its heading (the type\'s label, then the title when it adds something). Dialogue paragraphs start with a dash. At most about 8000 words per call; when there is more, the answer ends with the paragraph index to pass as "from" to continue. An empty place answers "[This place is empty.]"; a "from" past the end is an error that gives the valid range.',
    ),
    inputSchema: {
      type: 'object',
      properties: {
        book: bookArgument,
        place: { type: 'string', description: 'The id of a place, as given by get_outline.' },
        from: {
          type: 'integer',
          minimum: 0,
          description:
            'Index of the paragraph to start from (0 by default), to continue a long place or to go to a passage found by search. Index 0 is the place\'s heading when it has one (a chapter does, an untitled scene does not); each scene break ("* * *") counts as an item too.',
        },
      },
      required: ['book', 'place'],
      additionalProperties: false,
    },
    needsBook: true,
    run: (book, args) => readPlace(the(book), args.place as string, (args.from as number | undefined) ?? 0),
    log: (book, args) => {
      const place = findPlace(the(book), args.place as string);
      return t.mcp.log.read(place ? placeLabel(place, the(book).regionTypes) : the(book).title);
    },
  },
  {
    name: 'search',
    right: 'search',
    description: describe(
      'Looks for words in a book\'s text and in its places\' titles. Matching ignores case, accents, typographic quotes (’ “ ” « »), … versus ..., non-breaking spaces and a leading dialogue dash in the query. It is a substring match unless wholeWord is true. Returns one passage per paragraph holding the query, in reading order, 20 per page: placeId and path of the place (for example "Part I › Chapter 1 › Scene 1"), paragraph (the index to pass to read_place as "from", same indexing), occurrences in that paragraph, and a snippet cut on word boundaries (a dialogue paragraph shows its dash; kind "title" marks a match in a heading, whose paragraph is the heading\'s index). "matches" counts every occurrence, "paragraphs" every passage; when more remain, "next" says which offset to ask for.',
    ),
    inputSchema: {
      type: 'object',
      properties: {
        book: bookArgument,
        query: { type: 'string', description: 'The text to look for (at least 2 characters).' },
        wholeWord: {
          type: 'boolean',
          description: 'Match whole words only, so "les" does not find "Elles" (false by default).',
        },
        offset: {
          type: 'integer',
          minimum: 0,
          description: 'How many passages to skip, to get the next page of 20 (0 by default).',
        },
      },
      required: ['book', 'query'],
      additionalProperties: false,
    },
    needsBook: true,
    run: (book, args) =>
      jsonText(search(the(book), args.query as string, (args.wholeWord as boolean | undefined) ?? false, (args.offset as number | undefined) ?? 0)),
    log: (book, args) => t.mcp.log.search(args.query as string, the(book).title),
  },
  {
    name: 'get_stats',
    right: 'stats',
    description: describe(
      'The writer\'s days of writing on a book, from this writer\'s own writing journals only: writingDays (how many days they wrote), firstDay, and wordsPerDay (words typed on each day of writing, by day). A writing day turns at 04:00 local time, in the writer\'s timeZone (a night session belongs to the day before). Only words the writer typed count: pasted text, text removed, undo and redo, and text merged from another copy do not. It is not the net change of the book, and days from before Velnor kept journals are whole-day totals.',
    ),
    inputSchema: bookOnly,
    needsBook: true,
    run: (book) => jsonText(bookStats(the(book))),
    log: (book) => t.mcp.log.stats(the(book).title),
  },
];

/** The tools the rights make available, in table order; a refused tool does not exist. */
export function availableTools(rights: Readonly<Record<AssistantRight, boolean>>): McpTool[] {
  return mcpTools.filter((tool) => tool.right === null || rights[tool.right] === true);
}
