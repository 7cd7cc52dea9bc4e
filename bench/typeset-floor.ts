// The floor a preview is measured against: the Typst compiler the executable carries,
// fresh in a process of its own, laying out a whole book to PDF, then poppler's
// pdftoppm drawing its first page at the preview's 720 pixels across. The compiler runs
// in the typesetting helper exactly as the core starts it (the same helper source,
// native module on descriptor 3, template and fonts), taken from the build's list of
// embedded files so the two never differ.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { binary } from '../tests/e2e/harness';

export interface Floor {
  /** The helper's start: Node.js, the module, the template and fonts (ms). */
  start: number;
  /** The whole book's first layout and its PDF (ms). */
  layout: number;
  /** pdftoppm of page 1 (ms). */
  firstPage: number;
  pages: number;
}

/** The files embedded for the layout, in the executable's order: template, helper, module, fonts. */
function embedded(): string[] {
  const listing = readFileSync(join(dirname(binary), 'export-assets', 'embedded_export_assets.S'), 'utf8');
  return [...listing.matchAll(/\.incbin "([^"]+)"/g)].map((m) => m[1]);
}

function frame(bytes: Buffer): Buffer {
  const head = Buffer.alloc(4);
  head.writeUInt32LE(bytes.length);
  return Buffer.concat([head, bytes]);
}

/** One fresh helper laying out `bookJson` once; the times of each step. */
export async function typesetFloor(bookJson: string): Promise<Floor> {
  const [template, script, engine, ...fonts] = embedded();
  const engineFd = openSync(engine, 'r');
  const started = performance.now();
  const child = spawn('node', ['--expose-gc', '--input-type=module', '-e', readFileSync(script, 'utf8')], {
    stdio: ['pipe', 'pipe', 'inherit', engineFd],
  });
  closeSync(engineFd);
  let input = Buffer.alloc(0);
  const frames: Buffer[] = [];
  const waiting: ((frame: Buffer) => void)[] = [];
  child.stdout!.on('data', (chunk: Buffer) => {
    input = Buffer.concat([input, chunk]);
    while (input.length >= 4 && input.length >= 4 + input.readUInt32LE(0)) {
      const f = input.subarray(4, 4 + input.readUInt32LE(0));
      input = input.subarray(4 + f.length);
      const wake = waiting.shift();
      if (wake) wake(f);
      else frames.push(f);
    }
  });
  const next = () => new Promise<Buffer>((resolve) => (frames.length ? resolve(frames.shift()!) : waiting.push(resolve)));
  const send = (header: object, parts: Buffer[]) => {
    child.stdin!.write(frame(Buffer.from(JSON.stringify(header))));
    for (const part of parts) child.stdin!.write(frame(part));
  };
  const dir = mkdtempSync(join(tmpdir(), 'velnor-floor-'));
  try {
    send({ op: 'init', fonts: fonts.length }, [readFileSync(template), ...fonts.map((f) => readFileSync(f))]);
    const ready = JSON.parse((await next()).toString());
    if (!ready.ok) throw new Error(`the helper did not start: ${ready.errors}`);
    const asked = performance.now();
    send({ op: 'layout' }, [Buffer.from(bookJson)]);
    const head = JSON.parse((await next()).toString());
    if (!head.ok) throw new Error(`the layout failed: ${head.errors}`);
    const pdf = await next();
    const laid = performance.now();
    const file = join(dir, 'book.pdf');
    writeFileSync(file, pdf);
    const drawing = performance.now();
    const drawn = spawnSync('pdftoppm', ['-f', '1', '-l', '1', '-scale-to-x', '720', '-scale-to-y', '-1', '-gray', '-png', file, join(dir, 'page')]);
    const done = performance.now();
    if (drawn.status !== 0) throw new Error(`pdftoppm failed: ${drawn.stderr}`);
    return { start: asked - started, layout: laid - asked, firstPage: done - drawing, pages: head.pages };
  } finally {
    child.kill();
    rmSync(dir, { recursive: true, force: true });
  }
}
