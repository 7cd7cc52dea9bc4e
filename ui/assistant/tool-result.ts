// The answers of the tools in the MCP content shape, and the fixed texts an
// assistant reads when a tool cannot answer. Every answer is one text item.

import { ToolError } from '../reading/export-model';

export { ToolError };

export const toolTexts = {
  unknownTool: (name: string) => `Unknown tool: ${name}`,
  noBook: 'No such book.',
  noPlace: 'No such place in this book. Call get_outline to see the places and their ids.',
  emptyPlace: '[This place is empty.]',
  noQuery: 'The query is too short (at least 2 characters).',
} as const;

export interface ToolResult {
  content: [{ type: 'text'; text: string }];
  isError?: true;
}

/** One text item; an error also carries `isError`. */
export function toolResult(text: string, isError = false): ToolResult {
  return isError ? { content: [{ type: 'text', text }], isError: true } : { content: [{ type: 'text', text }] };
}

/** The structured answers: JSON with two-space indentation. */
export function jsonText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}
