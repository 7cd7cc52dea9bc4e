// Whether an address may be used as a link target or a media source.
// Browsers ignore control and invisible characters inside schemes and decode
// character references and percent escapes, so every one of those forms is
// checked, and the original text is answered unchanged when it is safe.

export type AddressKind = 'link' | 'media';

const INVISIBLE =
  /[\u0000-\u0020\u007f-\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u3000\ufeff]/g;
const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;
const DATA_MEDIA = /^data:(?:image|video)\/[a-zA-Z0-9][a-zA-Z0-9.+-]*[;,]/i;
const LINK_SCHEMES = new Set(['http', 'https', 'mailto', 'tel']);
const MEDIA_SCHEMES = new Set(['http', 'https', 'blob', 'kelto-asset']);
const NAMED: Record<string, string> = {
  colon: ':', tab: '\t', newline: '\n', amp: '&', lt: '<', gt: '>',
  quot: '"', apos: "'", sol: '/', lpar: '(', rpar: ')',
};

function clean(text: string): string {
  return text.replace(INVISIBLE, '');
}

function schemeAllowed(text: string, kind: AddressKind): boolean {
  const match = SCHEME.exec(text);
  if (!match) return true;
  const scheme = match[1].toLowerCase();
  if (kind === 'link') return LINK_SCHEMES.has(scheme);
  if (MEDIA_SCHEMES.has(scheme)) return true;
  return scheme === 'data' && DATA_MEDIA.test(text);
}

function fromCodePoint(code: number): string {
  if (!Number.isFinite(code) || code < 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '';
  return String.fromCodePoint(code);
}

function decodeReferences(text: string): string {
  let current = text;
  for (let round = 0; round < 4; round++) {
    const next = current
      .replace(/&#[xX]([0-9a-fA-F]{1,6});?/g, (_, hex: string) => fromCodePoint(parseInt(hex, 16)))
      .replace(/&#([0-9]{1,7});?/g, (_, dec: string) => fromCodePoint(parseInt(dec, 10)))
      .replace(/&([a-zA-Z]{2,8});?/g, (whole, name: string) => NAMED[name.toLowerCase()] ?? whole);
    if (next === current) break;
    current = next;
  }
  return current;
}

/** The address itself when it is safe for `kind`, else null. */
export function safeAddress(text: unknown, kind: AddressKind): string | null {
  if (typeof text !== 'string') return null;
  const cleaned = clean(text);
  if (cleaned === '' || !schemeAllowed(cleaned, kind)) return null;
  if (cleaned.includes('&')) {
    const decoded = clean(decodeReferences(cleaned));
    if (!schemeAllowed(decoded, kind)) return null;
  }
  if (cleaned.includes('%')) {
    let decoded = cleaned;
    try {
      decoded = decodeURIComponent(cleaned);
    } catch {
      decoded = cleaned;
    }
    if (!schemeAllowed(clean(decoded), kind)) return null;
  }
  return text;
}
