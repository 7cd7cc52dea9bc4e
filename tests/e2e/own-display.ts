// Every test file runs on an X display of its own, so files can run side by side: each
// has its own window manager, keyboard focus and clipboard. Xvfb picks a free display
// number and writes it to the pipe given by -displayfd.
import { spawn, type ChildProcess } from 'node:child_process';
import { afterAll } from 'vitest';

const SCREEN = '1920x1080x24';

async function startDisplay(): Promise<{ server: ChildProcess; display: string }> {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    let text = '';
    let errors = '';
    server.stderr!.on('data', (chunk: Buffer) => (errors += chunk.toString()));
    (server.stdio[3] as NodeJS.ReadableStream).on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    server.once('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it named its display: ${errors.trim()}`)));
    server.once('error', reject);
  });
  return { server, display };
}

const { server, display } = await startDisplay();
process.env.DISPLAY = display;
delete process.env.WAYLAND_DISPLAY;
afterAll(() => {
  server.kill('SIGTERM');
});
process.once('exit', () => server.kill('SIGTERM'));
