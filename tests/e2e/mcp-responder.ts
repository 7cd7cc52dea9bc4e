// A stand-in for the page's assistant service, installed by tests and benchmarks: it
// lists one tool, `echo`, and answers every forwarded request with mcp_respond.
import type { VelnorApp } from './harness';

export interface McpInfo {
  url: string;
  port: number;
  token: string;
  command: [string, string];
}

/** Answers every forwarded request from inside the page, as the assistant service will. */
export async function installResponder(app: VelnorApp): Promise<void> {
  await app.driver.executeAsyncScript(
    `const done = arguments[0];
     window.__velnorMcpSeen = [];
     window.__VELNOR__.listen('mcp://request', (e) => {
       const r = e.payload;
       window.__velnorMcpSeen.push(r);
       const result = r.kind === 'list'
         ? { tools: [{ name: 'echo', description: 'Says back its text.',
                       inputSchema: { type: 'object', properties: { text: { type: 'string' } } } }] }
         : r.name === 'echo'
           ? { content: [{ type: 'text', text: 'echo: ' + ((r.arguments || {}).text || '') + ' for ' + r.client }] }
           : { content: [{ type: 'text', text: 'no tool ' + r.name }], isError: true };
       window.__VELNOR__.invoke('mcp_respond', { id: r.id, result });
     }).then(() => done(null));`,
  );
}

