// The analysis passes on hand-written read manuscripts, each describe a group of passes.
import { describe, expect, test } from 'vitest';
import { analyse, decisions, manuscript, outline, prose, type P } from './testing';
import { languageScores } from './passes/early';
import { buildUnits, markNotes } from './units';
import { englishStopWords, frenchStopWords } from './vocabulary';

const chapterText = prose(320);

describe('clean-up and measure (passes 1 to 5)', () => {
  test('a mark on nearly all the text is removed everywhere, at 90 per cent it stays', () => {
    const share = (italic: number, plain: number) => analyse([{ runs: [{ text: 'a'.repeat(italic), italic: true }, { text: 'b'.repeat(plain) }] }, { runs: [{ text: 'c'.repeat(50), italic: true }] }]);
    const most = share(900, 50);
    expect(most.removed).toEqual([{ kind: 'whole-italic', count: 2, samples: [] }]);
    expect(JSON.stringify(most.content)).not.toContain('italic');
    expect(share(850, 100).removed).toEqual([]);
  });

  test('a closing mark as the last line goes, unless the writer forced it', () => {
    expect(analyse([prose(20), 'FIN.']).removed).toEqual([{ kind: 'endMarker', count: 1, samples: ['FIN.'] }]);
    expect(outline(analyse([prose(20), 'The End'], { overrides: { 1: 'body' } }))).toEqual(['p', 'p']);
  });

  test('notes go into the text with the marks of the language, or out', () => {
    const noted = (lang: 'fr' | 'en') => [{ runs: [{ text: prose(30, lang) }, { text: '', note: 'La note.' }, { text: ' Suite.' }] }] as P[];
    const fr = analyse(noted('fr'));
    expect(fr.content[0]).toEqual({ type: 'paragraph', runs: [{ text: `${prose(30)} [Note : La note.] Suite.` }] });
    expect((analyse(noted('en')).content[0] as { runs: { text: string }[] }).runs[0].text).toContain(' [Note: La note.] Suite.');
    const out = analyse(noted('fr'), { notesInText: false });
    expect((out.content[0] as { runs: { text: string }[] }).runs[0].text).toBe(`${prose(30)} Suite.`);
    expect(out.removed).toEqual([{ kind: 'notes', count: 1, samples: ['La note.'] }]);
  });

  test('an empty manuscript gives empty content and zero statistics in French', () => {
    const empty = analyse([]);
    expect(empty).toMatchObject({ content: [], decisions: [], removed: [], meta: { language: 'fr' } });
    expect(empty.stats).toMatchObject({ units: 0, words: 0, language: 'fr' });
  });

  test('language and statistics', () => {
    const stats = analyse(['The house was silent and the wind was in the trees.', '« Bonjour »', '— Oui, dit-il.']).stats;
    expect(stats).toMatchObject({ units: 3, bodyUnits: 3, language: 'en', guillemetShare: 1 / 3, dashShare: 1 / 3 });
    expect(analyse(['Chapitre 1', 'The house.']).stats.language).toBe('fr');
  });

  test('the stop words are counted as a search for runs of letters finds them, whatever the letters', () => {
    // Each line's words as `/\p{L}+/gu` finds them in its lower-cased text.
    const byExpression = (lines: string[]) => {
      const scores = { fr: 0, en: 0 };
      for (const line of lines)
        for (const word of line.toLowerCase().match(/\p{L}+/gu) ?? []) {
          if (frenchStopWords.has(word)) scores.fr++;
          if (englishStopWords.has(word)) scores.en++;
        }
      return scores;
    };
    const lines = [
      "L'homme qu'il vit était là, et elle ne dit rien.",
      'THE END OF THE DAY, AND SHE SAID IT WAS HIS.',
      // A decomposed accent: the combining mark is no letter, so "e\u0301tait" is two runs.
      'Il e\u0301tait une fois, dans la forêt, une fée.',
      // Dotted capital I lower-cases to "i" and a combining dot, which splits the word.
      'İLE the İT and İn',
      // Letters beyond the first plane, and digits, dashes and apostrophes between words.
      '𝒜the 𝒜 the𝒜 and 3the the3 — the–and ’the’ (le) ‹la›',
      'thethe theandthe étaitétait était1était',
      'the',
      '',
    ];
    const units = buildUnits(markNotes(manuscript(lines), []));
    expect(languageScores(units)).toEqual(byExpression(lines));
    expect(byExpression(lines).en).toBeGreaterThan(10);
  });
});

describe('extra matter (pass 6)', () => {
  const toc: P[] = ['Table des matières', 'Chapitre 1 ........ 3', 'Chapitre 2 ........ 9', 'Chapitre 3 ........ 15', 'Chapitre 4 ........ 20'];
  const book: P[] = ['Chapitre 1', chapterText, 'Chapitre 2', chapterText];

  test('a titled table of contents goes as one record, or stays with a decision', () => {
    const gone = analyse([...toc, ...book]);
    expect(gone.removed).toEqual([{ kind: 'toc', count: 5, samples: ['Table des matières', 'Chapitre 1 ........ 3', 'Chapitre 2 ........ 9'] }]);
    expect(outline(gone)).toEqual(['chapter|Chapitre 1|', 'p', 'chapter|Chapitre 2|', 'p']);
    const kept = analyse([...toc, ...book], { keep: ['toc'] });
    expect(kept.removed).toEqual([]);
    expect(decisions(kept)).toContain('0:toc/extra/likely!');
  });

  test('a titled table of contents ends before an entry that repeats an earlier one', () => {
    const result = analyse(['Table des matières', 'Chapitre 1', 'Chapitre 2', 'Chapitre 1', chapterText, 'Chapitre 2', chapterText]);
    expect(result.removed).toEqual([{ kind: 'toc', count: 3, samples: ['Table des matières', 'Chapitre 1', 'Chapitre 2'] }]);
    expect(outline(result)).toEqual(['chapter|Chapitre 1|', 'p', 'chapter|Chapitre 2|', 'p']);
  });

  test('chapter lines at the top whose chapters follow later are a table of contents', () => {
    const result = analyse(['Chapitre 1', 'Chapitre 2', 'Chapitre 3', 'Chapitre 4', ...book, 'Chapitre 3', chapterText, 'Chapitre 4', chapterText]);
    expect(result.removed).toEqual([{ kind: 'toc', count: 4, samples: ['Chapitre 1', 'Chapitre 2', 'Chapitre 3'] }]);
  });

  test('also-by lists and copyright lines', () => {
    const result = analyse(['Du même auteur', 'Le Premier', 'Le Second', '© 2024 Jeanne Martin. Tous droits réservés.', 'Chapitre 1', chapterText, 'Chapitre 2', chapterText]);
    expect(result.removed.map((r) => [r.kind, r.count])).toEqual([['alsoBy', 3], ['copyright', 1]]);
  });
});

describe('explicit headings (passes 7 to 13)', () => {
  test('levels map to part, chapter and scene around the deepest level with text', () => {
    // A lone top heading first would be the book title: prose comes first.
    const three = analyse([prose(20), { text: 'Alpha', heading: 1 }, { text: 'Beta', heading: 2 }, { text: 'Gamma', heading: 3 }, prose(20)]);
    expect(outline(three).map((o) => o.split('|')[0])).toEqual(['p', 'part', 'chapter', 'scene', 'p']);
    const four = analyse([prose(20), { text: 'Saga', heading: 1 }, { text: 'Tome', heading: 2 }, { text: 'Chap', heading: 3 }, { text: 'Scène A', heading: 4 }, prose(20)]);
    expect(outline(four)).toEqual(['p', 'part|Tome|Saga · Tome', 'chapter|Chap|Chap', 'scene|Scène A|Scène A', 'p']);
    // The same lone top heading as the first unit is the title of the book.
    expect(analyse([{ text: 'Le Livre', heading: 1 }, { text: 'Beta', heading: 2 }, prose(20)]).meta.title).toBe('Le Livre');
  });

  test('a heading with a label and a sentence end stays, one of prose goes back to body', () => {
    const result = analyse([{ text: 'Chapitre 1.', heading: 1 }, prose(20), { text: 'Il pleuvait.', heading: 1 }, prose(20)]);
    expect(outline(result)).toEqual(['chapter|Chapitre 1.|', 'p', 'p', 'p']);
    expect(decisions(result)).toContain('2:body/headingSentence/likely');
  });

  test('the title style and the styles of a DOCX give the book title and keyword headings', () => {
    const result = analyse([
      { text: 'Le Titre', styleName: 'Title' }, { text: 'Première partie', heading: 1 }, { text: 'Chapitre 1', heading: 2 }, prose(40),
      { text: '* * *', align: 'center' }, prose(40), { text: 'Chapitre 2', heading: 2 }, prose(40),
    ]);
    expect(result.meta).toEqual({ title: 'Le Titre', language: 'fr' });
    expect(outline(result)).toEqual(['part|Première partie|', 'chapter|Chapitre 1|', 'p', '*', 'p', 'chapter|Chapitre 2|', 'p']);
    expect(decisions(result)).toEqual(['0:part/keyword/sure', '1:chapter/keyword/sure', '3:sceneBreak/ornament/sure', '5:chapter/keyword/sure']);
    expect(result.removed).toEqual([{ kind: 'bookTitle', count: 1, samples: ['Le Titre'] }]);
  });

  test('a heading list label becomes its label', () => {
    const result = analyse([{ text: 'Le départ', heading: 1, listText: 'Chapitre 1' }, prose(20), { text: 'La suite', heading: 1, listText: 'Chapitre 2' }, prose(20)]);
    expect(outline(result)).toEqual(['chapter|Chapitre 1|Le départ', 'p', 'chapter|Chapitre 2|La suite', 'p']);
    expect(decisions(result)).toContain('0:label/listNumbering/sure');
  });

  test('front and back matter sections', () => {
    const result = analyse([{ text: 'Préface', align: 'center' }, prose(30), 'Chapitre 1', chapterText, 'Remerciements', prose(30)]);
    expect(outline(result)).toEqual(['section|Préface|', 'p', 'chapter|Chapitre 1|', 'p', 'section|Remerciements|', 'p']);
    expect(decisions(result).filter((d) => d.includes('section'))).toEqual(['0:section/section/sure', '4:section/section/likely']);
  });
});

describe('chapters without heading styles (passes 14 to 19)', () => {
  const chapters = (n: number, line: (i: number) => P, body = chapterText): P[] => Array.from({ length: n }, (_, i) => [line(i + 1), body]).flat();

  test('keyword lines are sure when set off, likely when not, possible in a short run', () => {
    expect(decisions(analyse(chapters(20, (i) => ({ text: `Chapitre ${i}`, align: 'center' }))))[0]).toBe('0:chapter/keywordLine/sure');
    expect(decisions(analyse(chapters(20, (i) => `Chapitre ${i}`)))[0]).toBe('0:chapter/keywordLine/likely');
    const run = analyse(['Chapitre 1', 'Chapitre 2', 'Chapitre 3', chapterText]);
    expect(outline(run)).toEqual(['p', 'p', 'p', 'p']);
    expect(decisions(run)).toEqual(['0:chapter/keywordLine/possible!', '1:chapter/keywordLine/possible!', '2:chapter/keywordLine/possible!']);
  });

  test('too many chapters for the words: they go back to body', () => {
    const long = analyse(['Chapitre 1', '', prose(400), '', 'Chapitre 2', '', prose(400)]);
    expect(outline(long)).toEqual(['chapter|Chapitre 1|', 'p', 'chapter|Chapitre 2|', 'p']);
    const short = analyse(['Chapitre 1', '', prose(50), '', 'Chapitre 2', '', prose(50)]);
    expect(outline(short)).toEqual(['p', 'p', 'p', 'p']);
    expect(decisions(short)).toEqual(['0:noStructure/tooManyChapters/possible!#2']);
  });

  test('too few chapters for a text of more than 15,000 words', () => {
    const result = analyse(['Chapitre 1', ...Array.from({ length: 70 }, () => prose(300))]);
    expect(outline(result)[0]).toBe('p');
    expect(decisions(result)).toEqual(['0:noStructure/tooFewChapters/possible!#1']);
    // Exactly 15,000 words (the keyword line's two included) is not more than 15,000.
    const edge = analyse(['Chapitre 1', ...Array.from({ length: 49 }, () => prose(300)), prose(298)]);
    expect(outline(edge)[0]).toBe('chapter|Chapitre 1|');
    expect(decisions(edge)).toEqual(['0:chapter/keywordLine/likely']);
  });

  test.each([
    [[1, 2, 2, 3], true],
    [[1, 3, 5], false],
    [[2, 3, 4], false],
    [[1, 2, 1, 2], false],
  ])('the bare numbers %j are a series: %s', (numbers, series) => {
    const result = analyse(numbers.flatMap((n) => [String(n), chapterText]));
    expect(outline(result).filter((o) => o.startsWith('chapter')).length).toBe(series ? numbers.length : 0);
  });

  test('a series restarts after a part', () => {
    const result = analyse(['Première partie', prose(20), '1', chapterText, '2', chapterText, 'Deuxième partie', prose(20), '1', chapterText, '2', chapterText]);
    expect(outline(result).filter((o) => o.startsWith('chapter'))).toEqual(['chapter|1|', 'chapter|2|', 'chapter|1|', 'chapter|2|']);
  });

  test('a bare number under another, or after a line without an end, is no chapter', () => {
    expect(outline(analyse(['1', '2', chapterText, '3', chapterText]))).not.toContain('chapter|3|');
    const unended = prose(30).slice(0, -1);
    expect(outline(analyse([chapterText, '1', chapterText, unended, '2', chapterText])).filter((o) => o.startsWith('chapter'))).toEqual([]);
  });

  test('lines with the look of sure chapters become chapters by their signature', () => {
    const title = (text: string): P => ({ runs: [{ text, bold: true }], align: 'center' });
    const result = analyse([title('Chapitre 1'), chapterText, title('Chapitre 2'), chapterText, title('La forêt'), chapterText, title('Le lac'), chapterText, title('La nuit'), chapterText]);
    expect(decisions(result).filter((d) => d.includes('signature'))).toEqual(['4:chapter/signature/likely', '6:chapter/signature/likely', '8:chapter/signature/likely']);
    const assist = analyse([{ text: 'Chapitre 1', heading: 1, align: 'center', runs: [{ text: 'Chapitre 1', bold: true }] }, chapterText, { runs: [{ text: 'Chapitre 2', bold: true }], heading: 1, align: 'center' }, chapterText, title('La forêt'), chapterText, title('Le lac'), chapterText, title('La nuit'), chapterText]);
    expect(decisions(assist).filter((d) => d.includes('signature'))).toEqual(['4:chapter/signature/possible!', '6:chapter/signature/possible!', '8:chapter/signature/possible!']);
  });

  test('page breaks are suggested when nothing else was found', () => {
    const result = analyse([prose(400), { text: prose(400), pageBreakBefore: true }, { text: prose(400), pageBreakBefore: true }]);
    expect(decisions(result)).toEqual(['1:chapter/pageBreak/possible!', '2:chapter/pageBreak/possible!']);
  });
});

describe('front matter (pass 20)', () => {
  // Set off, so that a chapter line right under short front lines is still a chapter.
  const book: P[] = [{ text: 'Chapitre 1', align: 'center' }, chapterText, { text: 'Chapitre 2', align: 'center' }, chapterText];

  test('a title page gives title and author and goes as one record', () => {
    const result = analyse([{ text: 'La Maison', sizeRatio: 2 }, 'par Jeanne Martin', 'roman', ...book]);
    expect(result.meta).toEqual({ title: 'La Maison', author: 'Jeanne Martin', language: 'fr' });
    expect(result.removed).toEqual([{ kind: 'titlePage', count: 3, samples: ['La Maison', 'par Jeanne Martin', 'roman'] }]);
  });

  test('an epigraph stays with a decision, or goes when dropped', () => {
    const front: P[] = [{ runs: [{ text: 'Le cœur a ses raisons.', italic: true }] }, '— Pascal'];
    const kept = analyse([...front, ...book]);
    expect(outline(kept).slice(0, 2)).toEqual(['p', 'p']);
    expect(decisions(kept)).toContain('0:epigraph/frontMatter/likely');
    expect(outline(analyse([...front, ...book], { drop: ['epigraph'] }))[0]).toBe('chapter|Chapitre 1|');
  });

  test('a dedication', () => {
    const result = analyse([{ text: 'À ma mère', align: 'center' }, ...book]);
    expect(decisions(result)).toContain('0:dedication/frontMatter/likely');
  });

  test('a long opening text is noticed, and kept, dropped or made a chapter', () => {
    const front = Array.from({ length: 5 }, () => prose(30));
    const keep = analyse([...front, ...book]);
    expect(decisions(keep)[0]).toBe('0:openingText/frontMatter/possible!#5');
    expect(outline(analyse([...front, ...book], { openingText: 'drop' }))[0]).toBe('chapter|Chapitre 1|');
    expect(outline(analyse([...front, ...book], { openingText: 'chapter' })).slice(0, 2)).toEqual(['chapter||', 'p']);
  });
});

describe('titles and numbering (passes 21 to 24)', () => {
  test('a title on the line after a bare label joins it', () => {
    const same = analyse([{ text: 'Chapitre 3', heading: 1 }, { text: 'Le retour', heading: 1 }, prose(20), { text: 'Chapitre 4', heading: 1 }, prose(20)]);
    expect(outline(same)[0]).toBe('chapter|Chapitre 3|Le retour');
    expect(decisions(same)).toContain('0:title/nextLine/sure');
    const look = analyse([{ text: 'Chapitre 3', align: 'center' }, { text: 'Le retour', align: 'center' }, chapterText, { text: 'Chapitre 4', align: 'center' }, chapterText]);
    expect(outline(look)[0]).toBe('chapter|Chapitre 3|Le retour');
    expect(decisions(look)).toContain('0:title/nextLineLook/likely');
  });

  test('labels, numbers and titles', () => {
    const result = analyse([{ text: 'Chapitre 3 : Le retour', heading: 1 }, prose(20), { text: 'Le retour', heading: 1 }, prose(20)]);
    expect(result.content.filter((c) => c.type === 'heading')).toEqual([
      { type: 'heading', role: 'chapter', placeType: 'chapter', label: 'Chapitre 3 : Le retour', title: 'Le retour' },
      { type: 'heading', role: 'chapter', placeType: 'chapter', label: 'Le retour', title: 'Le retour' },
    ]);
  });

  test('folded headings go into the title of the next part', () => {
    const result = analyse([{ text: 'La Saga', heading: 1 }, { text: 'Ancien', heading: 1 }, { text: 'Première partie', heading: 2 }, { text: 'Chapitre 1', heading: 3 }, { text: 'Scène', heading: 4 }, prose(20)]);
    expect(outline(result)[0]).toBe('part|Première partie|Ancien · Première partie');
    expect(result.removed).toEqual([{ kind: 'foldedHeading', count: 1, samples: ['La Saga'] }]);
    expect(decisions(result)).toContain('0:part/foldedLevel/sure');
  });

  test('duplicate and skipped numbers; a part restarts the chapters', () => {
    const heads = (...labels: string[]) => labels.flatMap((l) => [{ text: l, heading: 1 }, prose(20)] as P[]);
    const result = analyse(heads('Chapitre 1', 'Chapitre 2', 'Chapitre 2', 'Chapitre 4'));
    expect(decisions(result).filter((d) => d.includes('numbering'))).toEqual(['4:numberingDuplicate/numbering/sure', '6:numberingGap/numbering/sure']);
    const restart = analyse([...heads('Chapitre 1', 'Chapitre 2'), { text: 'Deuxième partie', heading: 1 }, ...heads('Chapitre 1')]);
    expect(decisions(restart).filter((d) => d.includes('numbering'))).toEqual([]);
  });
});

describe('scene breaks (passes 25 and 26)', () => {
  test('ornament lines between paragraphs are scene breaks; beside headings or at the ends they go', () => {
    const result = analyse(['* * *', { text: 'Chapitre 1', heading: 1 }, '* * *', prose(20), '* * *', '***', prose(20), '* * *', { text: 'Chapitre 2', heading: 1 }, prose(20), '* * *']);
    expect(outline(result)).toEqual(['chapter|Chapitre 1|', 'p', '*', 'p', 'chapter|Chapitre 2|', 'p']);
    expect(result.stats.ornaments).toBe(6);
  });

  test('a lone dash between dialogue lines stays text, centered it is a break', () => {
    expect(outline(analyse([prose(20), '— Oui.', '–', '— Non.', prose(20)]))).toEqual(['p', 'd', 'p', 'd', 'p']);
    expect(outline(analyse([prose(20), '— Oui.', { text: '–', align: 'center' }, '— Non.', prose(20)]))).toEqual(['p', 'd', '*', 'd', 'p']);
  });

  test('a large blank gap is suggested as a scene break, or made one', () => {
    const text: P[] = [prose(20), '', prose(20), '', prose(20), '', '', '', prose(20)];
    expect(decisions(analyse(text))).toEqual(['3:sceneBreak/blankLine/possible!']);
    const made = analyse(text, { blankLineBreaks: true });
    expect(outline(made)).toEqual(['p', 'p', 'p', '*', 'p']);
    expect(decisions(made)).toEqual(['3:sceneBreak/blankLine/possible']);
    // With no gap between paragraphs usually, a rare gap is likely a break.
    expect(decisions(analyse([prose(600), prose(600), '', '', prose(600)]))).toEqual(['2:sceneBreak/blankLine/likely!']);
  });
});

describe('dialogue (passes 27 and 28)', () => {
  const runsOf = (r: ReturnType<typeof analyse>, i: number) => (r.content[i] as { runs: { text: string }[] }).runs.map((x) => x.text).join('');

  test('dash lines are dialogue without their dash; an attribution stays', () => {
    const result = analyse([prose(20), '— Bonjour, dit-il.', '-Bonjour', { runs: [{ text: 'Le cœur a ses raisons.', italic: true }] }, '— Victor Hugo']);
    expect(outline(result)).toEqual(['p', 'd', 'p', 'p', 'p']);
    expect(runsOf(result, 1)).toBe('Bonjour, dit-il.');
    const dashStyle = analyse(['- Un.', '- Deux, dit-elle.', '- Trois, dit-il.', prose(10), '-Bonjour']);
    expect(outline(dashStyle)).toEqual(['d', 'd', 'd', 'p', 'd']);
  });

  test('three short hyphen lines are a list', () => {
    expect(outline(analyse([prose(20), '- pommes', '- poires', '- prunes', prose(20)]))).toEqual(['p', 'p', 'p', 'p', 'p']);
  });

  test('exchanges in guillemets become dialogue when asked', () => {
    const exchange: P[] = ['«Bonjour,', '— dit-il, entrez.', '— Merci. »'];
    const result = analyse([prose(20), ...exchange, prose(20)], { guillemetExchanges: true });
    expect(outline(result)).toEqual(['p', 'd', 'd', 'd', 'p']);
    expect([runsOf(result, 1), runsOf(result, 3)]).toEqual(['Bonjour,', 'Merci.']);
    const five = analyse(Array.from({ length: 5 }, () => [prose(10), ...exchange]).flat());
    expect(decisions(five)[0]).toBe('0:guillemetExchanges/exchange/possible!#5');
  });
});

describe('suggestions and the author (passes 29 and 30)', () => {
  test('underline used as italic is suggested, and applied when asked', () => {
    const text: P[] = [{ runs: [{ text: prose(20) }, { text: 'souligné ici', underline: true }] }];
    expect(decisions(analyse(text))).toEqual(['0:underlineAsItalic/underline/possible!#12']);
    const applied = analyse(text, { underlineAsItalic: true });
    expect((applied.content[0] as { runs: unknown[] }).runs[1]).toEqual({ text: 'souligné ici', italic: true });
  });

  test('the creator is the author unless it is a placeholder', () => {
    expect(analyse([prose(10)], {}, { creator: 'Microsoft Office User' }).meta).toEqual({ creator: 'Microsoft Office User', language: 'fr' });
    expect(analyse([prose(10)], {}, { creator: 'Jeanne Martin' }).meta).toEqual({ creator: 'Jeanne Martin', author: 'Jeanne Martin', authorGuess: true, language: 'fr' });
  });
});

describe('whole-manuscript decisions', () => {
  test('sort before the decisions on later items, and go with empty content', () => {
    const result = analyse([prose(30), prose(30), prose(30), prose(30), 'Chapitre 1', chapterText, 'Chapitre 2', chapterText]);
    expect(decisions(result).slice(0, 2)).toEqual(['0:openingText/frontMatter/possible!#4', '4:chapter/keywordLine/likely']);
    expect(analyse([{ runs: [{ text: 'souligné partout', underline: true }] }], { notesInText: false }).decisions.length).toBe(1);
    expect(analyse(['— ', '']).decisions).toEqual([]);
  });
});

test('hostile lines cost time in proportion to their length', () => {
  for (const line of ['.'.repeat(10_000), '.'.repeat(1_000_000), '. '.repeat(500_000) + '12', '*a'.repeat(50_000), '— '.repeat(200_000)]) {
    expect(analyse([line, { text: line, heading: 1 }]).content.length).toBeGreaterThan(0);
  }
}, 120_000);
