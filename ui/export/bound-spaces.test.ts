// The e-reader preview binds the spaces the exported files bind: the same cases as the
// core's own table, so the preview breaks its lines where the file lets a reader break.
import { describe, expect, it } from 'vitest';
import type { Run } from '../reading/export-model';
import { bindSpaces, spaceRules, type SpaceRules } from './bound-spaces';
import { boundExcerpt } from './excerpt';

/** Runs, every other one italic, as the core's table makes them. */
const runsOf = (...texts: string[]): Run[] => texts.map((text, i) => (i % 2 ? { text, italic: true } : { text }));
/** Runs' texts with each no-break space shown as "~" and each narrow one as "^", joined by "|". */
const shown = (runs: Run[]) => runs.map((r) => r.text.replaceAll('\u00a0', '~').replaceAll('\u202f', '^')).join('|');

describe('bound spaces', () => {
  it.each<[SpaceRules, string[], string]>([
    ['french', ['« Viens ! » cria-t-il ; elle ne bougea pas : la neige ?'], '«^Viens^!^» cria-t-il^; elle ne bougea pas~: la neige^?'],
    ['french', ['‹ oui › et  ?'], '‹^oui^› et^^?'],
    // Across runs: the space ends one run, its mark begins the next.
    ['french', ['Elle lut « ', 'Le Rouge', ' » puis rit ', '!'], 'Elle lut «^|Le Rouge|^» puis rit^|!'],
    // The dash of a dialogue line, at the start of the paragraph or of one of its lines.
    ['french', ['— Oui, dit-il — enfin.\n– Non.\nIl dit — non'], '—~Oui, dit-il — enfin.\n–~Non.\nIl dit — non'],
    ['french', ['Quoi?! Hé\u00a0! Ah\u202f! 10:30 « »'], 'Quoi?! Hé~! Ah^! 10:30 «^»'],
    ['french', ['Il dit “ wait ” '], 'Il dit “ wait ” '],
    ['english', ['“Wait ” she said, “stop ”'], '“Wait~” she said, “stop~”'],
    ['english', ['He said \'no \' and "yes ", then "why" '], 'He said \'no~\' and "yes~", then "why" '],
    ['english', ['rock ’n’ roll in the ’90s, a "quote" and \'tis'], 'rock ’n’ roll in the ’90s, a "quote" and \'tis'],
    ['english', ['Stop ! « Oui » — Non'], 'Stop ! « Oui » — Non'],
    ['english', ['the end ', '”'], 'the end~|”'],
    ['none', ['Er sagte »Hallo « ! “so ”'], 'Er sagte »Hallo « ! “so ”'],
    // Letters beyond the basic plane count as one each: the bound space stays in its place.
    ['french', ['𝔄 « ', '𝔅 »'], '𝔄 «^|𝔅^»'],
  ])('%s: %j', (rules, texts, bound) => {
    const runs = runsOf(...texts);
    const out = bindSpaces(runs, rules);
    expect(shown(out)).toBe(bound);
    expect(out.map((r) => r.italic)).toEqual(runs.map((r) => r.italic));
  });

  it.each<[string, SpaceRules]>([
    ['fr', 'french'],
    [' fr-CA ', 'french'],
    ['fr_BE', 'french'],
    ['en', 'english'],
    ['EN-gb', 'english'],
    ['', 'english'],
    ['en_US', 'english'],
    ['de', 'none'],
    ['eng', 'none'],
    ['es-419', 'none'],
  ])('the book language %j binds by the %s rules', (language, rules) => {
    expect(spaceRules(language)).toBe(rules);
  });

  it('binds the e-reader excerpt’s paragraphs and leaves its breaks as they are', () => {
    const excerpt = {
      label: 'Chapitre 1',
      title: 'La neige',
      blocks: [
        { runs: [{ text: '« Tu viens ? » demanda-t-elle.' }], flush: true, break: false },
        { runs: [{ text: '* * *' }], flush: true, break: true },
        { runs: [{ text: '— ' }, { text: 'Oui !', italic: true as const }], flush: false, break: false },
      ],
    };
    const bound = boundExcerpt(excerpt, 'fr');
    expect(bound.blocks.map((b) => shown(b.runs))).toEqual(['«^Tu viens^?^» demanda-t-elle.', '* * *', '—~|Oui^!']);
    expect(bound).toMatchObject({ label: 'Chapitre 1', title: 'La neige' });
    expect(shown(boundExcerpt(excerpt, 'de').blocks[0].runs)).toBe('« Tu viens ? » demanda-t-elle.');
  });
});
