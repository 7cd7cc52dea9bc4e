// Reads CHANGELOG.md, the one list of Velnor's releases, and writes what each place
// needs from it: the AppStream releases, the Debian changelog, a release's notes and
// its date. A changelog whose newest release is not the version being built is refused,
// so no package goes out without its notes.
//   node tools/changelog.mjs metainfo <changelog> <version> <template> <out>
//   node tools/changelog.mjs debian <changelog> <version> <maintainer>
//   node tools/changelog.mjs notes <changelog> <version>
//   node tools/changelog.mjs date <changelog> <version>
import { readFileSync, writeFileSync } from 'node:fs';

const fail = (why) => {
  process.stderr.write(`changelog: ${why}\n`);
  process.exit(1);
};

/** The releases, newest first: { version, date, notes: string[] }. */
function readReleases(file) {
  const releases = [];
  let item = null;
  readFileSync(file, 'utf8')
    .split(/\r?\n/)
    .forEach((line, index) => {
      const where = `${file}:${index + 1}`;
      const heading = /^## (\S+) \((\d{4}-\d{2}-\d{2})\)\s*$/.exec(line);
      if (heading) {
        const [, version, date] = heading;
        if (Number.isNaN(Date.parse(`${date}T00:00:00Z`))) fail(`${where}: ${date} is no date`);
        if (releases.some((r) => r.version === version)) fail(`${where}: ${version} is given twice`);
        const newer = releases.at(-1);
        if (newer && newer.date < date) fail(`${where}: ${version} is dated after ${newer.version}, above it`);
        releases.push({ version, date, notes: [] });
        item = null;
        return;
      }
      if (line.startsWith('## ')) fail(`${where}: a release heading is "## <version> (<year-month-day>)"`);
      const release = releases.at(-1);
      if (!release) return; // the introduction
      if (line.startsWith('- ')) {
        item = line.slice(2).trim();
        release.notes.push(item);
      } else if (line.startsWith('  ') && item !== null && line.trim()) {
        release.notes[release.notes.length - 1] += ` ${line.trim()}`;
      } else if (line.trim()) {
        fail(`${where}: a note is an item beginning with "- "`);
      } else {
        item = null;
      }
    });
  for (const r of releases) if (r.notes.length === 0) fail(`${file}: ${r.version} has no notes`);
  return releases;
}

function releasesFor(file, version) {
  const releases = readReleases(file);
  if (releases[0]?.version !== version) {
    fail(`${file} begins with ${releases[0]?.version ?? 'no release'}, not with ${version}, the version being built`);
  }
  return releases;
}

const xml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function metainfo(releases) {
  const out = ['  <releases>'];
  for (const r of releases) {
    out.push(`    <release version="${xml(r.version)}" date="${r.date}">`, '      <description>', '        <ul>');
    for (const note of r.notes) out.push(`          <li>${xml(note)}</li>`);
    out.push('        </ul>', '      </description>', '    </release>');
  }
  out.push('  </releases>');
  return out.join('\n');
}

/** `text` in lines of at most `width` characters, each after `first` or `rest`. */
function wrap(text, width, first, rest) {
  const lines = [];
  let line = first;
  for (const word of text.split(/\s+/)) {
    const lead = line === first || line === rest;
    if (!lead && line.length + 1 + word.length > width) {
      lines.push(line);
      line = rest;
    }
    line += line === first || line === rest ? word : ` ${word}`;
  }
  lines.push(line);
  return lines.join('\n');
}

function debian(releases, maintainer) {
  const days = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  return releases
    .map((r) => {
      const d = new Date(`${r.date}T00:00:00Z`);
      const when = `${days[d.getUTCDay()]}, ${String(d.getUTCDate()).padStart(2, '0')} ${months[d.getUTCMonth()]} ${d.getUTCFullYear()} 00:00:00 +0000`;
      const notes = r.notes.map((n) => wrap(n, 79, '  * ', '    ')).join('\n');
      return `velnor (${r.version}) unstable; urgency=medium\n\n${notes}\n\n -- ${maintainer}  ${when}\n`;
    })
    .join('\n');
}

const [command, file, version, ...rest] = process.argv.slice(2);
if (!command || !file || !version) fail('usage: changelog.mjs metainfo|debian|notes|date <changelog> <version> ...');
const releases = releasesFor(file, version);
if (command === 'metainfo') {
  const [template, out] = rest;
  const text = readFileSync(template, 'utf8');
  if (!text.includes('@RELEASES@')) fail(`${template} has no @RELEASES@ to fill`);
  writeFileSync(out, text.replace(/^[ \t]*@RELEASES@[ \t]*$/m, metainfo(releases)));
} else if (command === 'debian') {
  if (!rest[0]) fail('the Debian changelog needs the maintainer');
  process.stdout.write(debian(releases, rest[0]));
} else if (command === 'notes') {
  process.stdout.write(releases[0].notes.map((n) => `- ${n}`).join('\n'));
} else if (command === 'date') {
  process.stdout.write(releases[0].date);
} else {
  fail(`no command ${command}`);
}
