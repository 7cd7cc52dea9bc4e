// What the page was handed: installed by tests and benchmarks, it records every request
// the core forwards. The application's own assistant service answers them.
import type { VelnorApp } from './harness';

export interface McpInfo {
  url: string;
  port: number;
  token: string;
  command: string[];
}

/** Records every forwarded request in the page, in `window.__velnorMcpSeen`. */
export async function recordRequests(app: VelnorApp): Promise<void> {
  await app.driver.executeAsyncScript(
    `const done = arguments[0];
     window.__velnorMcpSeen = [];
     window.__VELNOR__.listen('mcp://request', (e) => window.__velnorMcpSeen.push(e.payload)).then(() => done(null));`,
  );
}

/** The page's activity log of the assistant connection, oldest first. */
export const assistantLog = (app: VelnorApp) =>
  app.script<{ at: string; client: string; tool: string; text: string }[]>(`return JSON.parse(localStorage.getItem('velnor.mcp.log') || '[]')`);
