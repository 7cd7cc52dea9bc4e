// What the assistant's settings views read of the application root: the assistant
// connection, the language its log's times are written in, and the books it may be
// given the right to read.
import type { BookEntry } from '../lib/core';
import type { I18n } from '../lib/i18n/i18n.svelte';
import type { McpService } from './service.svelte';

export interface AssistantSectionApp {
  readonly mcp: McpService;
  readonly i18n: Pick<I18n, 'locale'>;
  readonly library: { readonly books: readonly BookEntry[] };
}
