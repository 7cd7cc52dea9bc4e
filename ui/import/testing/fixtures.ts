// Small hand-written packages for the reader tests: a body of WordprocessingML or
// OpenDocument markup wrapped into the parts the core would hand over.
const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

export interface DocxFixture {
  body: string;
  styles?: string;
  numbering?: string;
  footnotes?: string;
  endnotes?: string;
  comments?: string;
  core?: string;
}

const rels = (items: [string, string][]) =>
  `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items
    .map(([type, target], i) => `<Relationship Id="r${i}" Type="${type}" Target="${target}"/>`)
    .join('')}</Relationships>`;

/** The parts of a word-processing package around `body` (the children of w:body). */
export function docxParts(f: DocxFixture): Record<string, string> {
  const parts: Record<string, string> = {
    '[Content_Types].xml': '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    '_rels/.rels': rels([
      [`${REL}/officeDocument`, 'word/document.xml'],
      ...(f.core ? ([['http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', '/docProps/core.xml']] as [string, string][]) : []),
    ]),
    'word/document.xml': `<w:document xmlns:w="${W}" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>${f.body}</w:body></w:document>`,
  };
  const related: [string, string][] = [];
  const add = (kind: string, file: string, root: string, content?: string) => {
    if (content === undefined) return;
    related.push([`${REL}/${kind}`, file]);
    parts[`word/${file}`] = `<w:${root} xmlns:w="${W}">${content}</w:${root}>`;
  };
  add('styles', 'styles.xml', 'styles', f.styles);
  add('numbering', 'numbering.xml', 'numbering', f.numbering);
  add('footnotes', 'footnotes.xml', 'footnotes', f.footnotes);
  add('endnotes', 'endnotes.xml', 'endnotes', f.endnotes);
  add('comments', 'comments.xml', 'comments', f.comments);
  parts['word/_rels/document.xml.rels'] = rels(related);
  if (f.core) {
    parts['docProps/core.xml'] = `<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">${f.core}</cp:coreProperties>`;
  }
  return parts;
}

/** A paragraph of plain runs: `p('text')`, or with paragraph properties. */
export const wp = (runs: string, pPr = '') => `<w:p>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ''}${runs}</w:p>`;
export const wr = (text: string, rPr = '') => `<w:r>${rPr ? `<w:rPr>${rPr}</w:rPr>` : ''}<w:t xml:space="preserve">${text}</w:t></w:r>`;
export const style = (id: string, name: string, inner = '', type = 'paragraph', extra = '') =>
  `<w:style w:type="${type}" w:styleId="${id}"${extra}><w:name w:val="${name}"/>${inner}</w:style>`;

export const ODT_NS =
  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" ' +
  'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" ' +
  'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" ' +
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" ' +
  'xmlns:dc="http://purl.org/dc/elements/1.1/"';

export interface OdtFixture {
  body: string;
  /** Styles of styles.xml (inside office:styles). */
  styles?: string;
  /** Automatic styles of content.xml. */
  automatic?: string;
  meta?: string;
}

export function odtParts(f: OdtFixture): Record<string, string> {
  const parts: Record<string, string> = {
    mimetype: 'application/vnd.oasis.opendocument.text',
    'content.xml': `<office:document-content ${ODT_NS}><office:automatic-styles>${f.automatic ?? ''}</office:automatic-styles><office:body><office:text>${f.body}</office:text></office:body></office:document-content>`,
  };
  if (f.styles !== undefined) parts['styles.xml'] = `<office:document-styles ${ODT_NS}><office:styles>${f.styles}</office:styles></office:document-styles>`;
  if (f.meta !== undefined) parts['meta.xml'] = `<office:document-meta ${ODT_NS}><office:meta>${f.meta}</office:meta></office:document-meta>`;
  return parts;
}
