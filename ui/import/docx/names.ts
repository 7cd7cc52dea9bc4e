// The namespaces of a word-processing package, matched by URI (prefixes are free).
export const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
export const MC = 'http://schemas.openxmlformats.org/markup-compatibility/2006';
export const M = 'http://schemas.openxmlformats.org/officeDocument/2006/math';
export const DC = 'http://purl.org/dc/elements/1.1/';
export const RELS = 'http://schemas.openxmlformats.org/package/2006/relationships';
