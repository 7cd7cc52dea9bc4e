// The namespaces of an OpenDocument text, matched by URI (prefixes are free).
export const OFFICE = 'urn:oasis:names:tc:opendocument:xmlns:office:1.0';
export const TEXT = 'urn:oasis:names:tc:opendocument:xmlns:text:1.0';
export const STYLE = 'urn:oasis:names:tc:opendocument:xmlns:style:1.0';
export const FO = 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0';
export const TABLE = 'urn:oasis:names:tc:opendocument:xmlns:table:1.0';
export const DRAW = 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0';
export const SVG = 'urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0';
export const META = 'urn:oasis:names:tc:opendocument:xmlns:meta:1.0';
export const DC = 'http://purl.org/dc/elements/1.1/';
export const XML = 'http://www.w3.org/XML/1998/namespace';
