// An assistant on the same computer reaches the real application: through `velnor --mcp`
// started in the application's HOME, and over HTTP with the token. The server is started
// by command here; the page's own service answers with the tools open to every assistant
// (what the tools read is checked in the assistant's own test).
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { describe, expect, it } from 'vitest';
import { binary, type VelnorApp, startApp } from './harness';
import { assistantLog, recordRequests, type McpInfo } from './mcp-responder';
import { until } from './wait';

const CLOSED = 'Velnor is closed, or its AI assistant is switched off: open Velnor and turn it on in Settings.';

function bridgeTo(app: VelnorApp, info: McpInfo): StdioClientTransport {
  return new StdioClientTransport({
    command: info.command[0],
    args: [info.command[1]],
    env: { HOME: app.home, PATH: process.env.PATH ?? '/usr/bin:/bin' },
    stderr: 'pipe',
  });
}

const texts = (result: unknown) => (result as { content: { type: string; text: string }[] }).content;

describe('the assistant connection of the running application', () => {
  it('serves an assistant through the bridge and over HTTP, across a new token, a stop and a start', async () => {
    const app = await startApp();
    const bridge = new Client({ name: 'e2e bridge', version: '1.0.0' });
    try {
      await recordRequests(app);
      expect(await app.invoke('mcp_info')).toBeNull();
      const info = await app.invoke<McpInfo>('mcp_start');
      expect(info.command).toEqual([realpathSync(binary), '--mcp']);
      expect(info.url).toBe(`http://127.0.0.1:${info.port}/mcp`);
      expect(JSON.parse(readFileSync(join(app.dataFolder, 'mcp.json'), 'utf8'))).toEqual({ port: info.port, token: info.token });

      // Through the bridge, as an assistant that speaks only stdio starts it.
      await app.recordEvent('mcp://client');
      await bridge.connect(bridgeTo(app, info));
      expect(bridge.getServerVersion()).toEqual({ name: 'Velnor', version: '0.3.3' });
      expect(await app.waitForEvent('mcp://client')).toEqual({ client: 'e2e bridge' });
      expect((await bridge.listTools()).tools.map((t) => t.name)).toEqual(['list_books', 'get_outline']);
      expect(texts(await bridge.callTool({ name: 'list_books', arguments: {} }))).toEqual([{ type: 'text', text: '[]' }]);
      expect((await assistantLog(app)).at(-1)).toMatchObject({ client: 'e2e bridge', tool: 'list_books' });

      // A new token: the bridge reads mcp.json again for every message.
      const renewed = await app.invoke<McpInfo>('mcp_regenerate_token');
      expect(renewed.port).toBe(info.port);
      expect(renewed.token).not.toBe(info.token);
      expect(texts(await bridge.callTool({ name: 'list_books', arguments: {} }))[0].text).toBe('[]');

      // Over HTTP with the token.
      const http = new Client({ name: 'e2e http', version: '1.0.0' });
      await http.connect(
        new StreamableHTTPClientTransport(new URL(renewed.url), {
          requestInit: { headers: { Authorization: `Bearer ${renewed.token}` } },
        }),
      );
      expect((await http.listTools()).tools.map((t) => t.name)).toEqual(['list_books', 'get_outline']);
      expect(texts(await http.callTool({ name: 'echo', arguments: { text: 'web' } }))).toEqual([{ type: 'text', text: 'Unknown tool: echo' }]);
      expect((await assistantLog(app)).at(-1)).toMatchObject({ client: 'e2e http', tool: 'echo' });
      await http.close();
      const listen = await fetch(renewed.url, { headers: { Authorization: `Bearer ${renewed.token}`, Accept: 'text/event-stream' } });
      expect(listen.status).toBe(405);
      expect(listen.headers.get('allow')).toBe('POST');
      const stale = await fetch(renewed.url, {
        method: 'POST',
        headers: { Authorization: `Bearer ${info.token}`, 'Content-Type': 'application/json', Accept: 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
      });
      expect(stale.status).toBe(401);
      expect(stale.headers.get('www-authenticate')).toBe('Bearer');
      expect(await stale.text()).toBe(
        '{"error":{"code":-32000,"message":"Unauthorized: a valid token is required"},"id":null,"jsonrpc":"2.0"}',
      );

      // Switched off: the bridge answers by itself, and says why.
      expect(await app.invoke('mcp_stop')).toBeNull();
      expect(existsSync(join(app.dataFolder, 'mcp.json'))).toBe(false);
      const off = await bridge.callTool({ name: 'list_books', arguments: {} });
      expect(off.isError).toBe(true);
      expect(texts(off)).toEqual([{ type: 'text', text: CLOSED }]);
      await expect(bridge.listTools()).rejects.toThrow(CLOSED);

      // On again, with the same token: the same bridge lists again.
      const again = await app.invoke<McpInfo>('mcp_start');
      expect(again.token).toBe(renewed.token);
      expect((await bridge.listTools()).tools.map((t) => t.name)).toEqual(['list_books', 'get_outline']);

      // What the page was handed: ids from 1 in each run, the client's name, the arguments.
      const seen = await until('what the page was handed', async () => {
        const all = await app.script<Record<string, unknown>[]>('return window.__velnorMcpSeen');
        return all?.at(-1)?.client === 'unknown' ? all : undefined;
      });
      expect(seen[0]).toEqual({ id: 1, kind: 'list', client: 'e2e bridge' });
      expect(seen[1]).toEqual({ id: 2, kind: 'call', name: 'list_books', arguments: {}, client: 'e2e bridge' });
      expect(seen.at(-1)).toEqual({ id: 1, kind: 'list', client: 'unknown' }); // a new run knows no client yet
    } finally {
      await bridge.close().catch(() => {});
      await app.stop();
    }
  });
});
