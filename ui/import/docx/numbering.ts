// Numbering definitions of a word-processing document and the counters that give
// each list paragraph its label.
import { formatListNumber } from '../read/list-number';
import type { ListLabel } from '../read/paragraph-builder';
import { attr, childrenNamed, firstChild } from '../read/xml';
import { W } from './names';
import { val } from './styles';

interface Level {
  start: number;
  numFmt: string;
  lvlText: string;
  pStyle: string | null;
}

interface Abstract {
  levels: Map<number, Level>;
  numStyleLink: string | null;
  styleLink: string | null;
}

interface Instance {
  abstract: string | null;
  starts: Map<number, number>;
}

function int(text: string | null): number | null {
  if (text === null || !/^\s*-?\d+\s*$/.test(text)) return null;
  return Number.parseInt(text, 10);
}

export class DocxNumbering {
  private readonly abstracts = new Map<string, Abstract>();
  private readonly instances = new Map<string, Instance>();
  private readonly counters = new Map<string, (number | undefined)[]>();

  constructor(root: Element | null) {
    if (!root) return;
    for (const el of childrenNamed(root, W, 'abstractNum')) {
      const id = attr(el, W, 'abstractNumId');
      if (id === null) continue;
      const levels = new Map<number, Level>();
      for (const lvl of childrenNamed(el, W, 'lvl')) {
        const ilvl = int(attr(lvl, W, 'ilvl'));
        if (ilvl === null) continue;
        const start = int(val(firstChild(lvl, W, 'start')));
        levels.set(ilvl, {
          start: start ? start : 1,
          numFmt: val(firstChild(lvl, W, 'numFmt')) ?? 'decimal',
          lvlText: val(firstChild(lvl, W, 'lvlText')) ?? '',
          pStyle: val(firstChild(lvl, W, 'pStyle')),
        });
      }
      this.abstracts.set(id, { levels, numStyleLink: val(firstChild(el, W, 'numStyleLink')), styleLink: val(firstChild(el, W, 'styleLink')) });
    }
    for (const el of childrenNamed(root, W, 'num')) {
      const id = attr(el, W, 'numId');
      if (id === null) continue;
      const starts = new Map<number, number>();
      for (const override of childrenNamed(el, W, 'lvlOverride')) {
        const ilvl = int(attr(override, W, 'ilvl'));
        const start = int(val(firstChild(override, W, 'startOverride')));
        if (ilvl !== null && start !== null) starts.set(ilvl, start);
      }
      this.instances.set(id, { abstract: val(firstChild(el, W, 'abstractNumId')), starts });
    }
  }

  /** The levels of an instance, through a numbering style's link when it has one. */
  levels(numId: string): Map<number, Level> | undefined {
    const instance = this.instances.get(numId);
    const abstract = instance?.abstract != null ? this.abstracts.get(instance.abstract) : undefined;
    if (!abstract) return undefined;
    if (abstract.numStyleLink !== null) {
      for (const other of this.abstracts.values()) {
        if (other.styleLink === abstract.numStyleLink) return other.levels;
      }
    }
    return abstract.levels;
  }

  /** The first level of the instance whose paragraph style is one of `styleIds`. */
  levelForStyles(numId: string, styleIds: string[]): number | undefined {
    const levels = this.levels(numId);
    if (!levels) return undefined;
    for (const [ilvl, level] of levels) if (level.pStyle !== null && styleIds.includes(level.pStyle)) return ilvl;
    return undefined;
  }

  private startOf(numId: string, ilvl: number): number {
    return this.instances.get(numId)?.starts.get(ilvl) ?? this.levels(numId)?.get(ilvl)?.start ?? 1;
  }

  /** The label of the next paragraph of this list at this level; counters move on. */
  label(numId: string, ilvl: number): ListLabel | null {
    const levels = this.levels(numId);
    const level = levels?.get(ilvl);
    if (!levels || !level) return null;
    if (level.numFmt === 'bullet') return { bullet: true, text: level.lvlText.trim() };
    const counters = this.counters.get(numId) ?? [];
    this.counters.set(numId, counters);
    const current = counters[ilvl];
    counters[ilvl] = current === undefined ? this.startOf(numId, ilvl) : current + 1;
    counters.length = ilvl + 1;
    if (level.numFmt === 'none') return { bullet: false, text: '' };
    const text = level.lvlText.replace(/%([1-9])/g, (_, digit: string) => {
      const n = Number(digit) - 1;
      const value = counters[n] ?? this.startOf(numId, n);
      return formatListNumber(value, levels.get(n)?.numFmt ?? 'decimal');
    });
    return { bullet: false, text: text.trim() };
  }
}
