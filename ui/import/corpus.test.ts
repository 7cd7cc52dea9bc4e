// @vitest-environment jsdom
// Every file of the manuscript corpus, from the core's answer through its reader and
// the analysis, to the outline it must have.
import { describe, expect, test } from 'vitest';
import { analyseStructure } from './analysis/analyse';
import { corpus, mismatches, sources } from './testing/corpus';
import { readSource } from './testing/read-source';

describe('the manuscript corpus', () => {
  for (const file of corpus.filter((f) => !f.refusal)) {
    test(`${file.file}: ${file.behaviour}`, () => {
      const read = readSource(sources[file.file]);
      // A read survives its JSON round trip and analyses alike.
      const again = JSON.parse(JSON.stringify(read));
      const result = analyseStructure(read);
      expect(mismatches(file, read, result)).toEqual([]);
      expect(analyseStructure(again)).toEqual(result);
    });
  }
});
