// The reader for each format of the core's answer, for the tests that read the
// corpus (the import flow has its own dispatch).
import type { ImportSource } from '../../lib/core';
import { readDocx } from '../docx/read-docx';
import { readOdt } from '../odt/read-odt';
import type { ReadManuscript } from '../read/model';
import { readMarkdown } from '../text/read-markdown';
import { readText } from '../text/read-text';

export function readSource(source: ImportSource): ReadManuscript {
  switch (source.format) {
    case 'docx':
      return readDocx(source.parts ?? {});
    case 'odt':
      return readOdt(source.parts ?? {});
    case 'markdown':
      return readMarkdown(source.text ?? '');
    default:
      return readText(source.text ?? '');
  }
}
