// The typesetting helper: hosts the Typst compiler for the core, which starts it on the
// first layout and keeps it. Both travel inside the executable: the core runs this
// source with `node --expose-gc --input-type=module -e` and hands over the compiler's
// native module as file descriptor 3, so the helper is always the executable's own
// version and nothing is installed. It speaks length-prefixed frames on stdin and
// stdout (an unsigned 32-bit little-endian length, then the bytes) and logs only on
// stderr.
//
// Core to helper: a header frame holding JSON, then as many byte frames as it announces.
//   {"op":"init","fonts":n}  then the template, then n font files (once, first)
//   {"op":"layout"}           then book.json
// Helper to core: {"ok":true} once ready after init, {"ok":true,"pages":n} then the PDF
// after each layout, or {"ok":false,"errors":[...]} (why it cannot start, or the error
// diagnostics' messages in the compiler's order).
// One layout at a time; the helper ends when its input ends.

const ENGINE = '/proc/self/fd/3';
const OLDEST_NODE = 18;

// A virtual workspace: nothing outside the two mapped files can be read.
const ROOT = '/velnor-typeset-world';
const MAIN = `${ROOT}/main.typ`;
const DATA = `${ROOT}/book.json`;
const ERROR_SEVERITY = 1;

let compiler = null;
let expected = null; // { header, parts: [] } while a message's frames arrive

function send(header, payload) {
  const json = Buffer.from(JSON.stringify(header), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(json.length, 0);
  const out = [head, json];
  if (payload) {
    const len = Buffer.alloc(4);
    len.writeUInt32LE(payload.length, 0);
    out.push(len, payload);
  }
  process.stdout.write(Buffer.concat(out));
}

function messagesOf(error) {
  const diagnostics = error?.shortDiagnostics ?? [];
  const errors = diagnostics.filter((d) => d.severity === ERROR_SEVERITY || d.severity === 'error');
  return errors.map((d) => String(d.message));
}

// The compiler's class from the native module handed over by the core.
function loadEngine() {
  const major = Number(process.versions.node.split('.')[0]);
  if (major < OLDEST_NODE) {
    throw new Error(`Node.js ${process.versions.node} is too old for PDF export and previews (${OLDEST_NODE} or later is needed)`);
  }
  const binding = { exports: {} };
  try {
    process.dlopen(binding, ENGINE);
  } catch (e) {
    throw new Error(`Node.js ${process.versions.node} cannot load the typesetting engine: ${e?.message ?? e}`);
  }
  return binding.exports.NodeCompiler;
}

function init(header, parts) {
  const [template, ...fonts] = parts;
  try {
    const NodeCompiler = loadEngine();
    compiler = NodeCompiler.create({ workspace: ROOT, fontArgs: [{ fontBlobs: fonts }] });
    compiler.addSource(MAIN, template.toString('utf8'));
  } catch (e) {
    send({ ok: false, errors: [String(e?.message ?? e)] });
    return;
  }
  send({ ok: true });
}

// The compiler's documents are native memory that the script heap does not count, so
// they would wait long for a collection: one runs after each layout, once the answer
// is on its way (the natives are freed in the turn after it).
function collect() {
  setImmediate(() => globalThis.gc?.());
}

function layout(parts) {
  if (!compiler) {
    send({ ok: false, errors: ['the helper was not given its template and fonts'] });
    return;
  }
  compiler.mapShadow(DATA, parts[0]);
  let answer;
  try {
    const result = compiler.compile({ mainFilePath: MAIN });
    const doc = result.result;
    if (result.hasError() || !doc) {
      const messages = messagesOf(result.takeError());
      answer = [{ ok: false, errors: messages.length ? messages : ['the layout failed'] }];
    } else {
      try {
        answer = [{ ok: true, pages: doc.numOfPages }, compiler.pdf(doc)];
      } catch (e) {
        answer = [{ ok: false, errors: [String(e?.message ?? e)] }];
      }
    }
  } catch (e) {
    answer = [{ ok: false, errors: [String(e?.message ?? e)] }];
  } finally {
    compiler.evictCache(3);
  }
  send(...answer);
  collect();
}

function handle(header, parts) {
  if (header.op === 'init') init(header, parts);
  else if (header.op === 'layout') layout(parts);
  else process.stderr.write(`typeset: unknown request ${header.op}\n`);
}

function partsOf(header) {
  if (header.op === 'init') return 1 + Number(header.fonts ?? 0);
  if (header.op === 'layout') return 1;
  return 0;
}

// Input chunks are gathered until a whole frame is there, so a large frame (the fonts,
// a long book) is copied once rather than once per chunk.
let chunks = [];
let have = 0;

function take(n) {
  const whole = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, have);
  const out = Buffer.from(whole.subarray(0, n));
  const rest = whole.subarray(n);
  chunks = rest.length ? [rest] : [];
  have = rest.length;
  return out;
}

function peekLength() {
  if (chunks[0].length < 4) {
    chunks = [Buffer.concat(chunks, have)];
  }
  return chunks[0].readUInt32LE(0);
}

function pump() {
  while (have >= 4) {
    const len = peekLength();
    if (have < 4 + len) return;
    const frame = take(4 + len).subarray(4);
    if (!expected) {
      const header = JSON.parse(frame.toString('utf8'));
      expected = { header, parts: [], count: partsOf(header) };
    } else {
      expected.parts.push(frame);
    }
    if (expected.parts.length === expected.count) {
      const { header, parts } = expected;
      expected = null;
      handle(header, parts);
    }
  }
}

process.stdin.on('data', (chunk) => {
  chunks.push(chunk);
  have += chunk.length;
  pump();
});
process.stdin.on('end', () => process.exit(0));
process.stdout.on('error', () => process.exit(0));
