import { describe, expect, it } from 'vitest';
import { checkArguments } from './arguments';
import { mcpTools } from './tools';
import { ToolError } from './tool-result';

const schemaOf = (name: string) => mcpTools.find((tool) => tool.name === name)!.inputSchema;

function failure(name: string, args: unknown): string | null {
  try {
    checkArguments(schemaOf(name), args);
    return null;
  } catch (e) {
    expect(e).toBeInstanceOf(ToolError);
    return (e as Error).message;
  }
}

describe('the arguments of a call', () => {
  it.each<[string, string, unknown, string | null]>([
    ['an array', 'list_books', [], 'The arguments must be an object.'],
    ['null', 'list_books', null, 'The arguments must be an object.'],
    ['a text', 'get_outline', 'b1', 'The arguments must be an object.'],
    ['nothing for a tool without arguments', 'list_books', {}, null],
    ['an argument a tool does not take', 'list_books', { book: 'b1' }, 'Unknown argument "book".'],
    ['a required argument missing', 'read_place', { book: 'b1' }, 'Missing argument "place".'],
    ['the required ones checked before any other', 'read_place', { extra: 1, book: 'b1' }, 'Missing argument "place".'],
    ['the first wrong one in the order given', 'search', { query: 3, book: 'b1', offset: -1 }, 'Invalid argument "query": expected a string.'],
    ['a fractional integer', 'read_place', { book: 'b1', place: 'p', from: 1.5 }, 'Invalid argument "from": expected an integer.'],
    ['an integer written as text', 'search', { book: 'b1', query: 'mer', offset: '20' }, 'Invalid argument "offset": expected an integer.'],
    ['a boolean written as text', 'search', { book: 'b1', query: 'mer', wholeWord: 'true' }, 'Invalid argument "wholeWord": expected a boolean.'],
    ['a number below the minimum', 'read_place', { book: 'b1', place: 'p', from: -1 }, 'Invalid argument "from": must be at least 0.'],
    ['a whole-valued float is an integer', 'read_place', { book: 'b1', place: 'p', from: 2.0 }, null],
    ['every optional argument given', 'search', { book: 'b1', query: 'mer', wholeWord: true, offset: 40 }, null],
    ['an unknown one after good ones', 'get_stats', { book: 'b1', days: 3 }, 'Unknown argument "days".'],
    // Only what the assistant sent counts, never what an object inherits.
    ['a required argument only inherited', 'read_place', Object.assign(Object.create({ place: 'p' }), { book: 'b1' }), 'Missing argument "place".'],
    ['a __proto__ key sent as JSON', 'read_place', JSON.parse('{"book":"b1","__proto__":{"place":"p"}}'), 'Missing argument "place".'],
    ['a __proto__ key beside every required one', 'read_place', JSON.parse('{"book":"b1","place":"p","__proto__":{}}'), 'Unknown argument "__proto__".'],
  ])('%s', (_case, tool, args, expected) => {
    expect(failure(tool, args)).toBe(expected);
  });
});
