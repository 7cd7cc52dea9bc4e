// The parts of a word-processing package and the relationships between them.
import { allElements, attr, parseXmlPart } from '../read/xml';
import { RELS } from './names';

function folderOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

/** Joins a relative target to a folder: "." and empty segments dropped, ".." removing one. */
export function resolveTarget(folder: string, target: string): string {
  const segments: string[] = [];
  const all = target.startsWith('/') ? target.slice(1).split('/') : [...folder.split('/'), ...target.split('/')];
  for (const segment of all) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') segments.pop();
    else segments.push(segment);
  }
  return segments.join('/');
}

export class DocxPackage {
  constructor(private readonly parts: Record<string, string>) {}

  text(path: string): string | undefined {
    return Object.prototype.hasOwnProperty.call(this.parts, path) ? this.parts[path] : undefined;
  }

  /** The path of the first internal relation of `path` whose type ends with `suffix`. */
  related(path: string, suffix: string): string | undefined {
    const folder = folderOf(path);
    const file = path.slice(folder.length ? folder.length + 1 : 0);
    const relsPath = path === '' ? '_rels/.rels' : `${folder ? folder + '/' : ''}_rels/${file}.rels`;
    const rels = this.text(relsPath);
    if (rels === undefined) return undefined;
    const doc = parseXmlPart(rels, relsPath);
    for (const rel of allElements(doc, RELS, 'Relationship')) {
      if (attr(rel, null, 'TargetMode') === 'External') continue;
      if (!(attr(rel, null, 'Type') ?? '').endsWith(suffix)) continue;
      const target = attr(rel, null, 'Target') ?? '';
      return target.startsWith('/') ? resolveTarget('', target) : resolveTarget(folder, target);
    }
    return undefined;
  }
}
