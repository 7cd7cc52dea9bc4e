// List and outline numbering of an OpenDocument text, with the counters that give
// each list paragraph and numbered heading its label.
import { formatListNumber } from '../read/list-number';
import type { ListLabel } from '../read/paragraph-builder';
import { allElements, attr } from '../read/xml';
import { STYLE, TEXT } from './names';

interface Level {
  kind: 'number' | 'bullet' | 'image';
  format: string;
  prefix: string;
  suffix: string;
  start: number;
  display: number;
  char: string;
}

type Levels = Map<number, Level>;
type Counters = (number | undefined)[];

const formats: Record<string, string> = { '1': 'decimal', a: 'lowerLetter', A: 'upperLetter', i: 'lowerRoman', I: 'upperRoman', '01': 'decimalZero' };

function positive(text: string | null): number {
  const n = Number.parseInt(text ?? '', 10);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

function levelOf(el: Element): Level {
  const kind = el.localName === 'list-level-style-bullet' ? 'bullet' : el.localName === 'list-level-style-image' ? 'image' : 'number';
  return {
    kind,
    format: attr(el, STYLE, 'num-format') ?? '',
    prefix: attr(el, STYLE, 'num-prefix') ?? '',
    suffix: attr(el, STYLE, 'num-suffix') ?? '',
    start: positive(attr(el, TEXT, 'start-value')),
    display: positive(attr(el, TEXT, 'display-levels')),
    char: attr(el, TEXT, 'bullet-char') ?? '',
  };
}

/** The label of level `n` (from 1) as the counters stand; they move on. */
export function odtNumberLabel(levels: Levels, counters: Counters, n: number, start?: number): ListLabel | null {
  const level = levels.get(n);
  if (!level || level.kind === 'image') return null;
  if (level.kind === 'bullet') return { bullet: true, text: level.char.trim() };
  const current = counters[n];
  counters[n] = start ?? (current === undefined ? level.start : current + 1);
  counters.length = n + 1;
  let numbers = '';
  if (level.format) {
    const parts: string[] = [];
    for (let i = Math.max(1, n - level.display + 1); i <= n; i++) {
      const at = levels.get(i);
      const value = counters[i] ?? at?.start ?? 1;
      parts.push(formatListNumber(value, formats[at?.format || level.format] ?? 'decimal'));
    }
    numbers = parts.join('.');
  }
  return { bullet: false, text: (level.prefix + numbers + level.suffix).trim() };
}

export class OdtNumbering {
  private readonly lists = new Map<string, Levels>();
  private readonly listCounters = new Map<string, Counters>();
  private readonly outline: Levels = new Map();
  private readonly outlineCounters: Counters = [];

  add(doc: Document | null): void {
    if (!doc) return;
    for (const style of allElements(doc, TEXT, 'list-style')) {
      const levels: Levels = new Map();
      for (let el = style.firstElementChild; el; el = el.nextElementSibling) {
        if (el.namespaceURI !== TEXT || !el.localName.startsWith('list-level-style-')) continue;
        levels.set(positive(attr(el, TEXT, 'level')), levelOf(el));
      }
      this.lists.set(attr(style, STYLE, 'name') ?? '', levels);
    }
    for (const style of allElements(doc, TEXT, 'outline-style')) {
      for (const el of allElements(style, TEXT, 'outline-level-style')) {
        this.outline.set(positive(attr(el, TEXT, 'level')), { ...levelOf(el), kind: 'number' });
      }
    }
  }

  restart(style: string): void {
    this.listCounters.set(style, []);
  }

  listLabel(style: string, level: number, start?: number): ListLabel | null {
    const levels = this.lists.get(style);
    if (!levels) return null;
    const counters = this.listCounters.get(style) ?? [];
    this.listCounters.set(style, counters);
    return odtNumberLabel(levels, counters, level, start);
  }

  outlineLabel(level: number, start?: number): ListLabel | null {
    return odtNumberLabel(this.outline, this.outlineCounters, level, start);
  }
}
