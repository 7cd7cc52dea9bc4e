// What the connection card shows and copies: the shortened token, and the two
// configuration snippets an assistant's settings take (one starts the bridge, one
// speaks HTTP), both JSON with two-space indentation.

import type { McpInfo } from '../lib/core';

/** The first and last four characters of a long token; "…" alone for a short one. */
export function shortToken(token: string): string {
  return token.length > 8 ? `${token.slice(0, 4)}…${token.slice(-4)}` : '…';
}

/** For assistants that start a command: the bridge's executable and its arguments. */
export function configurationText(info: McpInfo): string {
  const [command, ...args] = info.command;
  return JSON.stringify({ mcpServers: { velnor: { command, args } } }, null, 2);
}

/** For assistants that speak HTTP: the address and the bearer token. */
export function addressText(info: McpInfo): string {
  return JSON.stringify(
    { mcpServers: { velnor: { type: 'http', url: info.url, headers: { Authorization: `Bearer ${info.token}` } } } },
    null,
    2,
  );
}
