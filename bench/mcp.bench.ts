// The assistant connection of the real application under the current display, driven by
// the official client: tool calls through `velnor --mcp` and over HTTP keep-alive, what
// 1,000 bridge calls leave behind in the application, and the bridge's own start.
// Prints the figures; asserts nothing about speed.
//   xvfb-run -a npx vitest run --config bench/vitest.config.ts bench/mcp.bench.ts
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { test } from 'vitest';
import { startApp, type VelnorApp } from '../tests/e2e/harness';
import type { McpInfo } from '../tests/e2e/mcp-responder';

const calls = Number(process.env.VELNOR_BENCH_CALLS ?? 1000);

function percentile(xs: number[], p: number): number {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}
const ms = (x: number) => `${x.toFixed(2)} ms`;

// The same round trip without the page: the core answers a ping itself.
async function timedPings(client: Client, count: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await client.ping();
    times.push(performance.now() - start);
  }
  return times;
}

async function timedCalls(client: Client, count: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await client.callTool({ name: 'list_books', arguments: {} });
    times.push(performance.now() - start);
  }
  return times;
}

// Lets connections that just ended close on the application's side before counting.
const settle = () => new Promise((r) => setTimeout(r, 500));

function report(what: string, times: number[]) {
  console.log(
    `${what}: p50 ${ms(percentile(times, 50))}, p90 ${ms(percentile(times, 90))}, p99 ${ms(percentile(times, 99))} over ${times.length} calls`,
  );
}

const fdList = (pid: number) =>
  readdirSync(`/proc/${pid}/fd`).map((fd) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      return '?';
    }
  });
const rssKiB = (pid: number) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]);

function bridge(app: VelnorApp, info: McpInfo, name: string) {
  const client = new Client({ name, version: '1.0.0' });
  const transport = new StdioClientTransport({
    command: info.command[0],
    args: [info.command[1]],
    env: { HOME: app.home, PATH: process.env.PATH ?? '/usr/bin:/bin' },
    stderr: 'pipe',
  });
  return { client, transport };
}

test('tool calls through the bridge and over HTTP', async () => {
  const app = await startApp();
  try {
    const info = await app.invoke<McpInfo>('mcp_start');

    const viaBridge = bridge(app, info, 'bench bridge');
    await viaBridge.client.connect(viaBridge.transport);
    await timedCalls(viaBridge.client, 100); // warm: the page's code and the core's first allocations
    await settle();
    const before = { fds: fdList(app.pid), rss: rssKiB(app.pid) };
    report('tools/call through velnor --mcp', await timedCalls(viaBridge.client, calls));
    await settle();
    const after = { fds: fdList(app.pid), rss: rssKiB(app.pid) };
    const sockets = (list: string[]) => list.filter((f) => f.startsWith('socket:')).length;
    // WebKit opens its memory monitor's files (/proc/meminfo, cgroup limits) once, after
    // a while: they are listed apart from the connections' sockets.
    const opened = after.fds.filter((f) => !before.fds.includes(f));
    console.log(
      `application after ${calls} bridge calls: sockets ${sockets(before.fds)} -> ${sockets(after.fds)}, ` +
        `fds ${before.fds.length} -> ${after.fds.length}${opened.length ? ` (newly open: ${opened.join(' ')})` : ''}, ` +
        `RSS ${(before.rss / 1024).toFixed(1)} -> ${(after.rss / 1024).toFixed(1)} MiB (${after.rss - before.rss >= 0 ? '+' : ''}${after.rss - before.rss} KiB)`,
    );
    report('ping through velnor --mcp (no page)', await timedPings(viaBridge.client, calls));
    await viaBridge.client.close();

    const http = new Client({ name: 'bench http', version: '1.0.0' });
    await http.connect(
      new StreamableHTTPClientTransport(new URL(info.url), {
        requestInit: { headers: { Authorization: `Bearer ${info.token}` } },
      }),
    );
    await timedCalls(http, 100);
    report('tools/call over HTTP keep-alive', await timedCalls(http, calls));
    report('ping over HTTP keep-alive (no page)', await timedPings(http, calls));
    await http.close();
  } finally {
    await app.stop();
  }
});

/** From the bridge's spawn to its first line of output, answering one ping. */
function firstAnswer(args: string[], env: Record<string, string>, input: string): Promise<number> {
  return new Promise((ok, fail) => {
    const start = performance.now();
    const child = spawn(args[0], args.slice(1), { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let timed = false;
    child.stdout.on('data', () => {
      if (timed) return;
      timed = true;
      ok(performance.now() - start);
      child.stdin.end();
    });
    child.on('error', fail);
    child.on('exit', () => {
      if (!timed) ok(performance.now() - start); // no output expected: the time to exit
    });
    child.stdin.write(input);
    if (!input) child.stdin.end();
  });
}

test('bridge start to first answer', async () => {
  const app = await startApp();
  try {
    const info = await app.invoke<McpInfo>('mcp_start');
    const env = { HOME: app.home, PATH: process.env.PATH ?? '/usr/bin:/bin' };
    const ping = '{"jsonrpc":"2.0","id":1,"method":"ping"}\n';
    const runs = 20;
    const online: number[] = [];
    const bare: number[] = [];
    for (let i = 0; i < runs; i++) online.push(await firstAnswer(info.command, env, ping));
    for (let i = 0; i < runs; i++) bare.push(await firstAnswer(info.command, env, ''));
    console.log(`bridge spawn to its first answer (ping, app running): median ${ms(percentile(online, 50))} over ${runs} runs`);
    console.log(`bridge spawn to exit on empty input (loading alone): median ${ms(percentile(bare, 50))}`);
  } finally {
    await app.stop();
  }
});
